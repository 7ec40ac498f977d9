// Times one undo snapshot: the first input of a typing burst takes it, synchronously. A burst ends 500 ms
// after its input, so the inputs are 600 ms apart. Answers the median of five and the markup's size.
(function (done) {
  const s = document.querySelector('.canvas-surface');
  const times = [];
  const finish = () => {
    const html = s.innerHTML;
    const large = [...html.matchAll(/"([^"]{1024,})"/g)].reduce((n, m) => n + m[1].length, 0);
    done({ ms: times.sort((a, b) => a - b)[2], ownBytes: (html.length - large) * 2, htmlBytes: html.length * 2 });
  };
  const once = () => {
    const t0 = performance.now();
    s.dispatchEvent(new InputEvent('beforeinput', { bubbles: true }));
    times.push(performance.now() - t0);
    if (times.length < 5) setTimeout(once, 600);
    else finish();
  };
  setTimeout(once, 600);
});
