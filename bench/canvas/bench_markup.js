// The markup of `count` elements: the catalogue kinds on the open canvas, cloned on a grid around the
// document's centre, after the canvas's first line.
(function (count) {
  const kinds = [...document.querySelectorAll('.canvas-surface > .inserted-structure')];
  const out = [];
  for (let i = 0; i < count; i++) {
    const e = kinds[i % kinds.length].cloneNode(true);
    e.dataset.structureId = crypto.randomUUID();
    e.style.left = (40000 + (i % 40) * 700) + 'px';
    e.style.top = (40000 + Math.floor(i / 40) * 450) + 'px';
    out.push(e.outerHTML);
  }
  return '<div class="initial-content" style="position: absolute; left: 42540px; top: 42540px;"><div class="editor-line">bench</div></div>' + out.join('');
});
