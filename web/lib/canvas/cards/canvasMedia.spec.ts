import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/bridge', async (importOriginal) => ({ ...(await importOriginal<typeof import('$lib/bridge')>()), invoke: vi.fn() }));

import { invoke } from '$lib/bridge';
import type { Attachment } from '$lib/api/types';
import { structureKindHooks, type CanvasContext } from '../kindHooks';
import { CanvasMedia, type CanvasMediaHost } from './canvasMedia.svelte';
import { buildContentCard } from './contentCards';
import { buildMediaCard } from './mediaCards';

const NOW = new Date('2026-01-02T03:04:05.678Z');
let surface: HTMLElement;
let media: CanvasMedia;
let host: CanvasMediaHost;
let stored: Attachment[];

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['Date'] });
  surface = document.createElement('div');
  document.body.replaceChildren(surface);
  stored = [];
  vi.mocked(invoke).mockReset();
  vi.mocked(invoke).mockImplementation(async (cmd: string, raw?: unknown) => {
    const args = raw as Record<string, unknown> | undefined;
    if (cmd === 'add_attachment') {
      const attachment = { id: `a${stored.length + 1}`, file_path: `/att/${String(args?.filename)}`, file_type: String(args?.fileType), created_at: '' };
      stored.push(attachment);
      return attachment;
    }
    if (cmd === 'read_file_as_base64') return btoa('%PDF-1.4');
    if (cmd === 'read_text_file') throw new Error('unreadable');
    throw new Error(`unexpected ${cmd}`);
  });
  let point: { x: number; y: number } | null = { x: 40, y: 60 };
  host = {
    ideaId: 'idea-1',
    attachments: () => [],
    attachmentsChanged: vi.fn(),
    surface: () => surface,
    takeSnapshot: vi.fn(),
    markChanged: vi.fn(),
    bindElement: vi.fn(),
    takeInsertionPoint: () => {
      const taken = point;
      point = null;
      return taken;
    },
    centre: () => ({ x: 1000, y: 1000 }),
    closeInsertPanels: vi.fn(),
    showNotice: vi.fn(),
    remoteAllowed: () => true,
    deselect: vi.fn(),
    freeView: () => false,
  };
  media = new CanvasMedia(host);
  media.mount(surface);
});

afterEach(() => {
  media.destroy();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function paste(files: File[], text = ''): Event {
  const event = new Event('paste', { cancelable: true, bubbles: true });
  const items = files.map((file) => ({ type: file.type, getAsFile: () => file }));
  if (text) items.push({ type: 'text/plain', getAsFile: () => null as unknown as File });
  const types = [...(files.length ? ['Files'] : []), ...(text ? ['text/plain'] : [])];
  Object.defineProperty(event, 'clipboardData', { value: { items, types, getData: () => text } });
  surface.dispatchEvent(event);
  return event;
}

const picture = (name: string, type = 'image/png') => new File(['png'], name, { type });
const settled = () => vi.waitFor(() => expect(surface.querySelector('.media-structure')).not.toBeNull());

describe('pasting into the canvas', () => {
  it.each([
    ['a named picture keeps its name', [picture('shot.png')], 'shot.png'],
    ['a picture without a name is named by the time', [picture('', 'image/jpeg')], 'pasted-image-2026-01-02T03-04-05-678Z.jpg'],
    ['the first picture of several is taken', [new File(['t'], 'a.txt', { type: 'text/plain' }), picture('second.webp', 'image/webp')], 'second.webp'],
  ])('%s', async (_, files, name) => {
    const event = paste(files);
    expect(event.defaultPrevented).toBe(true);
    await settled();
    expect(stored.map((a) => a.file_path)).toEqual([`/att/${name}`]);
    const card = surface.querySelector<HTMLElement>('.media-structure')!;
    expect([card.dataset.mediaSubtype, card.style.left, card.style.top, card.style.width, card.style.height]).toEqual(['image', '40px', '60px', '300px', '200px']);
    expect(host.attachmentsChanged).toHaveBeenLastCalledWith(stored);
  });

  it('reads the clipboard when the paste carries nothing, and names what it reads as unnamed', async () => {
    const blob = new Blob(['png'], { type: 'image/png' });
    vi.stubGlobal('navigator', { clipboard: { read: async () => [{ types: ['image/png'], getType: async () => blob }] } });
    const event = paste([]);
    expect(event.defaultPrevented).toBe(true);
    await settled();
    // Read back from the clipboard, the picture's made-up name "image.png" is not kept.
    expect(stored.map((a) => a.file_path)).toEqual([expect.stringMatching(/^\/att\/pasted-image-2026-01-02T03-04-05-\d{3}Z\.png$/)]);
  });

  it('leaves text pastes and pastes in free view to the surface', async () => {
    expect(paste([], 'hello').defaultPrevented).toBe(false);
    host.freeView = () => true;
    expect(paste([picture('shot.png')]).defaultPrevented).toBe(false);
    await Promise.resolve();
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe('the document viewer', () => {
  it('shows a PDF by a data: address and a text that cannot be read as unreadable', async () => {
    await media.openViewer({ kind: 'pdf', path: '/att/paper.pdf', name: 'paper.pdf' });
    expect(media.viewer).toEqual({ kind: 'pdf', name: 'paper.pdf', source: `data:application/pdf;base64,${btoa('%PDF-1.4')}` });
    media.closeViewer();
    expect(media.viewer).toBeNull();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await media.openViewer({ kind: 'text', path: '/att/notes.md', name: 'notes.md' });
    expect(media.viewer).toEqual({ kind: 'text', name: 'notes.md', text: null });
    expect(console.error).toHaveBeenCalledWith('Failed to read full text file:', expect.any(Error));
  });
});

describe('resizing a card', () => {
  it('scales a content card’s content with its size, and leaves media cards alone', () => {
    media.register();
    const resized = structureKindHooks('media').afterResize!;
    const video = buildContentCard(document, { cardType: 'youtube', url: 'https://youtu.be/abcdefghijk' }, { id: 'c', left: 0, top: 0 });
    Object.assign(video.style, { width: '800px', height: '560px' });
    resized(video, {} as CanvasContext);
    expect(video.style.getPropertyValue('--card-scale')).toBe('1.650');
    const picture = buildMediaCard(document, { id: 'a', file_path: '/att/p.png', file_type: 'image' }, {}, { id: 'm', left: 0, top: 0 });
    picture.style.width = '600px';
    resized(picture, {} as CanvasContext);
    expect(picture.style.getPropertyValue('--card-scale')).toBe('');
  });
});
