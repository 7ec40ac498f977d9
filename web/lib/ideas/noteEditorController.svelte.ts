// Editing a note's lines, for the capture page and the idea editor alike: the keys, bold and italic with
// their marks, the bullet, new lines and pasting. The host gives its elements and what saving and adding
// files mean; each edit the controller makes ends with `edited`.
import { splitLineAtCaret } from './editorLines';
import { noteKeyAction } from './noteKeys';
import { applyFormat, keepingScroll, pasteIntoNote, readMarks, toggleListAtCaret, type Marks } from './noteEditing.svelte';

export interface NoteEditorOptions {
  /** The contenteditable holding the lines. */
  editor(): HTMLElement | undefined;
  /** The box that scrolls the lines (the editor itself when it scrolls). */
  scroller(): HTMLElement | undefined;
  save(): void;
  addFiles(files: File[]): void;
  edited?(): void;
  /** The bullet goes on the last line when the caret is on none. */
  listOnLastLine?: boolean;
  /** A new line scrolls the lines to their end. */
  scrollToEndOnNewLine?: boolean;
}

export class NoteEditorController {
  marks = $state<Marks>({ bold: false, italic: false });

  constructor(private readonly options: NoteEditorOptions) {}

  refreshMarks(): void {
    this.marks = readMarks();
  }

  resetMarks(): void {
    this.marks = { bold: false, italic: false };
  }

  format(command: 'bold' | 'italic'): void {
    applyFormat(command, this.options.editor(), this.options.scroller());
    this.afterEdit();
  }

  toggleList(): void {
    const editor = this.options.editor();
    const selection = window.getSelection();
    if (!editor || !selection) return;
    keepingScroll(editor, this.options.scroller(), () => toggleListAtCaret(editor, selection, this.options.listOnLastLine));
    this.afterEdit();
  }

  newLine(): void {
    const editor = this.options.editor();
    const selection = window.getSelection();
    if (!editor || !selection) return;
    splitLineAtCaret(editor, selection);
    const scroller = this.options.scroller();
    if (this.options.scrollToEndOnNewLine && scroller) scroller.scrollTop = scroller.scrollHeight;
    this.afterEdit();
  }

  /** Takes the note's own keys; gives whether it took this one. */
  keydown(event: KeyboardEvent): boolean {
    const action = noteKeyAction(event);
    if (!action) return false;
    event.preventDefault();
    if (action === 'save') this.options.save();
    else if (action === 'newLine') this.newLine();
    else this.format(action);
    return true;
  }

  paste(event: ClipboardEvent): void {
    pasteIntoNote(event, (files) => this.options.addFiles(files));
    this.options.edited?.();
  }

  private afterEdit(): void {
    this.refreshMarks();
    this.options.edited?.();
  }
}
