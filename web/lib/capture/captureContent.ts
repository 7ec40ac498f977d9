// What the capture page saves: the note's cleaned markup and strokes as the idea's content, and its
// pending files as uploads.
import type { AttachmentUpload } from '$lib/api/types';
import type { CanvasStroke } from '$lib/ideas/content';
import { EDITOR_LINE_CLASS } from '$lib/ideas/editorLines';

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
