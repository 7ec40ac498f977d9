// The anchor's bare handlers: Ctrl+wheel steps the zoom, a pointer drag scrolls; one write per frame.
(function () {
  const anchor = window.__anchor;
  const { host } = anchor;
  host.addEventListener('wheel', (e) => {
    if (!e.ctrlKey) return;
    e.preventDefault();
    anchor.zoom = Math.max(0.01, Math.min(3, anchor.zoom + (e.deltaY > 0 ? -0.0175 : 0.0175)));
    requestAnimationFrame(anchor.apply);
  }, { passive: false });
  host.addEventListener('pointerdown', (e) => {
    const x = e.clientX, y = e.clientY, l = host.scrollLeft, t = host.scrollTop;
    const move = (m) => requestAnimationFrame(() => { host.scrollLeft = l - (m.clientX - x); host.scrollTop = t - (m.clientY - y); });
    const up = () => { window.removeEventListener('pointermove', move); window.removeEventListener('pointerup', up); };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  });
});
