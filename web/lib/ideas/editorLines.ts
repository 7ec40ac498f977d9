// The lines of the note editors (the idea editor and the capture page): one "editor-line" element per
// line, normalised after every change.
import { caretToEnd } from '$lib/utils/caret';

export const EDITOR_LINE_CLASS = 'editor-line';
export const BULLET = '• ';

const EMPTYABLE = new Set(['B', 'STRONG', 'I', 'EM', 'SPAN', 'A', 'U']);

/** A line with neither text nor markup once line breaks and empty inline wrappers are gone. */
export function lineCountsEmpty(line: Element): boolean {
  const copy = line.cloneNode(true) as Element;
  copy.querySelectorAll('br').forEach((br) => br.remove());
  let removed = true;
  while (removed) {
    removed = false;
    for (const element of Array.from(copy.querySelectorAll('*'))) {
      if (EMPTYABLE.has(element.tagName) && element.childNodes.length === 0 && (element.textContent ?? '') === '') {
        element.remove();
        removed = true;
      }
    }
  }
  return (copy.textContent ?? '') === '' && copy.children.length === 0;
}

export function makeEmptyLine(line: Element): void {
  line.replaceChildren(line.ownerDocument.createElement('br'));
}

function newLine(doc: Document): HTMLDivElement {
  const line = doc.createElement('div');
  line.className = EDITOR_LINE_CLASS;
  return line;
}

/** A line holding only a line break. */
export function emptyLine(doc: Document): HTMLDivElement {
  const line = newLine(doc);
  makeEmptyLine(line);
  return line;
}

/** Every child becomes a line; loose text and inline nodes are gathered into lines where they stood. */
export function normalizeLines(editor: HTMLElement): void {
  const doc = editor.ownerDocument;
  if (editor.childNodes.length === 0) {
    editor.append(emptyLine(doc));
    return;
  }
  let gathering: HTMLDivElement | null = null;
  for (const child of Array.from(editor.childNodes)) {
    if (child.nodeType === Node.TEXT_NODE && (child.textContent ?? '').trim() === '') {
      child.remove();
      continue;
    }
    if (child instanceof HTMLDivElement) {
      gathering = null;
      child.classList.add(EDITOR_LINE_CLASS);
      if (lineCountsEmpty(child)) makeEmptyLine(child);
      continue;
    }
    if (child instanceof HTMLBRElement) {
      gathering = null;
      child.replaceWith(emptyLine(doc));
      continue;
    }
    if (!gathering) {
      gathering = newLine(doc);
      editor.insertBefore(gathering, child);
    }
    gathering.append(child);
  }
  for (const line of Array.from(editor.querySelectorAll(`:scope > .${EDITOR_LINE_CLASS}`))) {
    if (lineCountsEmpty(line) && !(line.childNodes.length === 1 && line.firstChild instanceof HTMLBRElement)) {
      makeEmptyLine(line);
    }
  }
  if (editor.children.length === 0) editor.append(emptyLine(doc));
}

/** Fills the editor from a stored note text: HTML as cleaned, plain text one line per line. */
export function fillEditor(editor: HTMLElement, text: string, sanitize: (html: string) => string, lineHtml: (text: string) => string): void {
  if (/<[a-z][\s\S]*>/i.test(text)) editor.innerHTML = sanitize(text);
  else editor.innerHTML = text.split(/\r\n|\r|\n/).map(lineHtml).join('');
  normalizeLines(editor);
}

/** The line holding a node, walking up to the nearest "editor-line" inside the editor. */
export function lineOf(editor: HTMLElement, node: Node | null, offset = 0): HTMLElement | null {
  if (node === editor) {
    const child = editor.children[Math.min(offset, editor.children.length - 1)];
    return child instanceof HTMLElement ? child : null;
  }
  let current: Node | null = node;
  while (current && current !== editor) {
    if (current instanceof HTMLElement && current.classList.contains(EDITOR_LINE_CLASS)) return current;
    current = current.parentNode;
  }
  return null;
}

/** Splits the caret's line: everything after the caret moves into a new line below, which gets the caret. */
export function splitLineAtCaret(editor: HTMLElement, selection: Selection): HTMLElement {
  const doc = editor.ownerDocument;
  if (selection.rangeCount > 0 && !selection.isCollapsed) selection.getRangeAt(0).deleteContents();
  normalizeLines(editor);
  const range = selection.rangeCount > 0 ? selection.getRangeAt(0) : null;
  const line = range ? lineOf(editor, range.startContainer, range.startOffset) : null;
  const added = newLine(doc);
  if (!line || !range) {
    makeEmptyLine(added);
    editor.append(added);
  } else {
    const tail = doc.createRange();
    tail.setStart(range.startContainer, range.startOffset);
    tail.setEnd(line, line.childNodes.length);
    added.append(tail.extractContents());
    line.after(added);
    if (lineCountsEmpty(line)) makeEmptyLine(line);
    if (lineCountsEmpty(added)) makeEmptyLine(added);
  }
  const caret = doc.createRange();
  caret.setStart(added, 0);
  caret.collapse(true);
  selection.removeAllRanges();
  selection.addRange(caret);
  return added;
}

function firstText(node: Node): Text | null {
  const walker = node.ownerDocument!.createTreeWalker(node, NodeFilter.SHOW_TEXT);
  return walker.nextNode() as Text | null;
}

/** Where the caret goes once the bullet at the start of its line is added or removed. */
export function caretAfterBulletToggle(lineText: string, caret: number): number {
  return lineText.startsWith(BULLET) ? Math.max(0, caret - BULLET.length) : caret + BULLET.length;
}

/** Puts "• " at the start of a line, or takes it away when the line starts with it. */
export function toggleBullet(line: HTMLElement): void {
  if ((line.textContent ?? '').startsWith(BULLET)) {
    let remaining = BULLET.length;
    const walker = line.ownerDocument.createTreeWalker(line, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode() as Text | null; text && remaining > 0; text = walker.nextNode() as Text | null) {
      const cut = Math.min(remaining, text.data.length);
      text.data = text.data.slice(cut);
      remaining -= cut;
    }
    if (lineCountsEmpty(line)) makeEmptyLine(line);
    return;
  }
  if (lineCountsEmpty(line)) {
    line.replaceChildren(line.ownerDocument.createTextNode(BULLET));
    return;
  }
  const text = firstText(line);
  if (text && line.firstChild === text) text.data = BULLET + text.data;
  else line.prepend(line.ownerDocument.createTextNode(BULLET));
}

/** The note text the editor holds: "" when every line is empty, else its HTML with lines as plain divs. */
export function editorText(editor: HTMLElement, sanitize: (html: string) => string): string {
  normalizeLines(editor);
  const lines = Array.from(editor.children);
  if (lines.every(lineCountsEmpty)) return '';
  const copy = editor.cloneNode(true) as HTMLElement;
  for (const line of Array.from(copy.children)) {
    if (line.classList.contains(EDITOR_LINE_CLASS) && lineCountsEmpty(line)) makeEmptyLine(line);
    line.classList.remove(EDITOR_LINE_CLASS);
    if (line.getAttribute('class') === '') line.removeAttribute('class');
  }
  return sanitize(copy.innerHTML.trim());
}

/** Empties the editor to one empty line. */
export function resetLines(editor: HTMLElement): void {
  editor.replaceChildren(emptyLine(editor.ownerDocument));
}

/** Puts the caret at the end of the last line. */
export function caretToLastLineEnd(editor: HTMLElement, selection: Selection | null): void {
  caretToEnd(editor.lastElementChild ?? editor, selection);
}
