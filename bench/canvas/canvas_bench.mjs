// The canvas editor with a stored canvas of 1,000 catalogue elements: card click to "ready" and to the
// first painted frame, frame times while panning with a real pointer drag and while zooming with
// Ctrl+wheel, and the time of one undo snapshot. The anchor runs in the same window and run: a plain page
// with the same elements' markup in one scaled 85000-pixel layer, loaded (markup inserted to the second
// frame), panned and zoomed by a bare handler; once bare, and once with the canvas's stylesheet for its
// elements, which is what the canvas paints.
// Run under a display: xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- node bench/canvas/canvas_bench.mjs
import { sleep, waitFor } from '../../e2e/lib/driver.mjs';
import { clientPoint, closeCanvas, startAtHome } from '../../e2e/lib/canvas.mjs';
import { dragFrom, fmt, framesDuring, median, ratio, screenPoint, script, showAnchor, stats, storeBenchCanvas, xdotool } from './fixture.mjs';

const ELEMENTS = Number(process.env.BENCH_ELEMENTS ?? 1000);
const RUNS = Number(process.env.BENCH_RUNS ?? 3);

const session = await startAtHome();
const js = (script, args = []) => session.execute(script, args);
const jsAsync = (script, args = []) => session.executeAsync(script, args);

const drag = (css) => dragFrom(session, css, [0.6, 0.5], -8, -4);

async function wheelZoom(css) {
  xdotool('mousemove', '--sync', ...screenPoint(await clientPoint(session, css, 0.4, 0.5)));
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

try {
  // One canvas with every catalogue kind from the sidebar, whose markup is then repeated 1,000 times.
  const { id, card, markup } = await storeBenchCanvas(session, ELEMENTS);

  // Card click to "ready" and to the first painted frame.
  const opens = [];
  for (let i = 0; i < RUNS; i++) {
    const marks = await jsAsync(script('open_timing.js'), [card]);
    opens.push(marks);
    await waitFor('shown', () => js('return !document.querySelector(".editor-overlay");'));
    if (i < RUNS - 1) await closeCanvas(session);
  }
  const count = await js('return document.querySelectorAll(".canvas-surface > .inserted-structure").length;');
  await sleep(1500);
  const oursPan = stats(await framesDuring(js, () => drag('.canvas-viewport')));
  const zoomFrames = await framesDuring(js, () => wheelZoom('.canvas-viewport'));
  const oursZoom = stats(zoomFrames);

  // One undo snapshot: the first input of a typing burst takes it, synchronously.
  const snapshot = await jsAsync(script('undo_snapshot.js'));
  await closeCanvas(session);

  // The anchor: the same markup in one scaled layer, with a bare pan and wheel handler.
  const loads = [];
  for (let i = 0; i < RUNS; i++) loads.push(await showAnchor(session, markup, null));
  await showAnchor(session, markup, 'anchor_pan_zoom.js');
  await sleep(1500);
  const anchorPan = stats(await framesDuring(js, () => drag('#anchor')));
  const anchorZoom = stats(await framesDuring(js, () => wheelZoom('#anchor')));
  const styledLoads = [];
  for (let i = 0; i < RUNS; i++) styledLoads.push(await showAnchor(session, markup, null, { styled: true }));
  await showAnchor(session, markup, 'anchor_pan_zoom.js', { styled: true });
  await sleep(1500);
  const styledPan = stats(await framesDuring(js, () => drag('#anchor')));
  const styledZoom = stats(await framesDuring(js, () => wheelZoom('#anchor')));

  console.log(`canvas of ${count} elements`);
  console.log(`card click to ready: median ${median(opens.map((o) => o[0])).toFixed(0)} ms; to the first painted frame: median ${median(opens.map((o) => o[1])).toFixed(0)} ms`);
  // The first open after the reload loads the editor module and cleans the text; later ones reopen it unchanged.
  console.log(`  first open: to ready ${opens[0][0].toFixed(0)} ms, to the first painted frame ${opens[0][1].toFixed(0)} ms; steps: ${stepsOf(opens[0])}`);
  const middle = [...opens].sort((a, b) => a[0] - b[0])[Math.floor(opens.length / 2)];
  console.log(`  median open's steps: ${stepsOf(middle)}`);
  const painted = median(opens.map((o) => o[1]));
  console.log(`loading the plain page to its first painted frame: median ${median(loads).toFixed(0)} ms, ratio ${ratio(painted, median(loads))}; with the canvas's stylesheet ${median(styledLoads).toFixed(0)} ms, ratio ${ratio(painted, median(styledLoads))}`);
  const against = (ours, anchor) => `ratio p50 ${ratio(ours.p50, anchor.p50)}, p95 ${ratio(ours.p95, anchor.p95)}, p99 ${ratio(ours.p99, anchor.p99)}`;
  console.log(`panning with a pointer drag: ours ${fmt(oursPan)}; anchor ${fmt(anchorPan)}; ${against(oursPan, anchorPan)}`);
  console.log(`  anchor with the canvas's stylesheet ${fmt(styledPan)}; ${against(oursPan, styledPan)}`);
  console.log(`zooming with Ctrl+wheel: ours ${fmt(oursZoom)}; anchor ${fmt(anchorZoom)}; ${against(oursZoom, anchorZoom)}`);
  console.log(`  anchor with the canvas's stylesheet ${fmt(styledZoom)}; ${against(oursZoom, styledZoom)}; frames over 100 ms while zooming: ours ${zoomFrames.filter((f) => f > 100).length} of ${zoomFrames.length}`);
  console.log(`one undo snapshot: ${snapshot.ms.toFixed(2)} ms; markup ${snapshot.htmlBytes} bytes, of which ${snapshot.ownBytes} bytes are its own (values of 1 KiB or more are shared)`);
} finally {
  await session.stop();
}
