// Sends the command `cmd` through the page's bridge every `gapMs` until window.__tripping is cleared,
// recording each round trip (ms) into window.__trips.
(function (cmd, gapMs) {
  window.__trips = [];
  window.__tripping = true;
  const once = () =>
    new Promise((resolve) => {
      const id = Math.floor(Math.random() * 1e9);
      const onReply = (e) => {
        if (JSON.parse(e.detail).id !== id) return;
        document.removeEventListener('elvora:rep', onReply);
        resolve();
      };
      document.addEventListener('elvora:rep', onReply);
      document.dispatchEvent(new CustomEvent('elvora:req', { detail: JSON.stringify({ id, cmd, args: {} }) }));
    });
  (async () => {
    while (window.__tripping) {
      const t = performance.now();
      await once();
      window.__trips.push(performance.now() - t);
      await new Promise((r) => setTimeout(r, gapMs));
    }
  })();
});
