import { describe, expect, it, vi } from 'vitest';
import type { Attachment } from '$lib/api/types';
import { MediaInsertion, readFileAsDataUrl, type MediaInsertionServices } from './mediaInsertion.svelte';

function setUp(overrides: Partial<MediaInsertionServices> = {}) {
  const surface = document.createElement('div');
  document.body.replaceChildren(surface);
  const log: string[] = [];
  let count = 0;
  const services: MediaInsertionServices = {
    ideaId: () => 'idea-1',
    addAttachment: vi.fn(async ({ filename, fileType }) => {
      count += 1;
      return { id: `a${count}`, file_path: `/att/${filename}`, file_type: fileType, created_at: '' };
    }),
    deleteAttachment: vi.fn(async () => {}),
    readTextFile: vi.fn(async () => 'hello'),
    pdfThumbnail: vi.fn(async () => 'data:image/png;base64,PDF'),
    textPreview: vi.fn(() => 'data:image/png;base64,TEXT'),
    readDataUrl: readFileAsDataUrl,
    placement: () => ({ left: 100, top: 50 }),
    surface: () => surface,
    newId: () => `s${count}`,
    takeSnapshot: () => log.push('snapshot'),
    markChanged: () => log.push('changed'),
    bindCard: (card) => log.push(`bind ${card.dataset.attachmentId}`),
    deselect: (card) => log.push(`deselect ${card.dataset.attachmentId}`),
    closePanels: () => log.push('close'),
    notice: vi.fn(),
    ...overrides,
  };
  return { surface, log, services, insertion: new MediaInsertion(services) };
}

const file = (name: string, type: string, body = 'x') => new File([body], name, { type });
const cardSizes = (surface: HTMLElement) =>
  Array.from(surface.querySelectorAll<HTMLElement>('.media-structure')).map((card) => [card.dataset.mediaSubtype, card.style.width, card.style.height]);

describe('inserting media', () => {
  it('turns chosen files into cards in order, each attached as its kind, then closes the panels', async () => {
    const { surface, log, services, insertion } = setUp();
    await insertion.insertFiles([
      file('photo.png', 'image/png'),
      file('clip.mp4', 'video/mp4'),
      file('tone.wav', 'audio/wav'),
      file('paper.pdf', 'application/pdf'),
      file('notes.md', ''),
      file('report.docx', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document'),
    ]);
    expect(cardSizes(surface)).toEqual([
      ['image', '300px', '200px'],
      ['video', '400px', '225px'],
      ['audio', '320px', '70px'],
      ['pdf', '200px', '260px'],
      ['text', '200px', '260px'],
      ['file', '180px', '120px'],
    ]);
    const calls = vi.mocked(services.addAttachment).mock.calls.map(([args]) => [args.ideaId, args.filename, args.fileType, args.data.startsWith('data:')]);
    expect(calls.map((call) => call[2])).toEqual(['image', 'video', 'audio', 'file', 'file', 'file']);
    expect(calls.every((call) => call[0] === 'idea-1' && call[3])).toBe(true);
    expect(surface.querySelector('img.pdf-thumbnail')?.getAttribute('src')).toBe('data:image/png;base64,PDF');
    expect(surface.querySelector('img.text-preview-thumbnail')?.getAttribute('src')).toBe('data:image/png;base64,TEXT');
    expect(surface.querySelector('.doc-type-label')?.textContent).toBe('File');
    expect(insertion.attachments.map((entry) => entry.id)).toEqual(['a1', 'a2', 'a3', 'a4', 'a5', 'a6']);
    expect(log.slice(0, 3)).toEqual(['snapshot', 'bind a1', 'changed']);
    expect(log.at(-1)).toBe('close');
  });

  it('falls back to a document card or the preview fallback when pictures fail, and goes on', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { surface, insertion } = setUp({
      pdfThumbnail: async () => {
        throw new Error('bad pdf');
      },
      readTextFile: async () => {
        throw new Error('unreadable');
      },
      addAttachment: vi.fn(async ({ filename, fileType }) => {
        if (filename === 'broken.png') throw new Error('disk full');
        return { id: filename, file_path: `/att/${filename}`, file_type: fileType, created_at: '' };
      }),
    });
    await insertion.insertFiles([file('paper.pdf', 'application/pdf'), file('broken.png', 'image/png'), file('a.txt', 'text/plain')]);
    expect(surface.querySelector('.structure-media-doc .doc-icon.pdf .doc-type-label')?.textContent).toBe('Document');
    expect(surface.querySelector('.structure-media-text .text-preview-fallback')?.textContent).toBe('Preview unavailable');
    expect(surface.querySelectorAll('.media-structure')).toHaveLength(2);
    expect(errors.mock.calls.map((call) => call[0])).toEqual(['Failed to generate PDF thumbnail:', 'Failed to insert media:', 'Failed to read text file:']);
    errors.mockRestore();
  });

  it('names a pasted screenshot and places it as a picture card', async () => {
    const { surface, services, insertion } = setUp();
    const now = new Date('2026-01-02T03:04:05.678Z');
    expect(await insertion.insertPasted([file('a.txt', 'text/plain')], { now })).toBe(false);
    expect(await insertion.insertPasted([file('image.png', 'image/png')], { now, unnamed: true })).toBe(true);
    expect(vi.mocked(services.addAttachment).mock.calls[0][0].filename).toBe('pasted-image-2026-01-02T03-04-05-678Z.png');
    const card = surface.querySelector<HTMLElement>('.media-structure')!;
    expect([card.style.left, card.style.top, card.style.width, card.style.height]).toEqual(['100px', '50px', '300px', '200px']);
  });

  it('only attaches with "Add attachments", and logs a failure', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    let fail = false;
    const { surface, insertion } = setUp({
      addAttachment: async ({ filename, fileType }) => {
        if (fail) throw new Error('no');
        return { id: filename, file_path: `/att/${filename}`, file_type: fileType, created_at: '' };
      },
    });
    await insertion.attachOnly([file('one.png', 'image/png')]);
    fail = true;
    await insertion.attachOnly([file('two.png', 'image/png')]);
    expect(insertion.attachments.map((entry) => entry.id)).toEqual(['one.png']);
    expect(surface.children).toHaveLength(0);
    expect(errors).toHaveBeenCalledWith('Failed to add attachment:', expect.any(Error));
    errors.mockRestore();
  });
});

describe('deleting an attachment', () => {
  const existing: Attachment = { id: 'a1', file_path: '/att/photo.png', file_type: 'image', created_at: '' };

  it('removes every card that shows it, after a snapshot', async () => {
    const { surface, log, insertion } = setUp();
    insertion.setAttachments([existing, { ...existing, id: 'a2' }]);
    await insertion.insertExisting(existing);
    await insertion.insertExisting(existing);
    await insertion.insertExisting({ ...existing, id: 'a2' });
    log.length = 0;
    await insertion.deleteAttachment(existing);
    expect(Array.from(surface.children, (card) => (card as HTMLElement).dataset.attachmentId)).toEqual(['a2']);
    expect(insertion.attachments.map((entry) => entry.id)).toEqual(['a2']);
    expect(log).toEqual(['snapshot', 'deselect a1', 'deselect a1', 'changed']);
  });

  it('keeps cards and list and shows the notice when the delete fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { surface, services, insertion } = setUp({
      deleteAttachment: async () => {
        throw new Error('locked');
      },
    });
    insertion.setAttachments([existing]);
    await insertion.insertExisting(existing);
    await insertion.deleteAttachment(existing);
    expect(surface.children).toHaveLength(1);
    expect(insertion.attachments).toHaveLength(1);
    expect(services.notice).toHaveBeenCalledWith('Failed to delete attachment.', 'error', 5000);
    expect(errors).toHaveBeenCalledWith('Failed to delete attachment:', expect.any(Error));
    errors.mockRestore();
  });
});
