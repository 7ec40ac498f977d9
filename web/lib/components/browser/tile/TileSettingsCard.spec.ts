import { fireEvent, render } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import type { BrowserPermissionEntry } from '$lib/api/browserCommands';
import TileSettingsCard from './TileSettingsCard.svelte';

const geolocation: BrowserPermissionEntry = { origin: 'https://a.test', kind: 'geolocation', state: 'deny' };

function setup(overrides: Record<string, unknown> = {}) {
  const props = {
    tileId: 'tile',
    profileMode: 'shared' as const,
    searchEngine: null,
    downloadFolder: null,
    onClose: vi.fn(),
    onProfileMode: vi.fn(async () => false),
    onSearchEngine: vi.fn(),
    onChooseFolder: vi.fn(async () => '/home/u/Downloads'),
    onClear: vi.fn(),
    listPermissions: vi.fn(async (): Promise<BrowserPermissionEntry[] | null> => []),
    revokePermission: vi.fn(async () => {}),
    ...overrides,
  };
  const view = render(TileSettingsCard, { props });
  const list = () => view.container.querySelector('.browser-settings-permissions')!;
  return { ...view, props, list };
}

describe('TileSettingsCard', () => {
  it.each([
    ['no page', null, 'No active webview.'],
    ['no entries', [], 'No per-site permissions have been set for this profile.'],
    ['a failure', new Error('down'), 'Could not load permissions.'],
  ])('lists permissions with %s as one line', async (_name, answer, text) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const listPermissions = vi.fn(async () => {
      if (answer instanceof Error) throw answer;
      return answer;
    });
    const { list } = setup({ listPermissions });
    await vi.waitFor(() => expect(list().textContent).toBe(text));
  });

  it('shows an entry, revokes it and lists again; a failed revoke leaves the button usable', async () => {
    let entries = [geolocation];
    const revokePermission = vi.fn(async () => {
      if (revokePermission.mock.calls.length === 1) throw new Error('busy');
      entries = [];
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { list } = setup({ listPermissions: async () => entries, revokePermission });
    await vi.waitFor(() => expect(list().querySelector('.browser-permission-row')).not.toBeNull());
    const row = list().querySelector('.browser-permission-row')!;
    expect([...row.querySelectorAll('span')].map((span) => span.textContent)).toEqual(['https://a.test', 'Geolocation', 'Blocked']);
    const revoke = () => list().querySelector<HTMLButtonElement>('.browser-permission-revoke')!;
    await fireEvent.click(revoke());
    await vi.waitFor(() => expect(revoke().disabled).toBe(false));
    await fireEvent.click(revoke());
    await vi.waitFor(() => expect(list().textContent).toBe('No per-site permissions have been set for this profile.'));
    expect(revokePermission).toHaveBeenCalledWith(geolocation);
  });

  it('puts the radios back when a profile change is declined', async () => {
    const { container, props } = setup();
    const radio = (mode: string) => container.querySelector<HTMLInputElement>(`input[value="${mode}"]`)!;
    expect(radio('shared').checked).toBe(true);
    await fireEvent.click(radio('isolated'));
    expect(props.onProfileMode).toHaveBeenCalledWith('isolated');
    await vi.waitFor(() => expect(radio('shared').checked).toBe(true));
    expect(radio('isolated').checked).toBe(false);
  });

  it('picks an engine (Google stores no override) and a download folder', async () => {
    const { container, props } = setup({ searchEngine: 'bing' });
    const picker = container.querySelector<HTMLButtonElement>('.browser-settings-engine')!;
    const list = container.querySelector<HTMLElement>('.browser-settings-engine-list')!;
    expect([picker.textContent, list.hidden]).toEqual(['Bing', true]);
    await fireEvent.click(picker);
    expect(list.hidden).toBe(false);
    await fireEvent.click(container.querySelector('[data-value="google"]')!);
    expect(props.onSearchEngine).toHaveBeenCalledWith(null);
    expect([picker.textContent, list.hidden, container.querySelector('.browser-settings-engine-option.active')?.textContent]).toEqual(['Google', true, 'Google']);
    await fireEvent.click(container.querySelector('.browser-settings-choose')!);
    await vi.waitFor(() => expect(container.querySelector('.browser-settings-folder')?.textContent).toBe('/home/u/Downloads'));
  });
});
