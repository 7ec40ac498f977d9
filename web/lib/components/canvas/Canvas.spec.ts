// The canvas against a simulated host: it opens, takes structures from the sidebar, undoes them, saves
// through update_idea, and closing waits for a save that failed no further than the notice.
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { FakeHost, HostError } from '../../../tests/fakeHost';
import type { Idea } from '$lib/api/types';

vi.mock('$lib/diagnostics/analytics', () => ({ captureAnalyticsEvent: vi.fn() }));

const host = new FakeHost();
const { default: Canvas } = await import('./Canvas.svelte');
const { ideas } = await import('$lib/stores/ideas.svelte');

const stored = (content: string): Idea => ({
  id: 'c1',
  content,
  group_id: null,
  created_at: '2025-01-01T00:00:00Z',
  updated_at: '2025-01-01T00:00:00Z',
  attachments: [],
});

let failWrites = false;
const writes: string[] = [];

beforeEach(() => {
  writes.length = 0;
  failWrites = false;
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  host
    .handle('get_workbenches', () => [])
    .handle('canvas_save_pending', () => null)
    .handle('plugin:window|is_maximized', () => false)
    .handle('update_idea', (request) => {
      const { content } = request.args as { content: string };
      if (failWrites) throw new HostError('disk full');
      writes.push(content);
      return { ...stored(content), updated_at: `2025-01-02T00:00:0${writes.length}Z` };
    });
});

afterEach(() => {
  ideas.current = [];
});

async function open(content: string) {
  const idea = stored(content);
  ideas.current = [idea];
  const onReady = vi.fn();
  const onClose = vi.fn();
  const view = render(Canvas, { props: { idea, onReady, onClose } });
  await waitFor(() => expect(onReady).toHaveBeenCalled());
  return { ...view, onClose, surface: view.container.querySelector<HTMLElement>('.canvas-surface')! };
}

it('opens a note turned canvas with its block, inserts and undoes a star, and saves on request', async () => {
  const { surface, container } = await open(JSON.stringify({ text: 'one\ntwo', isSpace: true, canvasSettings: { autoSaveMode: 'off' } }));
  expect(surface.querySelectorAll('.initial-content .editor-line')).toHaveLength(2);
  expect(container.querySelector('.pulsing-dot')).not.toBeNull();

  await fireEvent.click(screen.getByTitle('Shapes'));
  expect(container.querySelector('.insert-toolbar')!.classList.contains('pinned-open')).toBe(true);
  await fireEvent.click(screen.getByTitle('Star'));
  expect(container.querySelector('.shapes-panel')).toBeNull();
  const star = surface.querySelector<HTMLElement>('[data-structure-type="shape-star"]')!;
  expect(star.style.width).toBe('240px');
  expect(star.querySelector('polygon')).not.toBeNull();

  await fireEvent.keyDown(window, { key: 'z', ctrlKey: true });
  expect(surface.querySelector('[data-structure-type="shape-star"]')).toBeNull();
  await fireEvent.keyDown(window, { key: 'y', ctrlKey: true });
  expect(surface.querySelector('[data-structure-type="shape-star"] polygon')).not.toBeNull();

  await fireEvent.click(screen.getByText('Save'));
  await waitFor(() => expect(writes).toHaveLength(1));
  const saved = JSON.parse(writes[0]);
  expect(saved.isSpace).toBe(true);
  expect(saved.connectedRegions).toHaveLength(1);
  expect(saved.text).toContain('points="50,5 61,35');
  await waitFor(() => expect(container.querySelector('.pulsing-dot')).toBeNull());
});

it('undoing to the start keeps the connected region that opening gave a note turned canvas', async () => {
  const { surface } = await open(JSON.stringify({ text: 'one', isSpace: true, canvasSettings: { autoSaveMode: 'off' } }));
  await fireEvent.click(screen.getByTitle('Shapes'));
  await fireEvent.click(screen.getByTitle('Star'));
  // As far back as the history goes: the opening's own state.
  for (let i = 0; i < 3; i++) await fireEvent.keyDown(window, { key: 'z', ctrlKey: true });
  expect(surface.querySelector('[data-structure-type="shape-star"]')).toBeNull();
  await fireEvent.click(screen.getByText('Save'));
  await waitFor(() => expect(writes).toHaveLength(1));
  expect(JSON.parse(writes[0]).connectedRegions).toHaveLength(1);
});

it('keeps the canvas open with a notice when the save on close fails', async () => {
  const { onClose, container } = await open(JSON.stringify({ text: 'x', isSpace: true }));
  failWrites = true;
  await fireEvent.click(screen.getByTitle('Back'));
  await waitFor(() => expect(container.querySelector('.export-notice-error')).not.toBeNull());
  expect(onClose).not.toHaveBeenCalled();
  failWrites = false;
  await fireEvent.click(screen.getByTitle('Back'));
  await waitFor(() => expect(onClose).toHaveBeenCalled());
  expect(writes).toHaveLength(1);
  expect(localStorage.getItem('elvora-viewport-c1')).not.toBeNull();
});

it('asks before closing unsaved changes in mode "off", and the settings menu stores the grid', async () => {
  const { onClose, container } = await open(JSON.stringify({ text: 'x', isSpace: true, canvasSettings: { autoSaveMode: 'off' } }));
  await fireEvent.click(screen.getByTitle('Back'));
  expect(await screen.findByText('You have unsaved changes. Close without saving?')).toBeTruthy();
  await fireEvent.click(screen.getByText('Cancel'));
  expect(onClose).not.toHaveBeenCalled();

  await fireEvent.click(screen.getByTitle('Settings'));
  const gridHide = container.querySelector<HTMLElement>('[data-setting-hint="Hide the grid."]')!;
  await fireEvent.click(gridHide);
  expect(gridHide.classList.contains('active')).toBe(true);
  expect(container.querySelector('.grid-layer')).toBeNull();
  await fireEvent.click(screen.getByText('Save'));
  await waitFor(() => expect(writes).toHaveLength(1));
  expect(JSON.parse(writes[0]).canvasSettings.showGridVisible).toBe(false);
});

it('reopens the settings menu on its main page', async () => {
  const { container } = await open(JSON.stringify({ text: 'x', isSpace: true }));
  const mainRow = () => container.querySelector('[data-setting-hint="Hide the grid."]');
  await fireEvent.click(screen.getByTitle('Settings'));
  await fireEvent.click(container.querySelector('[data-setting-hint="Show or hide canvas interface elements."]')!);
  expect(mainRow()).toBeNull();
  await fireEvent.click(screen.getByTitle('Settings'));
  expect(container.querySelector('.settings-menu')).toBeNull();
  await fireEvent.click(screen.getByTitle('Settings'));
  expect(mainRow()).not.toBeNull();
});

it('scales the surface on a zoom step, and gives it the zoom variable once the zoom rests', async () => {
  const { surface, container } = await open(JSON.stringify({ text: '<div class="initial-content"><div class="editor-line">a</div></div>', isSpace: true }));
  expect(surface.style.getPropertyValue('--canvas-zoom')).toBe('0.7');
  await fireEvent.click(container.querySelector('button[title="Zoom In"]')!);
  await waitFor(() => expect(surface.style.transform).toBe('scale(0.735)'));
  await waitFor(() => expect(surface.style.getPropertyValue('--canvas-zoom')).toBe('0.735'));
});

it('keeps browser tiles until deleting the canvas is confirmed, showing still images while asked', async () => {
  const { registerBrowserTileHost } = await import('$lib/canvas/resourceHooks');
  const calls: string[] = [];
  const tiles = {
    closeLeftovers: () => {},
    restore: () => {},
    loadPaused: () => {},
    initialState: () => null,
    writeState: () => {},
    follow: () => {},
    hideAll: () => calls.push('hide'),
    teardown: () => calls.push('teardown'),
    openCount: () => 1,
    freeze: async (reason: string) => void calls.push(`freeze ${reason}`),
    thaw: (reason: string) => calls.push(`thaw ${reason}`),
  };
  registerBrowserTileHost(tiles);
  try {
    const idea = stored(JSON.stringify({ text: 'x', isSpace: true }));
    ideas.current = [idea];
    let answer!: (confirmed: boolean) => void;
    const onDelete = vi.fn(() => new Promise<boolean>((resolve) => (answer = resolve)));
    const onReady = vi.fn();
    render(Canvas, { props: { idea, onReady, onDelete } });
    await waitFor(() => expect(onReady).toHaveBeenCalled());

    await fireEvent.click(screen.getByText('Delete'));
    await waitFor(() => expect(onDelete).toHaveBeenCalledWith('c1'));
    expect(calls).toEqual(['freeze confirmation']);
    answer(false);
    await waitFor(() => expect(calls).toEqual(['freeze confirmation', 'thaw confirmation']));

    await fireEvent.click(screen.getByText('Delete'));
    await waitFor(() => expect(onDelete).toHaveBeenCalledTimes(2));
    answer(true);
    await waitFor(() => expect(calls.slice(2)).toEqual(['freeze confirmation', 'hide', 'teardown']));
  } finally {
    registerBrowserTileHost(null);
  }
});

it('loads no remote content of an imported canvas on its first open, and does on the next', async () => {
  const { buildContentCard } = await import('$lib/canvas/cards/contentCards');
  const card = (cardType: string, url: string, id: string) =>
    buildContentCard(document, { cardType, title: id, url }, { id, left: 42600, top: 42600 }).outerHTML;
  const text =
    '<div class="initial-content"><div class="editor-line">x</div></div>' +
    card('pdf', 'https://x.example/d.pdf', 'p1') +
    card('youtube', 'https://youtu.be/dQw4w9WgXcQ', 'y1');
  const content = (trusted: boolean) =>
    JSON.stringify({ text, isSpace: true, remoteImagesTrusted: trusted, canvasSettings: { autoSaveMode: 'off' } });
  const remote = (surface: HTMLElement) => [...surface.querySelectorAll('iframe, img')].map((e) => e.getAttribute('src'));

  const first = await open(content(false));
  expect(first.surface.querySelector('.card-pdf .card-embed-area')).not.toBeNull();
  expect(remote(first.surface)).toEqual([]);
  first.unmount();

  const next = await open(content(true));
  expect(remote(next.surface)).toEqual(['https://x.example/d.pdf', expect.stringContaining('dQw4w9WgXcQ')]);
  next.unmount();
});
