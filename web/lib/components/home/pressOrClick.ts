// A control that acts on the press of the primary button, so a tab switches without waiting for the
// release; the click that follows the press within 250 ms does nothing. A click without a press (from
// the keyboard) acts too.
const SUPPRESS_MS = 250;

export function pressOrClick(action: () => void) {
  let pressedAt = -Infinity;
  return {
    onpointerdown(event: PointerEvent) {
      if (event.button !== 0) return;
      pressedAt = performance.now();
      action();
    },
    onclick() {
      if (performance.now() - pressedAt <= SUPPRESS_MS) return;
      action();
    },
  };
}
