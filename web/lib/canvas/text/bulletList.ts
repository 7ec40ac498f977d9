// The List button: the lines of the text selection, or the caret's line, get "• " in front of them, or lose
// it when each of them has it already. A line is a run of a text line's content between line breaks
// (Enter puts a break inside a line). The text changes in place and the selection stays on the text it
// held: rewriting a text node whole would move the caret to the line's start.
import { BULLET } from './textStyle';

/** A text line's content as text nodes and breaks, in order; a break counts as one place. */
type Piece = Text | HTMLBRElement;

interface Row {
  /** Places before the row's first character, counted from the line's start. */
  start: number;
  text: string;
  texts: Text[];
  /** The break the row follows; null for the line's first row. */
  after: HTMLBRElement | null;
}

interface Edit {
  at: number;
  add: boolean;
}

const isBreak = (node: Node): node is HTMLBRElement => node.nodeName === 'BR';

function pieces(line: HTMLElement): Piece[] {
  const walker = line.ownerDocument.createTreeWalker(line, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  const found: Piece[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType === Node.TEXT_NODE) found.push(node as Text);
    else if (isBreak(node)) found.push(node);
  }
  return found;
}

function rows(line: HTMLElement): Row[] {
  const list: Row[] = [{ start: 0, text: '', texts: [], after: null }];
  let place = 0;
  for (const piece of pieces(line)) {
    if (isBreak(piece)) {
      place += 1;
      list.push({ start: place, text: '', texts: [], after: piece });
    } else {
      const row = list[list.length - 1];
      row.text += piece.data;
      row.texts.push(piece);
      place += piece.data.length;
    }
  }
  return list;
}

const rowEnd = (row: Row) => row.start + row.text.length;

/** The place of a boundary in a line: 0 before it, its length after it. */
function placeOf(line: HTMLElement, node: Node, offset: number): number {
  const range = line.ownerDocument.createRange();
  range.selectNodeContents(line);
  if (node !== line && !line.contains(node)) {
    return range.comparePoint(node, offset) < 0 ? 0 : placeOf(line, line, line.childNodes.length);
  }
  range.setEnd(node, offset);
  const before = range.cloneContents();
  return (before.textContent ?? '').length + before.querySelectorAll('br').length;
}

/** The boundary at a place of a line, inside a text node where one holds it. */
function boundaryAt(line: HTMLElement, place: number): [Node, number] {
  let left = place;
  let last: [Node, number] = [line, 0];
  for (const piece of pieces(line)) {
    if (isBreak(piece)) {
      const parent = piece.parentNode!;
      const index = Array.prototype.indexOf.call(parent.childNodes, piece) as number;
      if (left === 0) return [parent, index];
      left -= 1;
      last = [parent, index + 1];
    } else {
      if (left <= piece.data.length) return [piece, left];
      left -= piece.data.length;
      last = [piece, piece.data.length];
    }
  }
  return last;
}

/** The rows a selection covers in a line: the caret's row, or every row holding selected text. */
function chosenRows(line: HTMLElement, range: Range): Row[] {
  const all = rows(line);
  const start = placeOf(line, range.startContainer, range.startOffset);
  const end = placeOf(line, range.endContainer, range.endOffset);
  if (range.collapsed) return all.filter((row) => row.start <= start && start <= rowEnd(row)).slice(0, 1);
  return all.filter((row) => Math.max(row.start, start) < Math.min(rowEnd(row), end));
}

function addBullet(line: HTMLElement, row: Row): void {
  const document = line.ownerDocument;
  if (line.textContent === '' && line.querySelectorAll('br').length <= 1) {
    // An empty line (at most a break that holds it open) becomes the bullet.
    line.replaceChildren(document.createTextNode(BULLET));
    return;
  }
  const next = row.after ? row.after.nextSibling : line.firstChild;
  if (next && next.nodeType === Node.TEXT_NODE) (next as Text).insertData(0, BULLET);
  else if (row.after) row.after.after(document.createTextNode(BULLET));
  else line.prepend(document.createTextNode(BULLET));
}

function removeBullet(line: HTMLElement, row: Row): void {
  let left = BULLET.length;
  for (const text of row.texts) {
    if (left === 0) break;
    const cut = Math.min(left, text.data.length);
    text.deleteData(0, cut);
    left -= cut;
  }
  // A line left without text keeps a break, which holds it open.
  if (line.textContent === '' && !line.querySelector('br')) line.append(line.ownerDocument.createElement('br'));
}

/** Where a place of a line goes once the edits (at their places before them) are made. */
function moved(place: number, edits: Edit[]): number {
  let shift = 0;
  for (const { at, add } of edits) {
    if (add && place >= at) shift += BULLET.length;
    else if (!add && place > at) shift -= Math.min(place - at, BULLET.length);
  }
  return place + shift;
}

/**
 * Toggles the bullet of the selected rows of `lines` (the text lines the selection touches) and puts the
 * selection back on the same text. Answers whether anything changed.
 */
export function toggleBullets(selection: Selection, lines: HTMLElement[]): boolean {
  if (selection.rangeCount === 0 || lines.length === 0) return false;
  const range = selection.getRangeAt(0);
  let chosen = lines.flatMap((line) => chosenRows(line, range).map((row) => ({ line, row })));
  // Lines without text take no bullet, unless nothing else is chosen (a bullet on an empty line).
  const withText = chosen.filter(({ row }) => row.text.trim() !== '');
  if (withText.length > 0) chosen = withText;
  if (chosen.length === 0) return false;
  const add = !chosen.every(({ row }) => row.text.startsWith(BULLET));

  const ends = [
    { node: selection.anchorNode!, offset: selection.anchorOffset },
    { node: selection.focusNode!, offset: selection.focusOffset },
  ].map((end) => {
    const line = lines.find((candidate) => candidate === end.node || candidate.contains(end.node));
    return { ...end, line, place: line ? placeOf(line, end.node, end.offset) : 0 };
  });

  const edits = new Map<HTMLElement, Edit[]>();
  // From the last row to the first, so that the rows still to change keep their nodes.
  for (const { line, row } of [...chosen].reverse()) {
    if (add === row.text.startsWith(BULLET)) continue;
    if (add) addBullet(line, row);
    else removeBullet(line, row);
    edits.set(line, [...(edits.get(line) ?? []), { at: row.start, add }]);
  }

  const [anchor, focus] = ends.map((end) =>
    end.line && edits.has(end.line) ? boundaryAt(end.line, moved(end.place, edits.get(end.line)!)) : ([end.node, end.offset] as [Node, number]),
  );
  selection.setBaseAndExtent(anchor[0], anchor[1], focus[0], focus[1]);
  return edits.size > 0;
}
