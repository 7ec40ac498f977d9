// A canvas at rest with one browser tile stuck on its loading placeholder (a custom embed whose host
// never resolves), beside the same program at rest on a canvas without tiles: the CPU the program's whole
// process tree uses, as a share of one core, over 10 s from 5 s after each is shown. The two alternate in
// rounds (`BENCH_RUNS`) and the medians count.
// Run under a display: xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- node bench/browser/loading_rest.mjs
import { sleep, waitFor } from '../../e2e/lib/driver.mjs';
import { createCanvas, ideaCard, startAtHome } from '../../e2e/lib/canvas.mjs';
import { closeCanvas, openCanvas } from '../canvas/fixture.mjs';
import { cpuTicksOfTree } from '../support/processes.mjs';
import { median } from '../support/stats.mjs';

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const SETTLE_MS = 5000;
const SAMPLE_MS = 10000;
const TICKS_PER_SECOND = 100;
const tile = '.canvas-surface > .browser-structure';

const session = await startAtHome();
const js = (script, args = []) => session.execute(script, args);
const click = async (css) => session.click(await session.waitForElement(css));
const [program] = session.programs;

// The share of a core the tree uses over `SAMPLE_MS`, `SETTLE_MS` after the canvas is shown.
async function atRest() {
  await js('document.activeElement?.blur?.();');
  await sleep(SETTLE_MS);
  const before = cpuTicksOfTree(program);
  const t0 = performance.now();
  await sleep(SAMPLE_MS);
  return (100 * (cpuTicksOfTree(program) - before)) / TICKS_PER_SECOND / ((performance.now() - t0) / 1000);
}

const stuck = () => js('return document.querySelector(arguments[0])?.querySelector(".browser-webview-placeholder")?.dataset.placeholderState === "loading";', [`${tile} .browser-viewport`]);

try {
  const plain = ideaCard(await createCanvas(session, 'bench without tiles'));
  await closeCanvas(session);
  const loading = ideaCard(await createCanvas(session, 'bench with a loading tile'));
  await click('.insert-toolbar .resources-tool');
  await click('.tools-sidebar .tools-item-add');
  const fields = await session.elementIds('css selector', '.custom-embed-form .custom-embed-input');
  await session.type(fields[0], 'Stuck');
  await session.type(fields[1], 'https://stuck.invalid/');
  await click('.custom-embed-save-btn');
  await click('.tools-sidebar .tools-item-custom-embed[title="Stuck"]');
  await waitFor('the tile on its loading placeholder', stuck);
  await closeCanvas(session);

  const cpu = { plain: [], loading: [] };
  for (let run = 0; run < RUNS; run++) {
    for (const [name, card] of [['plain', plain], ['loading', loading]]) {
      await openCanvas(session, card);
      if (name === 'loading') await waitFor('the tile on its loading placeholder', stuck);
      cpu[name].push(await atRest());
      await closeCanvas(session);
    }
  }
  const withTile = median(cpu.loading);
  const without = median(cpu.plain);
  console.log(`Canvas at rest with a tile stuck loading beside the same program on a canvas without tiles (${RUNS} runs each, median)`);
  console.log(`CPU: with the loading tile ${withTile.toFixed(2)} % of a core · without tiles ${without.toFixed(2)} % · the tile adds ${(withTile - without).toFixed(2)} %`);
} finally {
  await session.stop();
}
