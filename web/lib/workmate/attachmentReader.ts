// Reading a file into a pending Workmate attachment: a pasted file of the web view, or a path the user
// chose, staged through the native commands.
import { errorText } from '$lib/api/callCommand';
import { checkAttachment, resolveAttachmentMediaType, type WorkmateAttachment } from './attachments';
import { extractDocumentText } from './documentText';

export interface AttachmentCommands {
  stageUserFile(path: string): Promise<{ path: string; name: string }>;
  fileMetadata(path: string): Promise<{ name: string; size: number; mediaType: string }>;
  readFileAsBase64(path: string): Promise<string>;
  readTextFile(path: string): Promise<string>;
}

const noText = (name: string) => new Error(`${name} does not contain readable text Workmate can send to the model.`);
/** The native reader's text for a file whose bytes are not UTF-8. */
const NOT_UTF8 = /did not contain valid UTF-8/;

const notUtf8 = (name: string) => new Error(`${name} is not UTF-8 text, so Workmate cannot read it.`);

/** A text file's text; one that is not UTF-8 is refused by its name, not by the staged copy's path. */
async function readText(commands: AttachmentCommands, path: string, name: string): Promise<string> {
  try {
    return await commands.readTextFile(path);
  } catch (error) {
    if (NOT_UTF8.test(errorText(error))) throw notUtf8(name);
    throw error;
  }
}

/** A pasted text file's text, refused as a staged one is when its bytes are not UTF-8. */
async function readPastedText(file: File): Promise<string> {
  const bytes = await new Promise<ArrayBuffer>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (reader.result instanceof ArrayBuffer ? resolve(reader.result) : reject(new Error('read failed')));
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsArrayBuffer(file);
  });
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw notUtf8(file.name);
  }
}

function base64ToBytes(base64: string): Uint8Array {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function readAsDataUrl(file: Blob): Promise<string | null> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : null);
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(file);
  });
}

export async function readPastedAttachment(file: File, model: string): Promise<WorkmateAttachment> {
  const kind = checkAttachment({ name: file.name, size: file.size, mediaType: file.type }, model);
  const mediaType = resolveAttachmentMediaType(file.name, file.type, kind);
  const base = { id: crypto.randomUUID(), name: file.name, type: kind, mediaType, size: file.size };
  if (file.size === 0) throw new Error('File is empty (0 bytes).');
  if (kind === 'text') {
    const text = await readPastedText(file);
    if (!text.trim()) throw noText(file.name);
    return { ...base, base64: '', text };
  }
  const url = await readAsDataUrl(file);
  if (url === null) throw new Error(`Failed to read ${file.name}.`);
  const data = url.slice(url.indexOf(',') + 1);
  if (!data) throw new Error('File produced empty data. It may be corrupted or inaccessible.');
  if (kind === 'office' || kind === 'archive') return { ...base, base64: '', text: extractDocumentText(base64ToBytes(data), file.name) };
  return { ...base, base64: data };
}

export async function readAttachmentByPath(path: string, model: string, commands: AttachmentCommands): Promise<WorkmateAttachment> {
  const staged = await commands.stageUserFile(path);
  const meta = await commands.fileMetadata(staged.path);
  const kind = checkAttachment({ name: staged.name, size: meta.size, mediaType: meta.mediaType }, model);
  const mediaType = resolveAttachmentMediaType(staged.name, meta.mediaType, kind);
  const base = { id: crypto.randomUUID(), name: staged.name, type: kind, mediaType, size: meta.size, originalPath: path };
  if (kind === 'text') {
    const text = await readText(commands, staged.path, staged.name);
    if (!text.trim()) throw noText(staged.name);
    return { ...base, base64: '', text };
  }
  const data = await commands.readFileAsBase64(staged.path);
  if (!data) throw new Error(`Failed to read ${staged.name}.`);
  if (kind === 'office' || kind === 'archive') return { ...base, base64: '', text: extractDocumentText(base64ToBytes(data), staged.name) };
  return { ...base, base64: data };
}
