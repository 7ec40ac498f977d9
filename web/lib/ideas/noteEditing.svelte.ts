// What the capture page and the idea editor share of editing a note's lines: the bold and italic marks,
// formatting that keeps the scroll position, the bullet toggle, pasting and dropping files.
import { placeCaretAt, textOffsetOf } from './caret';
import { eventImageFiles, readClipboardImages } from './clipboardImages';
import { caretAfterBulletToggle, lineOf, toggleBullet } from './editorLines';

export interface Marks {
  bold: boolean;
  italic: boolean;
}

/** Whether the text at the caret is bold and italic. */
export function readMarks(): Marks {
  try {
    return { bold: document.queryCommandState('bold'), italic: document.queryCommandState('italic') };
  } catch {
    return { bold: false, italic: false };
  }
}

/** Runs an editing action on the focused editor without moving the scroll box it sits in. */
export function keepingScroll(editor: HTMLElement | null | undefined, scroller: HTMLElement | null | undefined, action: () => void): void {
  const top = scroller?.scrollTop ?? 0;
  editor?.focus();
  action();
  if (scroller) scroller.scrollTop = top;
}

/** The browser's bold or italic command on the selection, the scroll position kept. */
export function applyFormat(command: 'bold' | 'italic', editor: HTMLElement | null | undefined, scroller: HTMLElement | null | undefined): void {
  keepingScroll(editor, scroller, () => document.execCommand(command));
}

/**
 * Puts "• " at the start of the caret's line or takes it away; the caret stays on its character. Without a
 * line at the caret, the last line is taken when `lastLineWithoutCaret` is set, else nothing happens.
 */
export function toggleListAtCaret(editor: HTMLElement, selection: Selection, lastLineWithoutCaret = false): boolean {
  const range = selection.rangeCount > 0 ? selection.getRangeAt(0) : null;
  const atCaret = range ? lineOf(editor, range.startContainer, range.startOffset) : null;
  const line = atCaret ?? (lastLineWithoutCaret ? (editor.lastElementChild as HTMLElement | null) : null);
  if (!line) return false;
  const caret = range && line.contains(range.startContainer) ? textOffsetOf(line, range.startContainer, range.startOffset) : 0;
  const before = line.textContent ?? '';
  toggleBullet(line);
  placeCaretAt(line, caretAfterBulletToggle(before, caret), selection);
  return true;
}

/**
 * A paste into a note: its pictures become files, else its plain text goes in at the caret; formatting
 * never comes in. WebKitGTK hands a paste of a picture over without the picture, so when the event brings
 * neither files nor text the clipboard itself is read for pictures, during the paste.
 */
export function pasteIntoNote(
  event: ClipboardEvent,
  addFiles: (files: File[]) => void,
  readImages: () => Promise<File[]> = () => readClipboardImages(),
): void {
  event.preventDefault();
  const data = event.clipboardData;
  const images = data ? eventImageFiles(data) : [];
  if (images.length > 0) {
    addFiles(images);
    return;
  }
  const text = data?.getData('text/plain') ?? '';
  if (text !== '') {
    document.execCommand('insertText', false, text);
    return;
  }
  readImages().then(
    (files) => {
      if (files.length > 0) addFiles(files);
    },
    (error: unknown) => console.error('Failed to read pasted images:', error),
  );
}

const carriesFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes('Files');

/**
 * Files dragged over a drop area from inside the page: whether they are over it, counting the enters and
 * leaves of its children, and what a drop brings. Drags without files are left alone.
 */
export class FileDragTracker {
  over = $state(false);
  private depth = 0;

  /** @param accepting whether drops are taken now (the idea editor only while editing) */
  constructor(private readonly accepting: () => boolean = () => true) {}

  enter(event: DragEvent): void {
    if (!this.takes(event)) return;
    event.preventDefault();
    this.depth += 1;
    this.over = true;
  }

  dragOver(event: DragEvent): void {
    if (!this.takes(event)) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
    this.over = true;
  }

  leave(event: DragEvent): void {
    if (!this.takes(event)) return;
    this.depth = Math.max(0, this.depth - 1);
    if (this.depth === 0) this.over = false;
  }

  /** The dropped files, empty for a drop this tracker does not take. */
  drop(event: DragEvent): File[] {
    if (!this.takes(event)) return [];
    event.preventDefault();
    this.reset();
    return Array.from(event.dataTransfer?.files ?? []);
  }

  reset(): void {
    this.depth = 0;
    this.over = false;
  }

  private takes(event: DragEvent): boolean {
    return this.accepting() && carriesFiles(event);
  }
}
