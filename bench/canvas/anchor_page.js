// The anchor: `markup` in one scaled 85000-pixel layer inside a scrolling box (#anchor) over the page, at
// the canvas's opening zoom and centre. `styled` gives the layer the surface's class, so that the canvas's
// stylesheet for its elements applies to it. The handlers a benchmark adds find it in window.__anchor.
(function (markup, styled) {
  const host = document.createElement('div');
  host.id = 'anchor';
  host.style.cssText = 'position:fixed; inset:50px 6px 54px 6px; overflow:auto; z-index:1000; background:#111;';
  const content = document.createElement('div');
  content.style.cssText = 'position:relative;';
  const layer = document.createElement('div');
  layer.style.cssText = 'position:absolute; left:0; top:0; width:85000px; height:85000px; transform-origin:0 0;';
  if (styled) layer.className = 'canvas-surface';
  layer.innerHTML = markup;
  layer.querySelectorAll('.inserted-structure').forEach((e) => (e.style.position = 'absolute'));
  content.appendChild(layer);
  host.appendChild(content);
  document.body.appendChild(host);
  const anchor = {
    host, layer, content, zoom: 0.7,
    apply() {
      layer.style.transform = 'scale(' + anchor.zoom + ')';
      content.style.width = content.style.height = 85000 * anchor.zoom + 'px';
    },
  };
  anchor.apply();
  host.scrollLeft = 42925 * anchor.zoom - host.clientWidth / 2;
  host.scrollTop = 42925 * anchor.zoom - host.clientHeight / 2;
  window.__anchor = anchor;
});
