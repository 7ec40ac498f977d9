// Puts a transcript into a composer's draft, with the spacing a typist would have used.
import { tick } from 'svelte';

const NO_SPACE_AFTER = new Set(['(', '[', '{', '/', '"', "'", '`', '-']);
const NO_SPACE_BEFORE = new Set([',', '.', ';', ':', '!', '?', ')']);
const isSpace = (char: string) => /\s/.test(char);

export interface Insertion {
  text: string;
  /** Where the caret goes: right after the transcript and the spaces added around it. */
  caret: number;
}

/**
 * Replaces `selection` (start, end) of the draft with the transcript, or appends it when there is no
 * selection; answers null for a transcript that is only white space.
 */
export function insertTranscript(draft: string, selection: [number, number] | null, transcript: string): Insertion | null {
  const inserted = transcript.trim();
  if (inserted === '') return null;
  const [start, end] = selection ?? [draft.length, draft.length];
  const before = draft.slice(0, start);
  const after = draft.slice(end);
  const last = before.slice(-1);
  const next = after.slice(0, 1);
  const spaceBefore = last !== '' && !isSpace(last) && !NO_SPACE_AFTER.has(last) && !NO_SPACE_BEFORE.has(inserted[0]);
  const spaceAfter =
    next !== '' && !isSpace(next) && !NO_SPACE_BEFORE.has(next) && !NO_SPACE_AFTER.has(inserted[inserted.length - 1]);
  const middle = `${spaceBefore ? ' ' : ''}${inserted}${spaceAfter ? ' ' : ''}`;
  return { text: before + middle + after, caret: before.length + middle.length };
}

export interface DictationComposer {
  field: HTMLTextAreaElement | HTMLInputElement | null;
  draft(): string;
  setDraft(text: string): void;
  /** The tallest the field may grow to, in pixels. */
  maxHeight: number;
}

export async function insertDictatedText(composer: DictationComposer, transcript: string): Promise<void> {
  const field = composer.field;
  const focused = !!field && document.activeElement === field;
  const draft = composer.draft();
  const selection: [number, number] | null =
    focused && field.selectionStart !== null && field.selectionEnd !== null ? [field.selectionStart, field.selectionEnd] : null;
  const result = insertTranscript(draft, selection, transcript);
  if (!result) return;
  composer.setDraft(result.text);
  await tick();
  if (!field) return;
  if (field instanceof HTMLTextAreaElement) {
    field.style.height = 'auto';
    field.style.height = `${Math.min(field.scrollHeight, composer.maxHeight)}px`;
  }
  field.focus();
  field.setSelectionRange(result.caret, result.caret);
}
