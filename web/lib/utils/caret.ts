// Caret placement shared by every editable field.

/** Puts the caret at the end of `element`'s contents. */
export function caretToEnd(element: Element, selection: Selection | null = element.ownerDocument.getSelection()): void {
  if (!selection) return;
  const range = element.ownerDocument.createRange();
  range.selectNodeContents(element);
  range.collapse(false);
  selection.removeAllRanges();
  selection.addRange(range);
}
