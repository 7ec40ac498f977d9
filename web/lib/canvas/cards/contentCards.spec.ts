import { describe, expect, it, vi } from 'vitest';
import { cleanCanvasHtml } from '../document';
import { buildContentCard, contentCardSize, initContentCard } from './contentCards';

const OWN = 'http://127.0.0.1:5173';
const at = { id: 'c1', left: 10, top: 20 };

// A card as stored and loaded again: serialised, passed through the loading sanitiser, placed on a surface.
function reloaded(card: HTMLElement): HTMLElement {
  const surface = document.createElement('div');
  surface.innerHTML = cleanCanvasHtml(card.outerHTML, false);
  document.body.replaceChildren(surface);
  return surface.firstElementChild as HTMLElement;
}

const context = (remoteAllowed = true) => ({ remoteAllowed, openExternal: vi.fn(), ownOrigin: OWN });

describe('content card sizes', () => {
  it.each([
    [{ cardType: 'image' }, 300, 240],
    [{ cardType: 'youtube' }, 400, 280],
    [{ cardType: 'pdf' }, 400, 500],
    [{ cardType: 'link', thumbnailUrl: 'https://e.test/t.png' }, 280, 220],
    [{ cardType: 'link', thumbnailUrl: 'data:image/png;base64,AA' }, 280, 120],
    [{ cardType: 'text', description: 'x'.repeat(100) }, 280, 100],
    [{ cardType: 'text', description: 'x'.repeat(1000) }, 280, 300],
    [{ cardType: 'poem' }, 280, 60],
  ])('%j is %d×%d', (input, width, height) => expect(contentCardSize(input)).toEqual({ width, height }));
});

describe('content card markup', () => {
  it('keeps only web addresses, trims the title and escapes text', () => {
    const card = buildContentCard(document, { cardType: 'image', title: '  <b>x</b> ', url: 'javascript:alert(1)' }, at);
    expect(card.dataset).toMatchObject({ cardType: 'image', plannerOrigin: 'planner', baseWidth: '300', baseHeight: '240', structureId: 'c1' });
    expect(card.style.getPropertyValue('--card-scale')).toBe('1.000');
    expect(card.querySelector('img')?.hasAttribute('src')).toBe(false);
    expect(card.querySelector('.card-title')?.textContent).toBe('<b>x</b>');
    expect(card.querySelector('b')).toBeNull();
    const untitled = buildContentCard(document, { cardType: 'link', title: ' ', url: 'https://example.com/page' }, at);
    expect(untitled.querySelector('.card-title')?.textContent).toBe('Untitled');
    expect(untitled.querySelector('.card-link-url')?.textContent).toBe('example.com');
  });

  it('gives a stored video card its thumbnail and play button back, and plays in a checked frame', () => {
    const card = reloaded(buildContentCard(document, { cardType: 'youtube', title: 'Talk', url: 'https://youtu.be/dQw4w9WgXcQ' }, at));
    expect(card.querySelector('.card-play-btn')).toBeNull();
    initContentCard(card, context());
    expect(card.querySelector('.card-video-thumb')?.getAttribute('src')).toContain('dQw4w9WgXcQ');
    const play = card.querySelector<HTMLButtonElement>('.card-play-btn');
    expect(play?.title).toBe('Play video');
    play?.click();
    const frame = card.querySelector('iframe.card-yt-iframe');
    expect(frame?.getAttribute('src')).toBe('https://www.youtube.com/embed/dQw4w9WgXcQ?autoplay=1');
    expect([frame?.getAttribute('title'), frame?.getAttribute('allow')]).toEqual(['Talk', 'autoplay; encrypted-media; fullscreen']);
  });

  it('makes no thumbnail and no frame for a short id or a forged id attribute', () => {
    const card = reloaded(buildContentCard(document, { cardType: 'youtube', url: 'https://youtu.be/abcde' }, at));
    card.querySelector<HTMLElement>('.card-youtube')!.dataset.videoId = 'x" onerror="alert(1)';
    initContentCard(card, context());
    expect(card.querySelector('.card-video-thumb, .card-play-btn, iframe')).toBeNull();
  });

  it.each([
    ['https://example.com/doc.pdf', 'https://example.com/doc.pdf'],
    [`${OWN}/index.html`, null],
    ['asset://localhost/%2Fhome%2Fa.pdf', null],
    ['data:application/pdf;base64,AA', null],
    ['javascript:alert(1)', null],
  ])('a stored PDF card for %s gets the frame %s', (url, expected) => {
    const card = reloaded(buildContentCard(document, { cardType: 'pdf', title: 'Paper', url: 'https://example.com/doc.pdf' }, at));
    // A crafted file can put anything into the stored address and the embed area.
    card.querySelector<HTMLElement>('.card-pdf')!.dataset.pdfUrl = url;
    card.querySelector('.card-embed-area')!.innerHTML = '<iframe srcdoc="<script>1</script>"></iframe>';
    initContentCard(card, context());
    const frames = card.querySelectorAll('iframe');
    expect(frames.length).toBe(expected ? 1 : 0);
    if (expected) expect([frames[0].getAttribute('src'), frames[0].title, frames[0].className]).toEqual([expected, 'Paper', 'card-pdf-iframe']);
  });

  it('loads nothing remote while remote content is not allowed', () => {
    const video = reloaded(buildContentCard(document, { cardType: 'youtube', url: 'https://youtu.be/dQw4w9WgXcQ' }, at));
    const pdf = reloaded(buildContentCard(document, { cardType: 'pdf', url: 'https://example.com/doc.pdf' }, at));
    initContentCard(video, context(false));
    initContentCard(pdf, context(false));
    video.querySelector<HTMLButtonElement>('.card-play-btn')?.click();
    expect(video.querySelector('img, iframe')).toBeNull();
    expect(pdf.querySelector('iframe')).toBeNull();
  });

  it('opens a link card only for a web address, once per double click after repeated loads', () => {
    const card = reloaded(buildContentCard(document, { cardType: 'link', url: 'https://example.com/a' }, at));
    const ctx = context();
    initContentCard(card, ctx);
    initContentCard(card, ctx);
    card.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    expect(ctx.openExternal).toHaveBeenCalledTimes(1);
    expect(ctx.openExternal).toHaveBeenCalledWith('https://example.com/a');
    card.querySelector<HTMLElement>('.card-link')!.dataset.linkUrl = 'file:///usr/bin/xterm';
    card.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    expect(ctx.openExternal).toHaveBeenCalledTimes(1);
  });

  it('shows the picture fallback without an address and after a failed load', () => {
    const empty = reloaded(buildContentCard(document, { cardType: 'image' }, at));
    initContentCard(empty, context());
    expect(empty.querySelector<HTMLElement>('.card-image-fallback')?.style.display).toBe('');
    expect(empty.querySelector('.card-image-fallback')?.textContent).toContain('Image unavailable');
    const broken = reloaded(buildContentCard(document, { cardType: 'image', url: 'https://e.test/a.png' }, at));
    initContentCard(broken, context());
    expect(broken.querySelector<HTMLElement>('.card-image-fallback')?.style.display).toBe('none');
    broken.querySelector('img')!.dispatchEvent(new Event('error'));
    expect(broken.querySelector<HTMLElement>('.card-image-fallback')?.style.display).toBe('');
  });
});
