// Saved attachments: what kind of file each is, and the name shown for it.
import type { Attachment } from '$lib/api/types';

export type AttachmentKind = 'image' | 'video' | 'audio' | 'pdf' | 'text' | 'document';

const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg'];
const VIDEO_EXTENSIONS = ['mp4', 'm4v', 'mov', 'webm', 'avi', 'mkv'];
const AUDIO_EXTENSIONS = ['wav', 'mp3', 'ogg', 'webm', 'm4a', 'flac', 'aac'];
const TEXT_EXTENSIONS = ['txt', 'md', 'markdown', 'json', 'csv', 'tsv', 'xml', 'yaml', 'yml', 'log', 'ini'];

const lastComponent = (path: string) => path.replace(/\\/g, '/').split('/').pop() ?? '';

/** The lower-cased extension of the path's last component, or "" without a dot. */
export function pathExtension(path: string): string {
  const name = lastComponent(path);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

export function attachmentKind(attachment: Pick<Attachment, 'file_path' | 'file_type'>): AttachmentKind {
  const extension = pathExtension(attachment.file_path);
  const type = attachment.file_type;
  if (type === 'image' || IMAGE_EXTENSIONS.includes(extension)) return 'image';
  if (type === 'video' || VIDEO_EXTENSIONS.includes(extension)) return 'video';
  if (type === 'audio' || AUDIO_EXTENSIONS.includes(extension)) return 'audio';
  if (extension === 'pdf') return 'pdf';
  if (TEXT_EXTENSIONS.includes(extension)) return 'text';
  return 'document';
}

const UUID_PREFIX = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}[_-]/i;

export function attachmentDisplayName(path: string): string {
  return (lastComponent(path) || 'Attachment').replace(UUID_PREFIX, '');
}

/** The pill's tag: the extension in capitals, or the kind in capitals ("FILE" for a generic file). */
export function attachmentTag(attachment: Pick<Attachment, 'file_path' | 'file_type'>): string {
  const extension = pathExtension(attachment.file_path);
  if (extension !== '') return extension.toUpperCase();
  const kind = attachmentKind(attachment);
  return kind === 'document' ? 'FILE' : kind.toUpperCase();
}

/** The media type guessed from the kind, for when the file cannot be inspected. */
export function guessedMediaType(kind: AttachmentKind): string {
  switch (kind) {
    case 'image':
      return 'image/*';
    case 'video':
      return 'video/*';
    case 'audio':
      return 'audio/*';
    case 'pdf':
      return 'application/pdf';
    case 'text':
      return 'text/plain';
    default:
      return 'application/octet-stream';
  }
}

const AUDIO_SUBTYPES: Record<string, string> = { mp3: 'mpeg', m4a: 'mp4', aac: 'aac', wav: 'wav', ogg: 'ogg', flac: 'flac', webm: 'webm' };

/**
 * The media type the viewer uses. The native table knows no audio types and names a ".webm" a video, so
 * for an audio attachment a type outside "audio/" is replaced by the audio type of its extension.
 */
export function viewerMediaType(kind: AttachmentKind, reported: string, path: string): string {
  if (kind !== 'audio' || reported.startsWith('audio/')) return reported;
  const subtype = AUDIO_SUBTYPES[pathExtension(path)];
  return subtype ? `audio/${subtype}` : 'audio/*';
}

/** Dedupes saved attachments by id, or by path when there is no id, keeping the first. */
export function uniqueAttachments(list: readonly Attachment[]): Attachment[] {
  const seen = new Set<string>();
  return list.filter((attachment) => {
    const key = attachment.id ? `id:${attachment.id}` : `path:${attachment.file_path}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}
