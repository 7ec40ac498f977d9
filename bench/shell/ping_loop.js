// Sends `n` pings through the page's bridge, each after the answer to the one before, then calls `done`.
(function (n, done) {
  let id = 1e6;
  const next = () => {
    const my = ++id;
    const on = (e) => {
      if (JSON.parse(e.detail).id !== my) return;
      document.removeEventListener('elvora:rep', on);
      if (my - 1e6 < n) next();
      else done();
    };
    document.addEventListener('elvora:rep', on);
    document.dispatchEvent(new CustomEvent('elvora:req', { detail: JSON.stringify({ id: my, cmd: 'ping', args: {} }) }));
  };
  next();
});
