// One item added to a grown structure on a stored canvas of 1,000 catalogue elements: a card added to a
// 60-item Kanban board and a cause added to a 40-cause fishbone with the real pointer, each from the press
// to the second frame after the structure changed (its layout read in the frame between). The anchor runs
// in the same window and run, alternating with ours: a bare handler that inserts one plain text block at
// the same place in the same document on the same press.
// Run under a display: xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- node bench/canvas/insert_bench.mjs
import { sleep, waitFor } from '../../e2e/lib/driver.mjs';
import { startAtHome } from '../../e2e/lib/canvas.mjs';
import { median, openCanvas, ratio, screenPoint, script, storeBenchCanvas, xdotool } from './fixture.mjs';

const ELEMENTS = Number(process.env.BENCH_ELEMENTS ?? 1000);
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const CARDS = 60;
const CAUSES = 40;

const session = await startAtHome();
const js = (script, args = []) => session.execute(script, args);

const TARGET = script('press_target.js');
const TEXT_BLOCK = script('text_block.js');

// One real click on the add button of `kind`; answers the press to the painted frame (ms).
async function press(kind) {
  xdotool('mousemove', '--sync', ...screenPoint(await js(TARGET, [kind])));
  await sleep(300);
  // The mark of the press before is cleared first: the page may not have seen this press yet when asked.
  await js('Object.assign(window.__press, { first: null, seen: true });');
  xdotool('click', '1');
  return waitFor('the frame after the change', () => js('return window.__press.first;'));
}

// Adds an item through the kind's own button and commits its new text, as a user would.
async function addItem(kind) {
  const ms = await press(kind);
  await waitFor('the new item\'s editor', () => js('return !!document.querySelector(".inline-edit-input");'));
  xdotool('key', 'Return');
  await waitFor('the editor closed', () => js('return !document.querySelector(".inline-edit-input");'));
  await sleep(300);
  return ms;
}

async function insertTextBlock(kind) {
  await js(TARGET, [kind]);
  await js(TEXT_BLOCK, [kind]);
  try {
    return await press(kind);
  } finally {
    await js(TEXT_BLOCK, [false]);
    await sleep(300);
  }
}

try {

  const { card } = await storeBenchCanvas(session, ELEMENTS);
  await openCanvas(session, card);
  const count = await js('return document.querySelectorAll(".canvas-surface > .inserted-structure").length;');
  const [cards, causes] = await js(script('grow_items.js'), [CARDS, CAUSES]);
  // The last item of each was added through its button, which opened the editor of the fishbone's.
  await sleep(500);
  xdotool('key', 'Return');
  await sleep(1500);

  const results = {};
  for (const kind of ['kanban', 'fishbone']) {
    const ours = [];
    const anchor = [];
    for (let run = 0; run < RUNS; run++) {
      ours.push(await addItem(kind));
      anchor.push(await insertTextBlock(kind));
    }
    results[kind] = { ours, anchor };
  }

  console.log(`canvas of ${count} elements; a Kanban board of ${cards} cards and a fishbone of ${causes} causes grown in it; ${RUNS} additions of each`);
  for (const [kind, what] of [['kanban', 'a card added to the Kanban board'], ['fishbone', 'a cause added to the fishbone']]) {
    const { ours, anchor } = results[kind];
    const each = (values) => values.map((v) => v.toFixed(0)).join(', ');
    console.log(`${what}, press to the first painted frame: ours median ${median(ours).toFixed(1)} ms (${each(ours)}); one plain text block inserted there ${median(anchor).toFixed(1)} ms (${each(anchor)}); ratio ${ratio(median(ours), median(anchor))}`);
  }
} finally {
  await session.stop();
}
