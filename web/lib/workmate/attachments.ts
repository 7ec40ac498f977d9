// Workmate attachments: the kind of a file, whether the chosen model may take it, the media type sent,
// and the blocks a user message stores.
import type { WorkmateBlock } from './metadata';
import { attachmentKindInfo, canReadKind, capabilitiesOf, providerDisplayName, providerOf, type AttachmentKind } from './models';

export interface WorkmateAttachment {
  id: string;
  name: string;
  type: AttachmentKind;
  mediaType: string;
  base64: string;
  size: number;
  originalPath?: string;
  text?: string;
}

export const MEDIA_LIMIT_BYTES = 33554432;
export const GOOGLE_VIDEO_LIMIT_BYTES = 20971520;
/** Text, Office and ZIP files above this are refused before they are read. */
export const TEXT_FILE_LIMIT_BYTES = 33554432;
export const TEXT_LIMIT_CHARS = 500000;
export const ARCHIVE_MAX_FILES = 30;

const IMAGE_TYPES = ['image/jpeg', 'image/png', 'image/gif', 'image/webp'];
const AUDIO_TYPES = ['audio/mpeg', 'audio/mp3', 'audio/wav', 'audio/x-wav', 'audio/mp4', 'audio/m4a', 'audio/aac', 'audio/ogg', 'audio/webm', 'audio/flac'];
const VIDEO_TYPES = [
  'video/mp4', 'video/quicktime', 'video/avi', 'video/x-msvideo', 'video/mpeg', 'video/mpg', 'video/webm', 'video/x-flv',
  'video/wmv', 'video/x-ms-wmv', 'video/3gpp',
];
const TEXT_TYPES = [
  'application/json', 'application/xml', 'application/x-yaml', 'application/yaml', 'application/javascript', 'application/typescript',
  'application/sql', 'application/x-ndjson', 'application/x-sh', 'application/x-shellscript',
];
export const EXTENSIONS: Readonly<Record<AttachmentKind, readonly string[]>> = {
  image: ['jpg', 'jpeg', 'png', 'gif', 'webp'],
  pdf: ['pdf'],
  audio: ['mp3', 'wav', 'm4a', 'aac', 'ogg', 'oga', 'webm', 'flac'],
  video: ['mp4', 'm4v', 'mov', 'webm', 'avi', 'mpeg', 'mpg', 'flv', 'wmv', '3gp', '3gpp'],
  office: ['docx', 'xlsx', 'pptx'],
  archive: ['zip'],
  text: [
    'txt', 'md', 'markdown', 'csv', 'tsv', 'json', 'jsonl', 'html', 'htm', 'xml', 'yaml', 'yml', 'log', 'sql', 'css', 'scss', 'less',
    'js', 'jsx', 'ts', 'tsx', 'svelte', 'vue', 'py', 'rb', 'go', 'rs', 'java', 'kt', 'kts', 'c', 'cc', 'cpp', 'cxx', 'h', 'hpp', 'cs',
    'php', 'swift', 'sh', 'bash', 'zsh', 'fish', 'ps1', 'bat', 'cmd', 'toml', 'ini', 'cfg', 'conf', 'env', 'gitignore', 'dockerfile',
    'gradle', 'properties', 'lock',
  ],
};

const EXTENSION_TYPES: Record<string, string> = {
  jpg: 'image/jpeg', jpeg: 'image/jpeg', png: 'image/png', gif: 'image/gif', webp: 'image/webp', pdf: 'application/pdf',
  mp3: 'audio/mpeg', wav: 'audio/wav', aac: 'audio/aac', flac: 'audio/flac', m4a: 'audio/mp4', ogg: 'audio/ogg', oga: 'audio/ogg',
  mp4: 'video/mp4', m4v: 'video/mp4', mov: 'video/quicktime', avi: 'video/avi', mpeg: 'video/mpeg', mpg: 'video/mpg', wmv: 'video/wmv',
  flv: 'video/x-flv', '3gp': 'video/3gpp', '3gpp': 'video/3gpp',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
  zip: 'application/zip', json: 'application/json', jsonl: 'application/x-ndjson', xml: 'application/xml', html: 'text/html',
  htm: 'text/html', csv: 'text/csv', tsv: 'text/tab-separated-values', md: 'text/markdown', markdown: 'text/markdown',
  txt: 'text/plain', log: 'text/plain',
};

export function fileExtension(nameOrPath: string): string | null {
  const last = nameOrPath.split(/[/\\]/).pop() ?? '';
  if (last.toLowerCase() === 'dockerfile') return 'dockerfile';
  const dot = last.lastIndexOf('.');
  if (dot <= 0 || dot === last.length - 1) {
    // A name whose only dot is its first character, such as ".gitignore", has none.
    return null;
  }
  return last.slice(dot + 1).toLowerCase();
}

export function classifyAttachment(file: { name?: string; path?: string; mediaType?: string }): AttachmentKind | null {
  const type = (file.mediaType ?? '').toLowerCase();
  const ext = fileExtension(file.name || file.path || '');
  const has = (kind: AttachmentKind) => ext !== null && EXTENSIONS[kind].includes(ext);
  if (IMAGE_TYPES.includes(type) || has('image')) return 'image';
  if (type === 'application/pdf' || has('pdf')) return 'pdf';
  if (AUDIO_TYPES.includes(type) || has('audio')) return 'audio';
  if (VIDEO_TYPES.includes(type) || has('video')) return 'video';
  if (has('office')) return 'office';
  if (has('archive')) return 'archive';
  if (has('text') || type.startsWith('text/') || TEXT_TYPES.includes(type)) return 'text';
  return null;
}

export function resolveAttachmentMediaType(name: string, reported: string, kind: AttachmentKind): string {
  const ext = fileExtension(name);
  const known = reported && reported !== 'application/octet-stream' ? reported : '';
  if (ext === 'webm') return kind === 'audio' ? 'audio/webm' : kind === 'video' ? 'video/webm' : 'application/octet-stream';
  if (kind === 'video' && ext && EXTENSION_TYPES[ext]) return EXTENSION_TYPES[ext];
  if (kind === 'video' && known) return { 'video/x-msvideo': 'video/avi', 'video/x-ms-wmv': 'video/wmv', 'video/x-m4v': 'video/mp4' }[known] ?? known;
  if (known) return known;
  if (ext && EXTENSION_TYPES[ext]) return EXTENSION_TYPES[ext];
  return kind === 'text' ? 'text/plain' : 'application/octet-stream';
}

export function unreadableAttachmentText(model: string, kind: AttachmentKind | null, name?: string): string {
  const provider = providerDisplayName(model);
  if (!kind) return `${provider} cannot read ${name || 'that file'} here.`;
  const kindName = attachmentKindInfo[kind].displayName;
  if (kind === 'audio' || kind === 'video') return `${provider} cannot read ${kindName} here. Switch to Gemini to attach this.`;
  return `${provider} cannot read ${kindName} here.`;
}

/** The kind of a file the model may take, or throws the refusal. */
export function checkAttachment(file: { name: string; size: number; mediaType: string }, model: string): AttachmentKind {
  const kind = classifyAttachment({ name: file.name, mediaType: file.mediaType });
  if (!kind || !canReadKind(model, kind)) throw new Error(unreadableAttachmentText(model, kind, file.name));
  if (kind === 'image' || kind === 'pdf' || kind === 'audio' || kind === 'video') {
    const googleVideo = kind === 'video' && providerOf(model) === 'google';
    const limit = googleVideo ? GOOGLE_VIDEO_LIMIT_BYTES : MEDIA_LIMIT_BYTES;
    if (file.size > limit) throw new Error(`${file.name} is too large to attach here. The limit is ${googleVideo ? '20 MB' : '32 MB'}.`);
  } else if (file.size > TEXT_FILE_LIMIT_BYTES) {
    throw new Error(`${file.name} is too large to attach here. The limit is 32 MB.`);
  }
  return kind;
}

/** The extensions the attach dialog offers for a model, each once, and the filter's name. */
export function pickerExtensions(model: string): string[] {
  const caps = capabilitiesOf(model);
  const list = [
    ...(caps.images ? EXTENSIONS.image : []),
    ...(caps.pdfs ? EXTENSIONS.pdf : []),
    ...(caps.text ? [...EXTENSIONS.text, ...EXTENSIONS.office, ...EXTENSIONS.archive] : []),
    ...(caps.audio ? EXTENSIONS.audio : []),
    ...(caps.video ? EXTENSIONS.video : []),
  ];
  return [...new Set(list)];
}

export function pickerFilterName(model: string): string {
  return `Files ${providerDisplayName(model)} can read`;
}

/** The refusal of the first pending attachment the model cannot read, or null. */
export function firstUnreadableAttachment(attachments: readonly WorkmateAttachment[], model: string): string | null {
  for (const a of attachments) if (!canReadKind(model, a.type)) return unreadableAttachmentText(model, a.type, a.name);
  return null;
}

export function truncateFileText(text: string): string {
  if (text.length <= TEXT_LIMIT_CHARS) return text;
  return `${text.slice(0, TEXT_LIMIT_CHARS)}\n\n[File text truncated after ${TEXT_LIMIT_CHARS.toLocaleString()} characters.]`;
}

export function buildUserBlocks(text: string, attachments: readonly WorkmateAttachment[]): WorkmateBlock[] {
  const blocks: WorkmateBlock[] = [];
  for (const a of attachments) {
    const source = { type: 'base64' as const, media_type: a.mediaType, data: a.base64 };
    if (a.type === 'image' && a.base64) blocks.push({ type: 'image', name: a.name, ...(a.originalPath ? { path: a.originalPath } : {}), source });
    else if (a.type === 'pdf' && a.base64) blocks.push({ type: 'document', name: a.name, source: { ...source, media_type: 'application/pdf' } });
    else if ((a.type === 'audio' || a.type === 'video') && a.base64) blocks.push({ type: a.type, name: a.name, source });
    else if (a.text) blocks.push({ type: 'file_text', name: a.name, media_type: a.mediaType, text: truncateFileText(a.text) });
  }
  const trimmed = text.trim();
  if (trimmed) blocks.push({ type: 'text', text: trimmed });
  return blocks;
}
