// The anchor's bare handler: a press moves the box by the pointer's travel over the zoom, or on a
// checklist's west edge moves that edge (the east side stays), one style write per frame.
(function () {
  const anchor = window.__anchor;
  anchor.host.addEventListener('pointerdown', (e) => {
    const box = e.target.closest('.inserted-structure');
    if (!box) return;
    e.preventDefault();
    const items = [...box.querySelectorAll('.check-item')].map((i) => i.getBoundingClientRect().left);
    const resize = items.length > 0 && e.clientX - Math.min(...items) <= 6;
    const x = e.clientX, y = e.clientY, left = parseFloat(box.style.left), top = parseFloat(box.style.top), width = box.offsetWidth;
    const move = (m) => requestAnimationFrame(() => {
      const dx = (m.clientX - x) / anchor.zoom;
      if (resize) { const w = Math.max(10, width - dx); box.style.width = w + 'px'; box.style.left = left + width - w + 'px'; }
      else { box.style.left = left + dx + 'px'; box.style.top = top + (m.clientY - y) / anchor.zoom + 'px'; }
    });
    const up = () => { window.removeEventListener('pointermove', move); window.removeEventListener('pointerup', up); };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  });
});
