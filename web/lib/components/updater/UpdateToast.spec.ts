import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import type { AvailableUpdate } from '$lib/updater/updates.svelte';
import UpdateToast from './UpdateToast.svelte';

const update: AvailableUpdate = {
  status: 'available',
  version: '1.2.0',
  currentVersion: '1.0.0',
  notes: '',
  date: '',
  install: async () => {},
};

function show(props: Partial<{ pendingUpdate: AvailableUpdate | null; updateInstalling: boolean; updateError: string | null }> = {}) {
  const onDismiss = vi.fn();
  const onInstall = vi.fn();
  const view = render(UpdateToast, {
    props: { pendingUpdate: update, updateInstalling: false, updateError: null, onDismiss, onInstall, ...props },
  });
  return { ...view, onDismiss, onInstall };
}

describe('UpdateToast', () => {
  it('offers the update in a status region', async () => {
    const { onDismiss, onInstall } = show();
    const region = screen.getByRole('status');
    expect(region.textContent).toContain('Update available — v1.2.0');
    expect(region.textContent).toContain("You're on v1.0.0. Install to restart with the latest version.");
    await fireEvent.click(screen.getByRole('button', { name: 'Install & Restart' }));
    expect(onInstall).toHaveBeenCalledTimes(1);
    await fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });

  it('disables both buttons while installing and shows the install error', () => {
    show({ updateInstalling: true, updateError: 'The update failed verification' });
    const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
    expect(button('Installing…').disabled).toBe(true);
    expect(button('Later').disabled).toBe(true);
    expect(screen.getByText('The update failed verification')).toBeTruthy();
  });

  it('shows nothing without an update', () => {
    show({ pendingUpdate: null });
    expect(screen.queryByRole('status')).toBeNull();
  });
});
