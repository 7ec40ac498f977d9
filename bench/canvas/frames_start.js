// Starts recording frame intervals into window.__frames until window.__framing is cleared. A recording
// started before this one ends here: its last callback may still be due when this one starts, and it
// must not go on adding its own copy of every interval.
(function () {
  const run = (window.__frameRun ?? 0) + 1;
  window.__frameRun = run;
  window.__frames = [];
  window.__framing = true;
  let last = performance.now();
  const tick = (now) => {
    if (window.__frameRun !== run) return;
    window.__frames.push(now - last);
    last = now;
    if (window.__framing) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
});
