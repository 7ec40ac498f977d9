// Brings the grown structure `kind` into the middle of the view (raised above its neighbours) and answers a
// client point on its add button: a Kanban board's middle column's "+ Add Card", a fishbone's "Add cause".
// From the next press on, window.__press.first is the time from the press to the second frame after the
// structure's first change, layout read in the frame between.
(function (kind) {
  const e = document.querySelector('[data-bench-grown="' + kind + '"]');
  const button = () => kind === 'kanban' ? e.querySelectorAll('.kanban-add-card')[1] : e.querySelector('.fishbone-head-add');
  const viewport = document.querySelector('.canvas-viewport');
  const view = viewport.getBoundingClientRect();
  let r = button().getBoundingClientRect();
  viewport.scrollLeft += r.x + r.width / 2 - (view.x + view.width / 2);
  viewport.scrollTop += r.y + r.height / 2 - (view.y + view.height / 2);
  if (e.nextElementSibling) e.parentElement.appendChild(e);
  r = button().getBoundingClientRect();
  if (!window.__press) {
    window.__press = { t0: 0, seen: true, first: null, target: null };
    window.addEventListener('pointerdown', () => Object.assign(window.__press, { t0: performance.now(), seen: false, first: null }), true);
    window.__watch = new MutationObserver(() => {
      const p = window.__press;
      if (p.seen) return;
      p.seen = true;
      requestAnimationFrame(() => {
        void p.target.getBoundingClientRect();
        requestAnimationFrame(() => (p.first = performance.now() - p.t0));
      });
    });
  }
  window.__press.target = e;
  window.__watch.disconnect();
  window.__watch.observe(e, { childList: true, subtree: true });
  return [r.x + r.width / 2, r.y + r.height / 2];
});
