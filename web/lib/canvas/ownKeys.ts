// Parts of the canvas that keep their keys and text input to themselves (the Workbench panel): the
// canvas's shortcuts, typing, undo steps and paste handling never see what is typed inside them. A key
// pressed on one of their controls does what that control does and nothing else: the page would apply its
// text edit at the selection, which may still sit in an editor or in the canvas's text.
export const OWN_KEYS_ATTRIBUTE = 'data-own-keys';

/** The events that stop at such a part, in the bubbling phase. */
const KEPT_EVENTS = ['keydown', 'keyup', 'keypress', 'beforeinput', 'input', 'compositionstart', 'compositionupdate', 'compositionend', 'paste', 'cut', 'copy'];

/** Whether an event's target lies in a part that keeps its keys. */
export function keepsOwnKeys(target: EventTarget | null): boolean {
  const node = target as Node | null;
  if (!node || typeof node !== 'object') return false;
  const element = node.nodeType === 1 ? (node as Element) : node.parentElement;
  return !!element?.closest?.(`[${OWN_KEYS_ATTRIBUTE}]`);
}

/**
 * Marks an element as keeping its keys and stops them there, so that listeners of the canvas above it
 * never see them; the canvas's capture-phase listeners check `keepsOwnKeys` themselves. Answers the undo.
 */
export function markOwnKeys(element: HTMLElement): () => void {
  element.setAttribute(OWN_KEYS_ATTRIBUTE, '');
  const stop = (event: Event) => event.stopPropagation();
  for (const name of KEPT_EVENTS) element.addEventListener(name, stop);
  const releaseGuard = guardEdits(element.ownerDocument);
  return () => {
    element.removeAttribute(OWN_KEYS_ATTRIBUTE);
    for (const name of KEPT_EVENTS) element.removeEventListener(name, stop);
    releaseGuard();
  };
}

/** Whether an edit about to happen at `target` comes from a control of such a part that is not where
 *  the edit would land (a focused button or row, the selection left in an editor or the canvas). */
export function editOutsideFocus(focused: Element | null, target: EventTarget | null): boolean {
  if (!focused || !keepsOwnKeys(focused)) return false;
  const node = target as Node | null;
  return !(node && typeof node === 'object' && (focused === node || focused.contains(node)));
}

const guarded = new WeakMap<Document, { count: number; release: () => void }>();

// One capture listener per document while any part is marked: it runs before the editors' and the
// canvas's own, and cancels such an edit before anything sees it.
function guardEdits(document: Document): () => void {
  let guard = guarded.get(document);
  if (!guard) {
    const cancel = (event: Event) => {
      if (!editOutsideFocus(document.activeElement, event.target)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    document.addEventListener('beforeinput', cancel, true);
    guard = { count: 0, release: () => document.removeEventListener('beforeinput', cancel, true) };
    guarded.set(document, guard);
  }
  guard.count += 1;
  const held = guard;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    held.count -= 1;
    if (held.count === 0) {
      held.release();
      guarded.delete(document);
    }
  };
}
