// Notes in window.__shownAt (wall clock, ms) the second animation frame after the page next becomes
// visible.
(function () {
  window.__shownAt = 0;
  const drawn = () => requestAnimationFrame(() => requestAnimationFrame(() => (window.__shownAt = Date.now())));
  if (document.visibilityState === 'visible') {
    drawn();
    return;
  }
  const once = () => {
    if (document.visibilityState !== 'visible') return;
    document.removeEventListener('visibilitychange', once);
    drawn();
  };
  document.addEventListener('visibilitychange', once);
});
