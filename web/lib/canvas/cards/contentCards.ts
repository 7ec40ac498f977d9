// Content cards: web content (a picture, a video, a PDF, a link or a text) placed as a card, and their
// re-initialisation when a canvas loads. Frames and remote pictures are made only for web addresses, and
// only while the canvas may load remote content.
import { frameAddress, videoEmbedUrl, videoId, videoThumbnailUrl, webAddress } from './webAddresses';
import type { CardSize } from './fileKinds';

export type ContentCardType = 'image' | 'youtube' | 'pdf' | 'link' | 'text';

export interface ContentCardInput {
  cardType: string;
  title?: string;
  url?: string;
  description?: string;
  thumbnailUrl?: string;
}

export interface ContentCardOptions {
  id: string;
  /** The card's top-left corner in document pixels. */
  left: number;
  top: number;
}

const CONTENT_TYPES: ContentCardType[] = ['image', 'youtube', 'pdf', 'link', 'text'];

export const contentCardType = (type: string): ContentCardType =>
  (CONTENT_TYPES as string[]).includes(type) ? (type as ContentCardType) : 'text';

export function contentCardSize(input: ContentCardInput): CardSize {
  switch (contentCardType(input.cardType)) {
    case 'image':
      return { width: 300, height: 240 };
    case 'youtube':
      return { width: 400, height: 280 };
    case 'pdf':
      return { width: 400, height: 500 };
    case 'link':
      return { width: 280, height: webAddress(input.thumbnailUrl) ? 220 : 120 };
    case 'text':
      return { width: 280, height: Math.min(300, 60 + 0.4 * (input.description ?? '').length) };
  }
}

function part(doc: Document, tag: string, className: string, text?: string): HTMLElement {
  const element = doc.createElement(tag);
  element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

const host = (address: string) => (address ? new URL(address).hostname : '');

/** Builds a content card; call `initContentCard` after it is on the surface. */
export function buildContentCard(doc: Document, input: ContentCardInput, options: ContentCardOptions): HTMLElement {
  const type = contentCardType(input.cardType);
  const title = input.title?.trim() || 'Untitled';
  const url = webAddress(input.url);
  const description = input.description ?? '';
  const size = contentCardSize(input);

  const card = part(doc, 'div', 'inserted-structure media-structure');
  card.setAttribute('contenteditable', 'false');
  Object.assign(card.dataset, {
    structureId: options.id,
    cardType: type,
    plannerOrigin: 'planner',
    baseWidth: String(size.width),
    baseHeight: String(size.height),
  });
  Object.assign(card.style, { left: `${options.left}px`, top: `${options.top}px`, width: `${size.width}px`, height: `${size.height}px` });
  card.style.setProperty('--card-scale', '1.000');

  const content = part(doc, 'div', 'structure-content-card');
  card.append(content);
  if (type === 'image') {
    const body = part(doc, 'div', 'card-image');
    const container = part(doc, 'div', 'card-image-container');
    const image = doc.createElement('img');
    image.loading = 'lazy';
    image.alt = title;
    if (url) image.setAttribute('src', url);
    const fallback = part(doc, 'div', 'card-image-fallback');
    fallback.append(part(doc, 'span', 'card-image-symbol', '🖼'), part(doc, 'span', 'card-image-fallback-text', 'Image unavailable'));
    container.append(image, fallback);
    const caption = part(doc, 'div', 'card-caption');
    caption.append(part(doc, 'div', 'card-title', title));
    if (description) caption.append(part(doc, 'div', 'card-desc', description));
    body.append(container, caption);
    content.append(body);
  } else if (type === 'youtube') {
    const body = part(doc, 'div', 'card-youtube');
    body.dataset.videoId = videoId(url);
    body.dataset.videoUrl = url;
    body.append(part(doc, 'div', 'card-header', title), part(doc, 'div', 'card-embed-area'));
    content.append(body);
  } else if (type === 'pdf') {
    const body = part(doc, 'div', 'card-pdf');
    body.dataset.pdfUrl = url;
    body.append(part(doc, 'div', 'card-header', title), part(doc, 'div', 'card-embed-area'));
    content.append(body);
  } else if (type === 'link') {
    const body = part(doc, 'div', 'card-link');
    body.dataset.linkUrl = url;
    const thumbnail = webAddress(input.thumbnailUrl);
    if (thumbnail) {
      const image = part(doc, 'img', 'card-link-thumb') as HTMLImageElement;
      image.loading = 'lazy';
      image.alt = '';
      image.setAttribute('src', thumbnail);
      body.append(image);
    }
    const text = part(doc, 'div', 'card-link-body');
    text.append(part(doc, 'div', 'card-title', title), part(doc, 'div', 'card-desc', description), part(doc, 'div', 'card-link-url', host(url)));
    body.append(text);
    content.append(body);
  } else {
    const body = part(doc, 'div', 'card-text');
    const text = part(doc, 'div', 'card-text-body');
    text.append(part(doc, 'div', 'card-title', title), part(doc, 'div', 'card-desc', description));
    body.append(text);
    content.append(body);
  }
  return card;
}

export interface ContentCardContext {
  /** Whether the canvas may load remote content (thumbnails and frames). */
  remoteAllowed: boolean;
  /** Opens a web address in the system's default browser. */
  openExternal(address: string): void;
  /** The program's own origin, which no frame may load. */
  ownOrigin?: string;
}

const bound = new WeakSet<HTMLElement>();

/** Brings a content card's parts back after load: thumbnails, play button, frames and handlers. */
export function initContentCard(card: HTMLElement, context: ContentCardContext): void {
  const content = card.querySelector<HTMLElement>(':scope > .structure-content-card');
  if (!content) return;
  card.setAttribute('contenteditable', 'false');
  // Frames never come from stored markup: each is made again from its checked address.
  content.querySelectorAll('iframe, frame, object, embed').forEach((frame) => frame.remove());
  const firstBinding = !bound.has(card);
  bound.add(card);

  const youtube = content.querySelector<HTMLElement>('.card-youtube');
  if (youtube) initVideoCard(youtube, context);
  const pdf = content.querySelector<HTMLElement>('.card-pdf');
  if (pdf) initPdfCard(pdf, context);
  content.querySelectorAll<HTMLImageElement>('.card-image-container img').forEach(bindImageFallback);
  content.querySelectorAll<HTMLImageElement>('img.card-link-thumb').forEach((image) => {
    image.addEventListener('error', () => (image.style.display = 'none'), { once: true });
  });
  const link = content.querySelector<HTMLElement>('.card-link');
  if (link && firstBinding) {
    card.addEventListener('dblclick', () => {
      const address = webAddress(link.dataset.linkUrl);
      if (address) context.openExternal(address);
    });
  }
}

function initVideoCard(body: HTMLElement, context: ContentCardContext): void {
  const doc = body.ownerDocument;
  const id = videoId(body.dataset.videoUrl) || videoId(`https://youtu.be/${body.dataset.videoId ?? ''}`);
  body.dataset.videoId = id;
  let area = body.querySelector<HTMLElement>('.card-embed-area');
  if (!area) {
    area = part(doc, 'div', 'card-embed-area');
    body.append(area);
  }
  area.replaceChildren();
  if (!id) return;
  if (context.remoteAllowed) {
    const thumb = part(doc, 'img', 'card-video-thumb') as HTMLImageElement;
    thumb.alt = '';
    thumb.setAttribute('src', videoThumbnailUrl(id));
    area.append(thumb);
  }
  const play = part(doc, 'button', 'card-play-btn', '▶');
  play.setAttribute('type', 'button');
  play.title = 'Play video';
  play.addEventListener('click', (event) => {
    event.stopPropagation();
    if (!context.remoteAllowed) return;
    const frame = makeFrame(doc, 'card-yt-iframe', body.querySelector('.card-header')?.textContent || 'Video', videoEmbedUrl(id), context);
    if (!frame) return;
    frame.setAttribute('allow', 'autoplay; encrypted-media; fullscreen');
    frame.setAttribute('allowfullscreen', '');
    area.replaceWith(frame);
  });
  area.append(play);
}

function initPdfCard(body: HTMLElement, context: ContentCardContext): void {
  const doc = body.ownerDocument;
  let area = body.querySelector<HTMLElement>('.card-embed-area');
  if (!area) {
    area = part(doc, 'div', 'card-embed-area');
    body.append(area);
  }
  if (!context.remoteAllowed) return;
  const title = body.querySelector('.card-header')?.textContent || 'PDF';
  const frame = makeFrame(doc, 'card-pdf-iframe', title, body.dataset.pdfUrl, context);
  if (frame) area.append(frame);
}

function makeFrame(doc: Document, className: string, title: string, address: string | undefined, context: ContentCardContext): HTMLIFrameElement | null {
  const checked = frameAddress(address, context.ownOrigin);
  if (!checked) return null;
  const frame = part(doc, 'iframe', className) as HTMLIFrameElement;
  frame.title = title;
  frame.setAttribute('src', checked);
  return frame;
}

function bindImageFallback(image: HTMLImageElement): void {
  const fallback = image.parentElement?.querySelector<HTMLElement>('.card-image-fallback');
  const show = (failed: boolean) => {
    image.style.display = failed ? 'none' : '';
    if (fallback) fallback.style.display = failed ? '' : 'none';
  };
  show((image.getAttribute('src') ?? '') === '');
  image.addEventListener('error', () => show(true), { once: true });
  image.addEventListener('load', () => show(false), { once: true });
}
