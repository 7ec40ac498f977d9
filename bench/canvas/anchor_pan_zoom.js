// The anchor's bare handlers: Ctrl+wheel steps the zoom about the pointer (the document point under it
// stays, as on the canvas), a pointer drag scrolls; one write per frame.
(function () {
  const anchor = window.__anchor;
  const { host } = anchor;
  let scroll = null;
  const write = () => {
    anchor.apply();
    if (scroll) [host.scrollLeft, host.scrollTop] = scroll;
    scroll = null;
  };
  host.addEventListener('wheel', (e) => {
    if (!e.ctrlKey) return;
    e.preventDefault();
    const box = host.getBoundingClientRect();
    const x = e.clientX - box.left, y = e.clientY - box.top;
    const waiting = scroll !== null;
    const [left, top] = scroll ?? [host.scrollLeft, host.scrollTop];
    const zoom = Math.max(0.01, Math.min(3, anchor.zoom + (e.deltaY > 0 ? -0.0175 : 0.0175)));
    scroll = [((left + x) / anchor.zoom) * zoom - x, ((top + y) / anchor.zoom) * zoom - y];
    anchor.zoom = zoom;
    if (!waiting) requestAnimationFrame(write);
  }, { passive: false });
  host.addEventListener('pointerdown', (e) => {
    const x = e.clientX, y = e.clientY, l = host.scrollLeft, t = host.scrollTop;
    const move = (m) => requestAnimationFrame(() => { host.scrollLeft = l - (m.clientX - x); host.scrollTop = t - (m.clientY - y); });
    const up = () => { window.removeEventListener('pointermove', move); window.removeEventListener('pointerup', up); };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  });
});
