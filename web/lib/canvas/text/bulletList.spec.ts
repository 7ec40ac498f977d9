import { afterEach, describe, expect, it } from 'vitest';
import { toggleBullets } from './bulletList';

// Lines are written as their HTML with the selection in it: "|" a caret, "[" and "]" a selection.
function linesOf(htmls: string[]): HTMLElement[] {
  const block = document.body.appendChild(document.createElement('div'));
  const lines = htmls.map((html) => {
    const line = block.appendChild(document.createElement('div'));
    line.className = 'editor-line';
    line.innerHTML = html;
    return line;
  });
  const marks: Record<string, [Node, number]> = {};
  const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
  for (let text = walker.nextNode() as Text | null; text; text = walker.nextNode() as Text | null) {
    for (const mark of ['|', '[', ']']) {
      const at = text.data.indexOf(mark);
      if (at < 0) continue;
      text.deleteData(at, 1);
      marks[mark] = [text, at];
    }
  }
  const [start, end] = marks['|'] ? [marks['|'], marks['|']] : [marks['['], marks[']']];
  getSelection()!.setBaseAndExtent(start[0], start[1], end[0], end[1]);
  return lines;
}

// The lines' HTML with the selection written back into it.
function shown(lines: HTMLElement[]): string[] {
  const range = getSelection()!.getRangeAt(0);
  const collapsed = range.collapsed;
  const endMark = document.createTextNode(collapsed ? '|' : ']');
  const end = range.cloneRange();
  end.collapse(false);
  end.insertNode(endMark);
  if (!collapsed) {
    const start = range.cloneRange();
    start.collapse(true);
    start.insertNode(document.createTextNode('['));
  }
  return lines.map((line) => {
    line.normalize();
    return line.innerHTML;
  });
}

afterEach(() => document.body.replaceChildren());

describe('the List button', () => {
  it.each([
    ['puts the bullet before the caret line and keeps the caret where it was', ['Alpha|'], ['• Alpha|']],
    ['puts a caret at the line start after the bullet', ['|Alpha'], ['• |Alpha']],
    ['takes the bullet away again', ['• Al|pha'], ['Al|pha']],
    ['takes it away with the caret inside it', ['•| Alpha'], ['|Alpha']],
    ['makes an empty line the bullet, with the caret after it', ['|<br>'], ['• |']],
    ['bullets the row of the caret inside a line with breaks', ['Alpha<br>Be|ta'], ['Alpha<br>• Be|ta']],
    ['keeps a bold start bold and the bullet plain', ['<b>Al|pha</b>'], ['• <b>Al|pha</b>']],
    ['makes every line of a selection a list', ['o[ne', 'two', 'thr]ee'], ['• o[ne', '• two', '• thr]ee']],
    ['takes the list away when every selected line has the bullet', ['• o[ne', '• tw]o'], ['o[ne', 'tw]o']],
    ['adds the bullet where it is missing when some lines have it', ['• o[ne', 'tw]o'], ['• o[ne', '• tw]o']],
    ['leaves a line the selection only ends at', ['[one', ']two'], ['• [one', ']two']],
    ['skips empty rows of a selection', ['o[ne<br><br>tw]o'], ['• o[ne<br><br>• tw]o']],
  ])('%s', (_name, before, after) => {
    const lines = linesOf(before);
    expect(toggleBullets(getSelection()!, lines)).toBe(true);
    expect(shown(lines)).toEqual(after);
  });

  it('gives back a line that loses its only text a break, so that it stays open', () => {
    const lines = linesOf(['• |']);
    toggleBullets(getSelection()!, lines);
    expect(lines[0].innerHTML).toBe('<br>');
  });
});
