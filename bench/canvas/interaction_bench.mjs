// Moving and resizing one structure with the real pointer on a stored canvas of 1,000 catalogue elements:
// frame times while dragging a flow chart and while dragging a checklist's west edge, and the time from
// the press to the first frame that shows the flow chart moved (the press takes the undo snapshot). The
// anchor runs in the same window and run: the same markup in one scaled layer, moved and resized by a
// bare handler; once bare, and once with the canvas's stylesheet for its elements.
// Run under a display: xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- node bench/canvas/interaction_bench.mjs
import { sleep } from '../../e2e/lib/driver.mjs';
import { startAtHome } from '../../e2e/lib/canvas.mjs';
import { closeCanvas, fmt, framesDuring, median, openCanvas, pointerDrag, ratio, script, showAnchor, stats, storeBenchCanvas } from './fixture.mjs';

const ELEMENTS = Number(process.env.BENCH_ELEMENTS ?? 1000);
const RUNS = Number(process.env.BENCH_RUNS ?? 4);
const STEPS = 60;

const session = await startAtHome();
const js = (script, args = []) => session.execute(script, args);

const PICK = script('pick_target.js');

// One drag with the real pointer from a client point, `STEPS` moves of (dx, dy) 16 ms apart.
const drag = (from, dx, dy) => pointerDrag(from, dx, dy, { steps: STEPS, pressMs: 150, releaseMs: 300 });

const targetBox = `const e = document.querySelector('[data-bench-target]');
  const r = [...e.querySelectorAll('.flow-step, .flow-node, .flow-arrow, .check-item')].map((p) => p.getBoundingClientRect());
  return [Math.min(...r.map((b) => b.left)), Math.max(...r.map((b) => b.right)) - Math.min(...r.map((b) => b.left))];`;

// Drags of a flow chart and of a checklist's west edge, alternating direction so that both stay in view.
async function measure(rootCss, boxCss) {
  const moves = [];
  const resizes = [];
  const presses = [];
  for (let run = 0; run < RUNS; run++) {
    const sign = run % 2 === 0 ? 1 : -1;
    const arrow = await js(PICK, [rootCss, boxCss, 'move']);
    const [before] = await js(targetBox);
    moves.push(...(await framesDuring(js, () => drag(arrow, 4 * sign, 2 * sign))));
    if (Math.abs((await js(targetBox))[0] - before) < 20) throw new Error(`the drag did not move the flow chart in ${boxCss}`);
    presses.push(await js('return window.__press.first;'));
    const edge = await js(PICK, [rootCss, boxCss, 'resize']);
    const [, wide] = await js(targetBox);
    resizes.push(...(await framesDuring(js, () => drag(edge, -2 * sign, 0))));
    if (Math.abs((await js(targetBox))[1] - wide) < 20) throw new Error(`the edge drag did not resize the checklist in ${boxCss}`);
  }
  return { move: stats(moves), resize: stats(resizes), press: median(presses) };
}

try {

  const { card, markup } = await storeBenchCanvas(session, ELEMENTS);
  await openCanvas(session, card);
  const count = await js('return document.querySelectorAll(".canvas-surface > .inserted-structure").length;');
  await sleep(1500);
  const ours = await measure('.canvas-surface > .inserted-structure', '.canvas-viewport');
  await closeCanvas(session);

  await showAnchor(session, markup, 'anchor_move_resize.js');
  await sleep(1500);
  const anchor = await measure('#anchor .inserted-structure', '#anchor');
  await showAnchor(session, markup, 'anchor_move_resize.js', { styled: true });
  await sleep(1500);
  const styled = await measure('#anchor .inserted-structure', '#anchor');

  console.log(`canvas of ${count} elements, ${RUNS} drags of each kind`);
  console.log(`moving a flow chart: ours ${fmt(ours.move)}; anchor ${fmt(anchor.move)}; ratio p50 ${ratio(ours.move.p50, anchor.move.p50)}, p95 ${ratio(ours.move.p95, anchor.move.p95)}`);
  console.log(`resizing a checklist from its west edge: ours ${fmt(ours.resize)}; anchor ${fmt(anchor.resize)}; ratio p50 ${ratio(ours.resize.p50, anchor.resize.p50)}, p95 ${ratio(ours.resize.p95, anchor.resize.p95)}`);
  console.log(`press to the first moved frame: ours median ${ours.press.toFixed(1)} ms; anchor ${anchor.press.toFixed(1)} ms; ratio ${ratio(ours.press, anchor.press)}`);
  console.log(`anchor with the canvas's stylesheet: moving ${fmt(styled.move)}, ratio p50 ${ratio(ours.move.p50, styled.move.p50)}, p95 ${ratio(ours.move.p95, styled.move.p95)}; resizing ${fmt(styled.resize)}, ratio p50 ${ratio(ours.resize.p50, styled.resize.p50)}, p95 ${ratio(ours.resize.p95, styled.resize.p95)}; press ${styled.press.toFixed(1)} ms, ratio ${ratio(ours.press, styled.press)}`);
} finally {
  await session.stop();
}
