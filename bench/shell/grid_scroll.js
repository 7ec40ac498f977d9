// Scrolls the home page's grid by `step` pixels a frame for `count` frames (down, then back up), as a
// scroll bar dragged at speed does; answers each frame's interval.
(function (step, count, done) {
  const grid = document.querySelector('.ideas-grid');
  const frames = [];
  let last = performance.now();
  let left = count;
  const tick = (now) => {
    frames.push(now - last);
    last = now;
    if (left-- === 0) return done(frames.slice(1));
    const down = left >= count / 2;
    grid.scrollTop = Math.max(0, Math.min(grid.scrollHeight, grid.scrollTop + (down ? step : -step)));
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
});
