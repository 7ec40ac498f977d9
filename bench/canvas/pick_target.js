// Marks the element of a kind nearest the middle of `boxCss` (scrolled there when none is wholly in view),
// raises it above its neighbours, and answers a client point on it: for "move" the flow chart's first
// arrow (a press there moves it), for "resize" the checklist's west edge. It also watches the element,
// so that a press can be timed to the first frame that shows it moved.
(function (rootCss, boxCss, gesture) {
  const kind = gesture === 'move' ? 'flowchart' : 'checklist';
  const view = document.querySelector(boxCss).getBoundingClientRect();
  const mx = view.x + view.width / 2, my = view.y + view.height / 2;
  const union = (parts) => { const r = parts.map((p) => p.getBoundingClientRect());
    return { left: Math.min(...r.map((b) => b.left)), top: Math.min(...r.map((b) => b.top)), right: Math.max(...r.map((b) => b.right)), bottom: Math.max(...r.map((b) => b.bottom)) }; };
  const rectOf = (e) => union([...e.querySelectorAll('.flow-step, .flow-node, .flow-arrow, .check-item')]);
  const inside = (r) => r.left > view.left + 120 && r.right < view.right - 120 && r.top > view.top && r.bottom < view.bottom;
  const distance = (e) => { const r = rectOf(e); return Math.hypot((r.left + r.right) / 2 - mx, (r.top + r.bottom) / 2 - my); };
  const e = [...document.querySelectorAll(rootCss + '[data-structure-type="' + kind + '"]')].sort((a, b) => distance(a) - distance(b))[0];
  if (!e) return null;
  let r = rectOf(e);
  if (!inside(r)) {
    const box = document.querySelector(boxCss);
    box.scrollLeft += (r.left + r.right) / 2 - mx; box.scrollTop += (r.top + r.bottom) / 2 - my;
    r = rectOf(e);
  }
  if (e.nextElementSibling) e.parentElement.appendChild(e);
  document.querySelectorAll('[data-bench-target]').forEach((o) => delete o.dataset.benchTarget);
  e.dataset.benchTarget = 'true';
  if (!window.__press) {
    window.__press = { t0: 0, seen: true, first: null };
    window.addEventListener('pointerdown', () => Object.assign(window.__press, { t0: performance.now(), seen: false, first: null }), true);
    window.__watch = new MutationObserver(() => {
      const p = window.__press;
      if (p.seen) return;
      p.seen = true;
      requestAnimationFrame(() => (p.first = performance.now() - p.t0));
    });
  }
  window.__watch.disconnect();
  window.__watch.observe(e, { attributes: true, attributeFilter: ['style'] });
  if (gesture === 'move') { const a = e.querySelector('.flow-arrow').getBoundingClientRect(); return [a.x + a.width * 0.2, a.y + a.height / 2]; }
  return [r.left + 1, (r.top + r.bottom) / 2];
});
