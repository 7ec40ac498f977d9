// A canvas with 12 browser tiles open, beside the same canvas without them, in one run: frame times while
// panning with a real pointer drag, and card click until every tile has shown its page (each tile's page
// requested again from the loopback site and its placeholder gone) beside card click to the canvas ready.
// Run under a display: xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- node bench/browser/canvas_tiles.mjs
import { sleep, waitFor } from '../../e2e/lib/driver.mjs';
import { createCanvas, ideaCard, startAtHome } from '../../e2e/lib/canvas.mjs';
import { startBrowserSite } from '../../tests/peers/browser_site.mjs';
import { closeCanvas, dragFrom, fmt, framesDuring, median, openCanvas, ratio, stats } from '../canvas/fixture.mjs';

const TILES = Number(process.env.BENCH_TILES ?? 12);
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const tile = '.canvas-surface > .browser-structure';

const site = await startBrowserSite();
const session = await startAtHome();
const js = (script, args = []) => session.execute(script, args);

const drag = () => dragFrom(session, '.canvas-viewport', [0.9, 0.9], -6, -3);

// A new canvas, open; answers its card's selector.
const newCanvas = async (text) => ideaCard(await createCanvas(session, text));

async function addTile(index) {
  const before = await js('return document.querySelectorAll(arguments[0]).length;', [tile]);
  await session.click(await session.waitForElement('.insert-toolbar .resources-tool'));
  await session.click(await session.waitForElement('.tools-sidebar .tools-item[title="Google Chrome"]'));
  await waitFor('the tile', async () => (await js('return document.querySelectorAll(arguments[0]).length;', [tile])) > before);
  await waitFor('its placeholder', () => js('return [...document.querySelectorAll(arguments[0])].at(-1).querySelector(".browser-webview-placeholder")?.dataset.placeholderState === "loading";', [tile]));
  // The newest tile's address bar: the typed address also gives it local access to the loopback site.
  const fields = await session.elementIds('css selector', `${tile} .browser-url-input`);
  const field = fields.at(-1);
  await session.click(field);
  await js('[...document.querySelectorAll(arguments[0])].at(-1).value = "";', [`${tile} .browser-url-input`]);
  const path = `/colour?c=${(0x202020 + index * 0x0a0b0c).toString(16).slice(-6)}&tile=${index}`;
  await session.request('POST', `/element/${field}/value`, { text: `${site.origin}${path}\uE007` });
  await waitFor(`tile ${index}'s page`, () => site.requests(`tile=${index}`).length >= 1);
  await js('document.activeElement?.blur?.();');
}

// Card click until the canvas is ready, and with tiles until each tile's page was requested again and shows.
async function timedOpen(card, tiles) {
  const requested = site.log.length;
  const started = Date.now();
  await openCanvas(session, card);
  const ready = Date.now() - started;
  if (tiles === 0) return ready;
  await waitFor('every tile showing its page', async () => {
    const pages = new Set(site.log.slice(requested).map((entry) => new URL(entry.path, site.origin).searchParams.get('tile')).filter(Boolean));
    const waiting = await js('return [...document.querySelectorAll(arguments[0])].filter((t) => t.querySelector(".browser-webview-placeholder")?.dataset.placeholderState === "loading").length;', [tile]);
    return pages.size >= tiles && waiting === 0;
  }, { timeoutMs: 120000, stepMs: 20 });
  return Date.now() - started;
}

try {
  const plain = await newCanvas('bench without tiles');
  await closeCanvas(session);
  const withTiles = await newCanvas('bench with tiles');
  for (let i = 0; i < TILES; i++) await addTile(i);
  await closeCanvas(session);

  const opens = { plain: [], tiles: [] };
  const pans = { plain: [], tiles: [] };
  for (let run = 0; run < RUNS; run++) {
    for (const [name, card, count] of [['plain', plain, 0], ['tiles', withTiles, TILES]]) {
      opens[name].push(await timedOpen(card, count));
      await sleep(1000);
      pans[name].push(...(await framesDuring(js, drag)));
      await closeCanvas(session);
    }
  }
  const panPlain = stats(pans.plain);
  const panTiles = stats(pans.tiles);
  console.log(`Canvas with ${TILES} browser tiles beside the same canvas without tiles (${RUNS} runs each)`);
  console.log(`pan frames: tiles ${fmt(panTiles)} · no tiles ${fmt(panPlain)} · ratio p95 ${ratio(panTiles.p95, panPlain.p95)}`);
  console.log(`open: until every tile shows its page ${median(opens.tiles).toFixed(0)} ms · canvas without tiles ready ${median(opens.plain).toFixed(0)} ms · ratio ${ratio(median(opens.tiles), median(opens.plain))}`);
} finally {
  await session.stop();
  await site.close();
}
