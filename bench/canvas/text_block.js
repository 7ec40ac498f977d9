// The anchor of an item added to a grown structure: while set, a bare handler takes the presses and
// releases before the canvas sees them, and a click inserts one plain text block where the structure's
// new item goes (the middle column's card list, the fishbone's bones). Called with false, it stops and
// removes the blocks it inserted.
(function (kind) {
  if (!window.__textBlock) {
    const swallow = (event) => { if (window.__textBlock.kind) { event.stopImmediatePropagation(); event.preventDefault(); } };
    for (const name of ['pointerdown', 'mousedown', 'pointerup', 'mouseup']) window.addEventListener(name, swallow, true);
    window.addEventListener('click', (event) => {
      const kind = window.__textBlock.kind;
      if (!kind) return;
      event.stopImmediatePropagation();
      event.preventDefault();
      const e = document.querySelector('[data-bench-grown="' + kind + '"]');
      const place = kind === 'kanban' ? e.querySelectorAll('.kanban-cards')[1] : e.querySelector('.fishbone-bones');
      const block = document.createElement('div');
      block.className = 'bench-text-block';
      block.textContent = 'New task';
      place.appendChild(block);
    }, true);
    window.__textBlock = { kind: null };
  }
  window.__textBlock.kind = kind || null;
  if (!kind) document.querySelectorAll('.bench-text-block').forEach((b) => b.remove());
});
