// Follows one pointer from a press until it is released, cancelled, or the window loses the focus.

export interface Tracking {
  stop(): void;
}

export function trackPointer(
  press: PointerEvent | MouseEvent,
  onMove: (event: PointerEvent) => void,
  onEnd: (event: PointerEvent | null) => void,
): Tracking {
  const pointerId = 'pointerId' in press ? press.pointerId : undefined;
  const same = (event: PointerEvent) => pointerId === undefined || event.pointerId === pointerId;
  const move = (event: PointerEvent) => {
    if (same(event)) onMove(event);
  };
  const up = (event: PointerEvent) => {
    if (!same(event)) return;
    stop();
    onEnd(event);
  };
  const blur = () => {
    stop();
    onEnd(null);
  };
  function stop(): void {
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', up);
    window.removeEventListener('pointercancel', up);
    window.removeEventListener('blur', blur);
  }
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', up);
  window.addEventListener('pointercancel', up);
  window.addEventListener('blur', blur);
  return { stop };
}

/**
 * Sends the rest of a press's pointer events to the element it began on. Without it each move goes to
 * whatever the pointer is over as the element moves under it, and its hover changes make frames long.
 */
export function capturePointer(press: PointerEvent | MouseEvent): void {
  const target = press.target;
  if (!('pointerId' in press) || !(target instanceof Element) || !target.isConnected) return;
  target.setPointerCapture?.(press.pointerId);
}

/**
 * Blocks text selection on the page while a gesture runs; the returned function lifts it. A selection is
 * refused as it starts: a user-select style on the page would restyle every element of the canvas.
 */
export function blockTextSelection(): () => void {
  const refuse = (event: Event) => event.preventDefault();
  document.addEventListener('selectstart', refuse, true);
  return () => document.removeEventListener('selectstart', refuse, true);
}
