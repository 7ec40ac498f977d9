// Parts of the canvas that keep their keys and text input to themselves (the Workbench panel): the
// canvas's shortcuts, typing, undo steps and paste handling never see what is typed inside them.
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
  return () => {
    element.removeAttribute(OWN_KEYS_ATTRIBUTE);
    for (const name of KEPT_EVENTS) element.removeEventListener(name, stop);
  };
}
