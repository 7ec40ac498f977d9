// Clicks the card `css` and answers [to ready, to the first painted frame after it, the canvas's marks
// since the click], in ms after the click.
(function (css, done) {
  const t0 = performance.now();
  const observer = new MutationObserver(() => {
    if (!document.querySelector('.canvas-overlay.ready')) return;
    observer.disconnect();
    const ready = performance.now() - t0;
    const steps = performance.getEntriesByType('mark').filter((m) => m.name.startsWith('elvora:canvas-') && m.startTime >= t0)
      .map((m) => [m.name.slice('elvora:canvas-'.length), m.startTime - t0]);
    requestAnimationFrame(() => requestAnimationFrame(() => done([ready, performance.now() - t0, steps])));
  });
  observer.observe(document.body, { subtree: true, attributes: true, childList: true });
  document.querySelector(css).click();
});
