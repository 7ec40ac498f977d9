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

/** Blocks text selection on the page while a gesture runs; the returned function lifts it. */
export function blockTextSelection(): () => void {
  const body = document.body;
  const before = body.style.userSelect;
  body.style.userSelect = 'none';
  body.style.setProperty('-webkit-user-select', 'none');
  return () => {
    body.style.userSelect = before;
    body.style.removeProperty('-webkit-user-select');
  };
}
