// The resources panel: its entries, the social view, the add form and the pages of custom embeds.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { expect, it, vi } from 'vitest';
import type { CustomEmbed } from '$lib/settings/browserHelpers';
import ResourcesPanel from './ResourcesPanel.svelte';

const embeds = (count: number): CustomEmbed[] =>
  Array.from({ length: count }, (_, i) => ({ id: `e${i}`, name: `App ${i}`, url: `https://app${i}.test/`, platformId: `custom-e${i}`, allowedDomains: [] }));

function props(over: Record<string, unknown> = {}) {
  return {
    view: 'resources' as const,
    customEmbeds: embeds(0),
    onBack: vi.fn(),
    onOpenChrome: vi.fn(),
    onOpenClipchamp: vi.fn(),
    onOpenSocialMedia: vi.fn(),
    onOpenWorkbench: vi.fn(),
    onOpenSocialMediaPlatform: vi.fn(),
    onOpenCustomEmbed: vi.fn(),
    onAddCustomEmbed: vi.fn(() => true),
    onRemoveCustomEmbed: vi.fn(),
    ...over,
  };
}

it('lists the entries in order and the eleven services with a divider before Buffer', async () => {
  const { unmount } = render(ResourcesPanel, { props: props() });
  expect([...document.querySelectorAll('.tools-list > .tools-item')].map((b) => b.getAttribute('title'))).toEqual([
    'Google Chrome',
    'Clipchamp',
    'Social Media',
    'Workbench',
    'Add custom web app',
  ]);
  unmount();
  const social = props({ view: 'social_media' });
  render(ResourcesPanel, { props: social });
  expect(screen.getByText('Social Media', { selector: '.tools-sidebar-title' })).toBeTruthy();
  const items = [...document.querySelectorAll('.tools-list > *')].map((el) => (el.classList.contains('tools-divider') ? '—' : el.getAttribute('title')));
  expect(items).toHaveLength(12);
  expect(items.slice(-2)).toEqual(['—', 'Buffer']);
  await fireEvent.click(screen.getByTitle('Snapchat'));
  expect(social.onOpenSocialMediaPlatform).toHaveBeenCalledWith('snapchat');
});

it('submits the form only with a name and an address, and clears it after', async () => {
  const p = props();
  render(ResourcesPanel, { props: p });
  await fireEvent.click(screen.getByTitle('Add custom web app'));
  const [name, url] = [...document.querySelectorAll<HTMLInputElement>('.custom-embed-input')];
  await fireEvent.input(name, { target: { value: '   ' } });
  await fireEvent.input(url, { target: { value: 'localhost:3000' } });
  await fireEvent.click(screen.getByText('Save'));
  expect(p.onAddCustomEmbed).not.toHaveBeenCalled();
  expect(document.querySelector('.custom-embed-form')).not.toBeNull();
  await fireEvent.input(name, { target: { value: 'Dev' } });
  await fireEvent.keyDown(url, { key: 'Enter' });
  expect(p.onAddCustomEmbed).toHaveBeenCalledWith('Dev', 'localhost:3000');
  await vi.waitFor(() => expect(document.querySelector('.custom-embed-form')).toBeNull());
});

it('pages custom embeds by six, removes without opening, and falls back to the last page', async () => {
  const p = props({ customEmbeds: embeds(13) });
  const view = render(ResourcesPanel, { props: p });
  expect(document.querySelector('.custom-embed-page-count')?.textContent).toBe('1 / 3');
  await fireEvent.click(screen.getByLabelText('Next custom resource page'));
  await fireEvent.click(screen.getByLabelText('Next custom resource page'));
  expect([...document.querySelectorAll('.tools-item-custom-embed')].map((e) => e.getAttribute('title'))).toEqual(['App 12']);
  await fireEvent.click(screen.getByLabelText('Remove App 12'));
  expect(p.onRemoveCustomEmbed).toHaveBeenCalledWith('e12');
  expect(p.onOpenCustomEmbed).not.toHaveBeenCalled();
  await view.rerender({ customEmbeds: embeds(12) });
  expect(document.querySelector('.custom-embed-page-count')?.textContent).toBe('2 / 2');
  await fireEvent.keyDown(screen.getByTitle('App 6'), { key: 'Enter' });
  expect(p.onOpenCustomEmbed).toHaveBeenCalledWith(expect.objectContaining({ id: 'e6' }));
  await view.rerender({ customEmbeds: embeds(6) });
  expect(document.querySelector('.custom-embed-pagination')).toBeNull();
});

it('draws its icons as pictures, not as characters a font may lack', () => {
  render(ResourcesPanel, { props: props({ customEmbeds: embeds(7) }) });
  const icons = [...document.querySelectorAll('.tools-item-icon, .tools-back-btn, .tools-item-remove, .custom-embed-pagination button')];
  expect(icons.length).toBeGreaterThan(8);
  for (const icon of icons) {
    // Brand badges are the services' initials by design.
    if (icon.querySelector('.social-brand-badge')) continue;
    expect(icon.querySelector('svg'), icon.outerHTML).not.toBeNull();
    expect(icon.textContent?.trim(), icon.outerHTML).toBe('');
  }
});
