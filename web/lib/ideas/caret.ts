// Caret positions inside one editor line, counted in characters of its text.

/** The number of text characters of `root` before the point (node, offset). */
export function textOffsetOf(root: Node, node: Node, offset: number): number {
  const range = root.ownerDocument!.createRange();
  range.selectNodeContents(root);
  range.setEnd(node, offset);
  return range.toString().length;
}

/** Puts a collapsed caret `offset` characters into the text of `root` (at its end when shorter). */
export function placeCaretAt(root: Node, offset: number, selection: Selection): void {
  const doc = root.ownerDocument!;
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let remaining = offset;
  const range = doc.createRange();
  let placed = false;
  for (let text = walker.nextNode() as Text | null; text; text = walker.nextNode() as Text | null) {
    if (remaining <= text.data.length) {
      range.setStart(text, remaining);
      placed = true;
      break;
    }
    remaining -= text.data.length;
  }
  if (!placed) {
    range.selectNodeContents(root);
    range.collapse(false);
  }
  range.collapse(true);
  selection.removeAllRanges();
  selection.addRange(range);
}

/** True when a collapsed caret sits on a line break (or nothing) of a line block rather than in its text. */
export function caretOnLineBreak(line: Element, node: Node, offset: number): boolean {
  if (node !== line) return false;
  const at = line.childNodes[offset] ?? null;
  return at === null ? line.textContent === '' : at.nodeName === 'BR';
}
