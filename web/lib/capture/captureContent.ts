// What the capture page saves: the note's cleaned markup and strokes as the idea's content, and its
// pending files as uploads.
import type { AttachmentUpload } from '$lib/api/types';
import type { CanvasStroke } from '$lib/ideas/content';

export const EDITOR_LINE_CLASS = 'editor-line';
export const BULLET = '• ';

/**
 * The editor's markup as saved: the line class dropped, empty lines holding one line break, and empty
 * when nothing but empty lines remains.
 */
export function cleanEditorHtml(editor: Element): string {
  const copy = editor.cloneNode(true) as Element;
  let hasContent = false;
  for (const block of Array.from(copy.children)) {
    block.classList.remove(EDITOR_LINE_CLASS);
    if (block.getAttribute('class') === '') block.removeAttribute('class');
    const empty = (block.textContent ?? '') === '';
    const inner = block.innerHTML.trim();
    if (empty && (inner === '' || /^<br\s*\/?>$/i.test(inner))) {
      block.innerHTML = '<br>';
    } else {
      hasContent = true;
    }
  }
  // Text typed straight into the editor, outside any line block, counts too.
  if (!hasContent && (copy.textContent ?? '').trim() !== '') hasContent = true;
  return hasContent ? copy.innerHTML.trim() : '';
}

/** The idea's content text: the cleaned markup (or the trimmed plain text when that is empty) and the strokes. */
export function buildCaptureContent(cleanedHtml: string, plainText: string, strokes: readonly CanvasStroke[]): string {
  return JSON.stringify({ text: cleanedHtml || plainText.trim(), strokes });
}

/** Every web address in the text: a run of non-space characters beginning http:// or https://. */
export function detectLinks(text: string): string[] {
  return text.match(/https?:\/\/\S+/g) ?? [];
}

/** Where the caret goes once the bullet at the start of its line is added or removed. */
export function caretAfterBulletToggle(lineText: string, caret: number): number {
  return lineText.startsWith(BULLET) ? Math.max(0, caret - BULLET.length) : caret + BULLET.length;
}

function base64Of(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) binary += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(binary);
}

async function fileBytes(file: Blob): Promise<Uint8Array> {
  if (typeof file.arrayBuffer === 'function') return new Uint8Array(await file.arrayBuffer());
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error ?? new Error(`Failed to read ${(file as File).name ?? 'file'}`));
    reader.readAsArrayBuffer(file);
  });
}

/** A pending file as create_idea takes it: its bytes as a base64 data URL of its type. */
export async function fileToUpload(file: File): Promise<AttachmentUpload> {
  const mimeType = file.type || 'application/octet-stream';
  return { filename: file.name, mimeType, data: `data:${mimeType};base64,${base64Of(await fileBytes(file))}` };
}

export interface ClipboardLike {
  items: ArrayLike<{ kind: string; type: string; getAsFile(): File | null }>;
  getData(format: string): string;
}

/** What a paste brings: its images as files, else its plain text; formatting never comes in. */
export function pastedContent(data: ClipboardLike): { images: File[]; text: string } {
  const images = Array.from(data.items)
    .filter((item) => item.kind === 'file' && item.type.startsWith('image/'))
    .map((item) => item.getAsFile())
    .filter((file): file is File => file !== null);
  return { images, text: images.length > 0 ? '' : data.getData('text/plain') };
}
