// The canvas editor with a stored canvas of 1,000 catalogue elements: card click to "ready" and to the
// first painted frame, frame times while panning with a real pointer drag and while zooming with
// Ctrl+wheel, and the time of one undo snapshot. The anchor runs in the same window and run: a plain page
// with the same elements' markup in one scaled 85000-pixel layer, panned and zoomed by a bare handler.
// Run under a display: xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- node bench/canvas/canvas_bench.mjs
import { Session, sleep, waitFor } from '../../e2e/lib/driver.mjs';
import { median, quantile, ratio, storeBenchCanvas, windowOrigin, xdotool } from './fixture.mjs';

const ELEMENTS = Number(process.env.BENCH_ELEMENTS ?? 1000);
const RUNS = Number(process.env.BENCH_RUNS ?? 3);

const session = await Session.start();
const js = (script, args = []) => session.execute(script, args);
const jsAsync = (script, args = []) => session.executeAsync(script, args);

// Frame intervals (ms) recorded while `action` runs.
async function framesDuring(action) {
  await js(`window.__frames = []; window.__framing = true; let last = performance.now();
    const tick = (now) => { window.__frames.push(now - last); last = now; if (window.__framing) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);`);
  await action();
  await sleep(200);
  return js('window.__framing = false; return window.__frames.slice(1);');
}

async function drag(css) {
  const [ox, oy] = windowOrigin();
  const [x, y] = await js('const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.x + r.width * 0.6, r.y + r.height * 0.5];', [css]);
  const sx = Math.round(ox + x);
  const sy = Math.round(oy + y);
  xdotool('mousemove', '--sync', String(sx), String(sy));
  xdotool('mousedown', '1');
  for (let i = 1; i <= 60; i++) {
    xdotool('mousemove', String(sx - i * 8), String(sy - i * 4));
    await sleep(16);
  }
  xdotool('mouseup', '1');
}

async function wheelZoom(css) {
  const [ox, oy] = windowOrigin();
  const [x, y] = await js('const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.x + r.width * 0.4, r.y + r.height * 0.5];', [css]);
  xdotool('mousemove', '--sync', String(Math.round(ox + x)), String(Math.round(oy + y)));
  xdotool('keydown', 'ctrl');
  for (let i = 0; i < 30; i++) {
    xdotool('click', i < 15 ? '5' : '4');
    await sleep(16);
  }
  xdotool('keyup', 'ctrl');
}

// Each step of an open, as the time since the step before (the first since the click).
function stepsOf([, painted, marks]) {
  const steps = [...marks, ['first painted frame', painted]];
  return steps.map(([name, at], i) => `${name} ${(at - (i === 0 ? 0 : steps[i - 1][1])).toFixed(0)} ms`).join(', ');
}

const stats = (frames) => ({ p50: median(frames), p95: quantile(frames, 0.95), p99: quantile(frames, 0.99) });
const fmt = ({ p50, p95, p99 }) => `p50 ${p50.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms, p99 ${p99.toFixed(1)} ms`;

try {
  await session.switchToLabel('main');
  await waitFor('the home page', () => js('return !!document.querySelector(".dashboard");'));
  await session.waitForMaximizedMain();

  // One canvas with every catalogue kind from the sidebar, whose markup is then repeated 1,000 times.
  const { id, card, markup } = await storeBenchCanvas(session, ELEMENTS);

  // Card click to "ready" and to the first painted frame.
  const opens = [];
  for (let i = 0; i < RUNS; i++) {
    const marks = await jsAsync(`const [css, done] = arguments; const t0 = performance.now();
      const observer = new MutationObserver(() => {
        if (!document.querySelector('.canvas-overlay.ready')) return;
        observer.disconnect();
        const ready = performance.now() - t0;
        const steps = performance.getEntriesByType('mark').filter((m) => m.name.startsWith('elvora:canvas-') && m.startTime >= t0)
          .map((m) => [m.name.slice('elvora:canvas-'.length), m.startTime - t0]);
        requestAnimationFrame(() => requestAnimationFrame(() => done([ready, performance.now() - t0, steps])));
      });
      observer.observe(document.body, { subtree: true, attributes: true, childList: true });
      document.querySelector(css).click();`, [card]);
    opens.push(marks);
    await waitFor('shown', () => js('return !document.querySelector(".editor-overlay");'));
    if (i < RUNS - 1) {
      await session.click(await session.waitForElement('.space-header .close-btn'));
      await waitFor('closed', () => js('return !document.querySelector(".canvas-overlay");'));
    }
  }
  const count = await js('return document.querySelectorAll(".canvas-surface > .inserted-structure").length;');
  await sleep(1500);
  const oursPan = stats(await framesDuring(() => drag('.canvas-viewport')));
  const oursZoom = stats(await framesDuring(() => wheelZoom('.canvas-viewport')));

  // One undo snapshot: the first input of a typing burst takes it, synchronously.
  // The burst ends 500 ms after its input, so the inputs are 600 ms apart.
  const snapshot = await jsAsync(`const done = arguments[0]; const s = document.querySelector('.canvas-surface'); const times = [];
    const once = () => { const t0 = performance.now(); s.dispatchEvent(new InputEvent('beforeinput', { bubbles: true })); times.push(performance.now() - t0);
      if (times.length < 5) setTimeout(once, 600); else finish(); };
    const finish = () => { const html = s.innerHTML; const large = [...html.matchAll(/"([^"]{1024,})"/g)].reduce((n, m) => n + m[1].length, 0);
      done({ ms: times.sort((a, b) => a - b)[2], ownBytes: (html.length - large) * 2, htmlBytes: html.length * 2 }); };
    setTimeout(once, 600);`);
  await session.click(await session.waitForElement('.space-header .close-btn'));
  await waitFor('closed', () => js('return !document.querySelector(".canvas-overlay");', []));

  // The anchor: the same markup in one scaled layer, with a bare pan and wheel handler.
  await js(`const host = document.createElement('div');
    host.id = 'anchor'; host.style.cssText = 'position:fixed; inset:50px 6px 54px 6px; overflow:auto; z-index:1000; background:#111;';
    const content = document.createElement('div'); content.style.cssText = 'position:relative;';
    const layer = document.createElement('div');
    layer.style.cssText = 'position:absolute; left:0; top:0; width:85000px; height:85000px; transform-origin:0 0;';
    layer.innerHTML = arguments[0]; layer.querySelectorAll('.inserted-structure').forEach((e) => (e.style.position = 'absolute'));
    content.appendChild(layer); host.appendChild(content); document.body.appendChild(host);
    let zoom = 0.7;
    const apply = () => { layer.style.transform = 'scale(' + zoom + ')'; content.style.width = content.style.height = 85000 * zoom + 'px'; };
    apply(); host.scrollLeft = 42925 * zoom - host.clientWidth / 2; host.scrollTop = 42925 * zoom - host.clientHeight / 2;
    host.addEventListener('wheel', (e) => { if (!e.ctrlKey) return; e.preventDefault(); zoom = Math.max(0.01, Math.min(3, zoom + (e.deltaY > 0 ? -0.0175 : 0.0175))); requestAnimationFrame(apply); }, { passive: false });
    host.addEventListener('pointerdown', (e) => { const x = e.clientX, y = e.clientY, l = host.scrollLeft, t = host.scrollTop;
      const move = (m) => requestAnimationFrame(() => { host.scrollLeft = l - (m.clientX - x); host.scrollTop = t - (m.clientY - y); });
      const up = () => { window.removeEventListener('pointermove', move); window.removeEventListener('pointerup', up); };
      window.addEventListener('pointermove', move); window.addEventListener('pointerup', up); });`, [markup]);
  await sleep(1500);
  const anchorPan = stats(await framesDuring(() => drag('#anchor')));
  const anchorZoom = stats(await framesDuring(() => wheelZoom('#anchor')));

  console.log(`canvas of ${count} elements`);
  console.log(`card click to ready: median ${median(opens.map((o) => o[0])).toFixed(0)} ms; to the first painted frame: median ${median(opens.map((o) => o[1])).toFixed(0)} ms`);
  // The first open after the reload loads the editor module and cleans the text; later ones reopen it unchanged.
  console.log(`  first open: to ready ${opens[0][0].toFixed(0)} ms, to the first painted frame ${opens[0][1].toFixed(0)} ms; steps: ${stepsOf(opens[0])}`);
  const middle = [...opens].sort((a, b) => a[0] - b[0])[Math.floor(opens.length / 2)];
  console.log(`  median open's steps: ${stepsOf(middle)}`);
  console.log(`panning with a pointer drag: ours ${fmt(oursPan)}; anchor ${fmt(anchorPan)}; ratio p50 ${ratio(oursPan.p50, anchorPan.p50)}, p95 ${ratio(oursPan.p95, anchorPan.p95)}, p99 ${ratio(oursPan.p99, anchorPan.p99)}`);
  console.log(`zooming with Ctrl+wheel: ours ${fmt(oursZoom)}; anchor ${fmt(anchorZoom)}; ratio p50 ${ratio(oursZoom.p50, anchorZoom.p50)}, p95 ${ratio(oursZoom.p95, anchorZoom.p95)}, p99 ${ratio(oursZoom.p99, anchorZoom.p99)}`);
  console.log(`one undo snapshot: ${snapshot.ms.toFixed(2)} ms; markup ${snapshot.htmlBytes} bytes, of which ${snapshot.ownBytes} bytes are its own (values of 1 KiB or more are shared)`);
} finally {
  await session.stop();
}
