// Media-type tests and sizes of queued files.

export const isImageType = (type: string) => type.startsWith('image/');
export const isVideoType = (type: string) => type.startsWith('video/');
export const isAudioType = (type: string) => type.startsWith('audio/');
export const isPdfType = (type: string) => type === 'application/pdf';

export type FileCategory =
  | 'image'
  | 'video'
  | 'pdf'
  | 'audio'
  | 'archive'
  | 'document'
  | 'spreadsheet'
  | 'presentation'
  | 'text'
  | 'file';

const has = (type: string, words: string[]) => words.some((word) => type.includes(word));

export function fileCategory(type: string): FileCategory {
  if (isImageType(type)) return 'image';
  if (isVideoType(type)) return 'video';
  if (isPdfType(type)) return 'pdf';
  if (isAudioType(type)) return 'audio';
  if (has(type, ['zip', 'rar', 'tar', '7z'])) return 'archive';
  if (has(type, ['document', 'word', 'msword'])) return 'document';
  if (has(type, ['spreadsheet', 'excel'])) return 'spreadsheet';
  if (has(type, ['presentation', 'powerpoint'])) return 'presentation';
  if (has(type, ['text', 'json', 'xml'])) return 'text';
  return 'file';
}

const UNITS = ['B', 'KB', 'MB', 'GB'];

export function formatFileSize(bytes: number): string {
  if (bytes === 0) return '0 B';
  const index = Math.min(3, Math.max(0, Math.floor(Math.log(bytes) / Math.log(1024))));
  const value = Math.round((bytes / 1024 ** index) * 10) / 10;
  return `${String(value).replace(/\.0$/, '')} ${UNITS[index]}`;
}

/** The stored kind of an upload by its media type ("application/octet-stream" when the browser has none). */
export function uploadFileType(type: string): 'image' | 'video' | 'audio' | 'file' {
  const mime = type || 'application/octet-stream';
  if (isImageType(mime)) return 'image';
  if (isVideoType(mime)) return 'video';
  if (isAudioType(mime)) return 'audio';
  return 'file';
}

/** The name shown on a chip: long names cut to 17 characters and "...". */
export const chipName = (name: string) => (name.length > 20 ? `${name.slice(0, 17)}...` : name);
