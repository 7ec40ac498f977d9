// A node moved while the pointer is pressed on one of its controls loses that press's click: a move to
// the front waits until such a press has ended and its click has been delivered.
const CONTROL = 'button, input, select, textarea, .browser-tab';

let pressed: Element | null = null;

if (typeof window !== 'undefined') {
  window.addEventListener('pointerdown', (event) => (pressed = event.target instanceof Element ? event.target : null), true);
  for (const name of ['pointerup', 'pointercancel']) window.addEventListener(name, () => (pressed = null), true);
}

/** Runs `move` now, or after the press on one of `element`'s controls that is under way. */
export function whenPressEnds(element: Element, move: () => void): void {
  const control = pressed?.closest(CONTROL);
  if (!control || !element.contains(control)) {
    move();
    return;
  }
  const later = () => {
    window.removeEventListener('pointerup', later, true);
    window.removeEventListener('pointercancel', later, true);
    setTimeout(move, 0);
  };
  window.addEventListener('pointerup', later, true);
  window.addEventListener('pointercancel', later, true);
}
