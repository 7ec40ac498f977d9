// Media cards: an attachment of the idea shown on the canvas, and its initialisation on insertion and load.
// Sources are always made again from the card's stored path, so a card moved between machines by export
// and import (which rewrite only the paths) shows its own copy.
import type { Attachment } from '$lib/api/types';
import { defaultCardSize, displayName, documentLabel, mediaKind, type MediaKind } from './fileKinds';

const ASSET_PREFIX = 'asset://localhost/';

/** What a card shows beside its file: the rendered first page of a PDF, the preview of a text file. */
export interface CardPictures {
  pdfThumbnail?: string | null;
  textPreview?: string | null;
}

export interface MediaCardOptions {
  id: string;
  left: number;
  top: number;
}

function part(doc: Document, tag: string, className: string, text?: string): HTMLElement {
  const element = doc.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

/** Builds the card of an attachment at its default size; call `initMediaCard` after it is on the surface. */
export function buildMediaCard(
  doc: Document,
  attachment: Pick<Attachment, 'id' | 'file_path' | 'file_type'>,
  pictures: CardPictures,
  options: MediaCardOptions,
): HTMLElement {
  const kind = mediaKind(attachment.file_type, attachment.file_path);
  const size = defaultCardSize(kind);
  const card = part(doc, 'div', 'inserted-structure media-structure');
  card.setAttribute('contenteditable', 'false');
  Object.assign(card.dataset, {
    structureId: options.id,
    attachmentId: attachment.id,
    mediaType: attachment.file_type,
    mediaSubtype: kind,
    filePath: attachment.file_path,
    baseWidth: String(size.width),
    baseHeight: String(size.height),
  });
  Object.assign(card.style, { left: `${options.left}px`, top: `${options.top}px`, width: `${size.width}px`, height: `${size.height}px` });
  card.append(mediaContent(doc, kind, attachment.file_path, pictures));
  return card;
}

function mediaContent(doc: Document, kind: MediaKind, path: string, pictures: CardPictures): HTMLElement {
  const name = displayName(path);
  if (kind === 'image') {
    const holder = part(doc, 'div', 'structure-media-image');
    const image = part(doc, 'img', '') as HTMLImageElement;
    image.alt = name;
    image.draggable = false;
    holder.append(image);
    return holder;
  }
  if (kind === 'video') {
    const holder = part(doc, 'div', 'structure-media-video');
    const video = part(doc, 'video', '') as HTMLVideoElement;
    video.controls = true;
    video.draggable = false;
    holder.append(video);
    return holder;
  }
  if (kind === 'audio') return audioPlayer(doc, name);
  if (kind === 'pdf' && pictures.pdfThumbnail) {
    const holder = pathHolder(doc, 'structure-media-pdf', path, name);
    const image = part(doc, 'img', 'pdf-thumbnail') as HTMLImageElement;
    image.alt = 'PDF Preview';
    image.src = pictures.pdfThumbnail;
    holder.append(image);
    return holder;
  }
  if (kind === 'text') {
    const holder = pathHolder(doc, 'structure-media-text', path, name);
    if (pictures.textPreview) {
      const image = part(doc, 'img', 'text-preview-thumbnail') as HTMLImageElement;
      image.alt = `${name} preview`;
      image.src = pictures.textPreview;
      holder.append(image);
    } else {
      holder.append(part(doc, 'div', 'text-preview-fallback', 'Preview unavailable'));
    }
    return holder;
  }
  const holder = pathHolder(doc, 'structure-media-doc', path, name);
  const icon = part(doc, 'div', kind === 'pdf' ? 'doc-icon pdf' : 'doc-icon');
  icon.append(part(doc, 'span', 'doc-symbol'), part(doc, 'span', 'doc-type-label', documentLabel(kind)));
  holder.append(icon);
  return holder;
}

function pathHolder(doc: Document, className: string, path: string, name: string): HTMLElement {
  const holder = part(doc, 'div', className);
  holder.dataset.filePath = path;
  holder.title = name;
  return holder;
}

function audioPlayer(doc: Document, name: string): HTMLElement {
  const holder = part(doc, 'div', 'structure-media-audio');
  const play = part(doc, 'button', 'audio-play-btn');
  play.setAttribute('type', 'button');
  const pause = part(doc, 'span', 'pause-icon', '❚❚');
  pause.style.display = 'none';
  play.append(part(doc, 'span', 'play-icon', '▶'), pause);
  const progress = part(doc, 'div', 'audio-progress-container');
  const bar = part(doc, 'div', 'audio-progress-bar');
  bar.append(part(doc, 'div', 'audio-progress-fill'));
  progress.append(bar, part(doc, 'span', 'audio-time', '0:00 / 0:00'));
  const audio = part(doc, 'audio', '') as HTMLAudioElement;
  audio.preload = 'metadata';
  holder.append(play, progress, part(doc, 'div', 'audio-filename', name), audio);
  return holder;
}

const KINDS: MediaKind[] = ['image', 'video', 'audio', 'pdf', 'text', 'file'];

/** The stored path behind an asset address, or "" when it is none. */
export function assetPath(address: string | null | undefined): string {
  if (!address?.startsWith(ASSET_PREFIX)) return '';
  try {
    return decodeURIComponent(address.slice(ASSET_PREFIX.length));
  } catch {
    return '';
  }
}

/** The card's stored path: its own, else its inner PDF, text or document element's, else the audio source's. */
export function mediaCardPath(card: HTMLElement): string {
  if (card.dataset.filePath) return card.dataset.filePath;
  const inner = card.querySelector<HTMLElement>('.structure-media-pdf, .structure-media-text, .structure-media-doc');
  if (inner?.dataset.filePath) return inner.dataset.filePath;
  return assetPath(card.querySelector<HTMLElement>('.structure-media-audio')?.dataset.audioSrc);
}

export interface MediaCardState {
  kind: MediaKind;
  path: string;
}

/**
 * Initialises a media card: non-editable, its kind and path written to its attributes, and the sources of
 * its picture, video and audio made again from the path through `assetUrl`.
 */
export function initMediaCard(card: HTMLElement, assetUrl: (path: string) => string): MediaCardState {
  card.setAttribute('contenteditable', 'false');
  const path = mediaCardPath(card);
  const stored = card.dataset.mediaSubtype as MediaKind | undefined;
  const kind = stored && KINDS.includes(stored) ? stored : mediaKind(card.dataset.mediaType, path);
  card.dataset.mediaSubtype = kind;
  if (path) card.dataset.filePath = path;
  else delete card.dataset.filePath;

  const source = path ? assetUrl(path) : '';
  const setSource = (element: Element | null) => {
    if (!element) return;
    if (source) element.setAttribute('src', source);
    else element.removeAttribute('src');
  };
  setSource(card.querySelector('.structure-media-image img'));
  const video = card.querySelector('.structure-media-video video');
  video?.querySelectorAll('source').forEach((inner) => inner.remove());
  setSource(video);
  const audio = card.querySelector<HTMLElement>('.structure-media-audio');
  if (audio) {
    if (source) audio.dataset.audioSrc = source;
    else delete audio.dataset.audioSrc;
    audio.querySelectorAll('audio source').forEach((inner) => inner.remove());
    setSource(audio.querySelector('audio'));
  }
  return { kind, path };
}

/** Every card on the surface that shows the attachment. */
export const cardsOfAttachment = (surface: ParentNode, attachmentId: string) =>
  Array.from(surface.querySelectorAll<HTMLElement>('.media-structure[data-attachment-id]')).filter(
    (card) => card.dataset.attachmentId === attachmentId,
  );
