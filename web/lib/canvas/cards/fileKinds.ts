// How a file placed on the canvas is classified: its kind decides the card's look, label and size.
import { pathExtension } from '$lib/ideas/attachmentKinds';

export type MediaKind = 'image' | 'video' | 'audio' | 'pdf' | 'text' | 'file';

export const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg'];
export const VIDEO_EXTENSIONS = ['mp4', 'm4v', 'mov', 'webm', 'avi', 'mkv'];
export const AUDIO_EXTENSIONS = ['wav', 'mp3', 'ogg', 'webm', 'm4a', 'flac', 'aac'];
export const TEXT_EXTENSIONS = ['txt', 'md', 'markdown', 'json', 'csv', 'tsv', 'xml', 'yaml', 'yml', 'log', 'ini'];

export interface CardSize {
  width: number;
  height: number;
}

const KINDS: Record<MediaKind, { label: string; size: CardSize }> = {
  image: { label: 'Image', size: { width: 300, height: 200 } },
  video: { label: 'Video', size: { width: 400, height: 225 } },
  audio: { label: 'Audio', size: { width: 320, height: 70 } },
  pdf: { label: 'PDF', size: { width: 200, height: 260 } },
  text: { label: 'Text Document', size: { width: 200, height: 260 } },
  file: { label: 'File', size: { width: 180, height: 120 } },
};

/** The lower-cased text after the last dot of the path's last segment ("\" counts as "/"). */
export const fileExtension = (path: string | null | undefined) => (path ? pathExtension(path) : '');

export const isPdf = (path: string | null | undefined) => fileExtension(path) === 'pdf';
export const isTextDocument = (path: string | null | undefined) => TEXT_EXTENSIONS.includes(fileExtension(path));

/** The attachment type wins when it names a medium; otherwise the extension decides, image first. */
export function mediaKind(type: string | null | undefined, path: string | null | undefined): MediaKind {
  if (type === 'image' || type === 'video' || type === 'audio') return type;
  const extension = fileExtension(path);
  if (IMAGE_EXTENSIONS.includes(extension)) return 'image';
  if (VIDEO_EXTENSIONS.includes(extension)) return 'video';
  if (AUDIO_EXTENSIONS.includes(extension)) return 'audio';
  if (extension === 'pdf') return 'pdf';
  if (TEXT_EXTENSIONS.includes(extension)) return 'text';
  return 'file';
}

const known = (kind: string): kind is MediaKind => Object.hasOwn(KINDS, kind);

export const mediaKindLabel = (kind: string) => (known(kind) ? KINDS[kind] : KINDS.file).label;

export function defaultCardSize(kind: string): CardSize {
  return { ...(known(kind) ? KINDS[kind] : KINDS.file).size };
}

const UUID_PREFIX = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}[_-]/i;

/** The name shown for a stored path: its last segment without the stored-name UUID prefix. */
export function displayName(path: string | null | undefined): string {
  const last = (path ?? '').replace(/\\/g, '/').split('/').pop() ?? '';
  return last === '' ? 'Unknown' : last.replace(UUID_PREFIX, '');
}

/** The label of a document card: "File" for a plain file, "Document" for a PDF shown without thumbnail. */
export const documentLabel = (kind: string) => (kind === 'file' ? 'File' : 'Document');
