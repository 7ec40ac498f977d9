import { describe, expect, it } from 'vitest';
import { assetUrl } from '$lib/bridge';
import { cleanCanvasHtml } from '../document';
import { buildMediaCard, cardsOfAttachment, initMediaCard, mediaCardPath } from './mediaCards';

const at = { id: 's1', left: 5, top: 6 };
const attachment = (file_path: string, file_type = 'file', id = 'a1') => ({ id, file_path, file_type });

function reloaded(html: string): HTMLElement {
  const surface = document.createElement('div');
  surface.innerHTML = cleanCanvasHtml(html, false);
  document.body.replaceChildren(surface);
  return surface.firstElementChild as HTMLElement;
}

describe('media card markup', () => {
  it.each([
    ['/att/photo.png', 'image', '.structure-media-image img', 300, 200],
    ['/att/clip.mov', 'file', '.structure-media-video video[controls]', 400, 225],
    ['/att/take.wav', 'audio', '.structure-media-audio .audio-time', 320, 70],
    ['/att/notes.md', 'file', '.structure-media-text .text-preview-fallback', 200, 260],
    ['/att/paper.pdf', 'file', '.structure-media-doc .doc-icon.pdf', 200, 260],
    ['/att/report.docx', 'file', '.structure-media-doc .doc-icon', 180, 120],
  ])('%s gives its card', (path, type, selector, width, height) => {
    const card = buildMediaCard(document, attachment(path, type), {}, at);
    expect(card.querySelector(selector)).not.toBeNull();
    expect([card.style.width, card.style.height, card.dataset.baseWidth, card.dataset.baseHeight]).toEqual([
      `${width}px`,
      `${height}px`,
      String(width),
      String(height),
    ]);
    expect(card.dataset).toMatchObject({ attachmentId: 'a1', mediaType: type, filePath: path, structureId: 's1' });
  });

  it('shows thumbnails when it has them and labels document cards', () => {
    const pdf = buildMediaCard(document, attachment('/att/paper.pdf'), { pdfThumbnail: 'data:image/png;base64,AA' }, at);
    expect(pdf.querySelector('.structure-media-pdf img.pdf-thumbnail')?.getAttribute('alt')).toBe('PDF Preview');
    const text = buildMediaCard(document, attachment('/att/3f2504e0-4f89-11d3-9a0c-0305e82c3301_notes.md'), { textPreview: 'data:image/png;base64,AA' }, at);
    expect(text.querySelector('img.text-preview-thumbnail')?.getAttribute('alt')).toBe('notes.md preview');
    expect(buildMediaCard(document, attachment('/att/report.docx'), {}, at).querySelector('.doc-type-label')?.textContent).toBe('File');
    expect(buildMediaCard(document, attachment('/att/paper.pdf'), {}, at).querySelector('.doc-type-label')?.textContent).toBe('Document');
  });
});

describe('media card initialisation', () => {
  it('rebuilds every source from the stored path, so an imported card shows its own copy', () => {
    const made = [
      buildMediaCard(document, attachment('/old/photo.png', 'image'), {}, at),
      buildMediaCard(document, attachment('/old/clip.mp4', 'video'), {}, at),
      buildMediaCard(document, attachment('/old/take.wav', 'audio'), {}, at),
    ];
    for (const card of made) initMediaCard(card, assetUrl);
    // Import rewrites only the stored paths; the sources still name the exporter's files.
    const stored = made.map((card) => card.outerHTML.replaceAll('data-file-path="/old/', 'data-file-path="/new/')).join('');
    const surface = reloaded(stored).parentElement!;
    const cards = Array.from(surface.children) as HTMLElement[];
    for (const card of cards) initMediaCard(card, assetUrl);
    expect(cards[0].querySelector('img')?.getAttribute('src')).toBe(assetUrl('/new/photo.png'));
    expect(cards[1].querySelector('video')?.getAttribute('src')).toBe(assetUrl('/new/clip.mp4'));
    expect(cards[2].querySelector<HTMLElement>('.structure-media-audio')?.dataset.audioSrc).toBe(assetUrl('/new/take.wav'));
    expect(surface.innerHTML).not.toContain('%2Fold%2F');
  });

  it.each([
    ['<div class="inserted-structure media-structure" data-media-type="file"><div class="structure-media-pdf" data-file-path="/a/p.pdf"></div></div>', '/a/p.pdf', 'pdf'],
    [`<div class="inserted-structure media-structure" data-media-type="audio"><div class="structure-media-audio" data-audio-src="${assetUrl('/a/s.mp4')}"></div></div>`, '/a/s.mp4', 'audio'],
    ['<div class="inserted-structure media-structure" data-media-subtype="evil" data-file-path="/a/n.md"></div>', '/a/n.md', 'text'],
    ['<div class="inserted-structure media-structure" data-media-subtype="image"><div class="structure-media-image"><img src="https://tracker.test/x.png"></div></div>', '', 'image'],
  ])('finds the path and kind of a stored card: %s', (html, path, kind) => {
    const card = reloaded(html);
    expect(initMediaCard(card, assetUrl)).toEqual({ kind, path });
    expect(card.dataset.mediaSubtype).toBe(kind);
    expect(card.getAttribute('contenteditable')).toBe('false');
    expect(mediaCardPath(card)).toBe(path);
    // A card without a path loads nothing the file named.
    if (!path) expect(card.querySelector('img')?.hasAttribute('src')).toBe(false);
  });

  it('finds every card of an attachment', () => {
    const surface = document.createElement('div');
    surface.append(
      buildMediaCard(document, attachment('/a/x.png', 'image', 'one'), {}, at),
      buildMediaCard(document, attachment('/a/x.png', 'image', 'two'), {}, at),
      buildMediaCard(document, attachment('/a/y.png', 'image', 'one'), {}, at),
    );
    expect(cardsOfAttachment(surface, 'one')).toHaveLength(2);
  });
});
