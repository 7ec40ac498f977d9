import { expect, it } from 'vitest';
import { caretAfterBulletToggle, editorText, fillEditor, lineCountsEmpty, normalizeLines, splitLineAtCaret, toggleBullet } from './editorLines';
import { editorLineHtml, sanitizeNoteHtml } from './noteHtml';

const editorWith = (html: string) => {
  const editor = document.createElement('div');
  editor.innerHTML = html;
  document.body.replaceChildren(editor);
  return editor;
};

it('normalises loose nodes, breaks and empty divisions into lines', () => {
  const editor = editorWith('  text <b>bold</b><br><div><span></span></div><div>x</div>tail');
  normalizeLines(editor);
  expect(editor.innerHTML).toBe(
    '<div class="editor-line">  text <b>bold</b></div><div class="editor-line"><br></div><div class="editor-line"><br></div><div class="editor-line">x</div><div class="editor-line">tail</div>',
  );
  const empty = editorWith('');
  normalizeLines(empty);
  expect(empty.innerHTML).toBe('<div class="editor-line"><br></div>');
});

it('a plain two-line note opens as two lines and saves as two divisions', () => {
  const editor = editorWith('');
  fillEditor(editor, 'one\ntwo', sanitizeNoteHtml, editorLineHtml);
  expect(editor.querySelectorAll('.editor-line')).toHaveLength(2);
  expect(editorText(editor, sanitizeNoteHtml)).toBe('<div>one</div><div>two</div>');
  fillEditor(editor, '\n\n', sanitizeNoteHtml, editorLineHtml);
  expect(editorText(editor, sanitizeNoteHtml)).toBe('');
});

it('Shift+Enter splits the line at the caret', () => {
  const editor = editorWith('<div class="editor-line">hello world</div>');
  const text = editor.querySelector('.editor-line')!.firstChild!;
  const selection = window.getSelection()!;
  const range = document.createRange();
  range.setStart(text, 5);
  range.collapse(true);
  selection.removeAllRanges();
  selection.addRange(range);
  splitLineAtCaret(editor, selection);
  expect([...editor.children].map((l) => l.textContent)).toEqual(['hello', ' world']);
});

it('List adds and removes the bullet', () => {
  const line = editorWith('<div class="editor-line"><br></div>').firstElementChild as HTMLElement;
  toggleBullet(line);
  expect(line.textContent).toBe('• ');
  toggleBullet(line);
  expect(lineCountsEmpty(line)).toBe(true);
  const full = editorWith('<div class="editor-line"><b>• </b>x</div>').firstElementChild as HTMLElement;
  toggleBullet(full);
  expect(full.textContent).toBe('x');
  // The caret stays on its character.
  expect([caretAfterBulletToggle('item', 2), caretAfterBulletToggle('• item', 4), caretAfterBulletToggle('• item', 1)]).toEqual([4, 2, 0]);
});
