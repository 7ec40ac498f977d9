// The home page with 100,000 ideas stored before the start (BENCH_IDEAS): frame intervals while the
// ideas load, with the round trip of a main-thread command meanwhile; while the grid scrolls by wheel, by
// fast jumps and to its ends by its buttons; while a word is typed into the search and cleared; while
// group tabs switch; and while the sort changes, each with its time to the result shown. The bound for
// each is 50 ms a frame; the wheel's frames stand beside the same wheel over a home page of 400 ideas.
// Run under a display: xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- node bench/shell/home_grid.mjs
import { Session, removeFolder, sleep, waitFor, windowInput, xdotool } from '../../e2e/lib/driver.mjs';
import { onDataHome, seedIdeas } from '../../e2e/lib/seed.mjs';
import { pageScript } from '../support/page_script.mjs';
import { quantile, ratio, stats } from '../support/stats.mjs';

const COUNT = Number(process.env.BENCH_IDEAS ?? 100000);
const BOUND_MS = 50;
const script = (name) => pageScript(import.meta.url, name);

function line(what, frames, extra = '') {
  const { p50, p95, p99 } = stats(frames);
  const worst = Math.max(...frames);
  const over = frames.filter((f) => f > BOUND_MS).length;
  console.log(`  ${what.padEnd(34)} ${String(frames.length).padStart(4)} frames: p50 ${p50.toFixed(1)}, p95 ${p95.toFixed(1)}, ` +
    `p99 ${p99.toFixed(1)}, worst ${worst.toFixed(1)} ms; ${over} over ${BOUND_MS} ms${extra}`);
}

let session;
const js = (body, args = []) => session.execute(body, args);
const pointer = windowInput();

const startFrames = () => js(script('../canvas/frames_start.js'));
const stopFrames = () => js('window.__framing = false; return window.__frames.slice(1);');
const total = () => js('return document.querySelector(".tabs-toolbar .total")?.textContent.trim() ?? "";');
const firstCard = () => js('return document.querySelector(".ideas-grid .idea-card-shell")?.textContent.trim().slice(0, 40) ?? "";');

// Frames from the action's start until `settled` holds, and 200 ms after; answers them and the time taken.
async function framesUntil(action, settled) {
  await startFrames();
  const t0 = Date.now();
  await action();
  await waitFor('the result', settled, { timeoutMs: 60000, stepMs: 10 });
  const took = Date.now() - t0;
  await sleep(200);
  return { frames: await stopFrames(), took };
}

async function clickText(css, text) {
  const id = await waitFor(`"${text}"`, async () => {
    for (const element of await session.elementIds('css selector', css))
      if ((await session.request('GET', `/element/${element}/text`)).trim() === text) return element;
    return null;
  });
  await session.click(id);
}

// Frames while the wheel turns over the grid, 60 steps down and 60 back up.
async function wheelFrames() {
  const grid = await js('const r = document.querySelector(".ideas-grid").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];');
  pointer.reset();
  pointer.moveTo(grid);
  await startFrames();
  for (let i = 0; i < 120; i++) {
    xdotool('click', i < 60 ? '5' : '4');
    await sleep(16);
  }
  await sleep(200);
  return stopFrames();
}

async function startOn(dataHome) {
  session = await Session.start({ env: onDataHome(dataHome) });
  await session.switchToLabel('main');
  await waitFor('the home page', () => js('return !!document.querySelector(".dashboard");'), { stepMs: 20 });
}

// The same wheel over a short list first, as the anchor: what a grid of whole cards costs a frame here.
const SHORT = 400;
const shortHome = seedIdeas({ count: SHORT, groups: 3, canvasEvery: 500 });
let shortWheel;
try {
  await startOn(shortHome);
  await waitFor('every idea listed', async () => (await total()) === `${SHORT} ideas`, { timeoutMs: 60000 });
  await session.waitForMaximizedMain();
  await sleep(1000);
  shortWheel = await wheelFrames();
} finally {
  await session?.stop();
  removeFolder(shortHome);
}

const dataHome = seedIdeas({ count: COUNT, groups: 3, canvasEvery: 500 });
try {
  await startOn(dataHome);

  // The load: page frames, and a main-thread command's round trip every 50 ms from the page.
  await startFrames();
  await js(script('command_trips.js'), ['get_capture_shortcut', 50]);
  const loadStart = Date.now();
  await waitFor('every idea listed', async () => (await total()) === `${COUNT} ideas`, { timeoutMs: 120000, stepMs: 20 });
  const loaded = Date.now() - loadStart;
  await sleep(200);
  const loadFrames = await stopFrames();
  const trips = await js('window.__tripping = false; return window.__trips;');
  await session.waitForMaximizedMain();
  await sleep(1000);

  console.log(`home page with ${COUNT} stored ideas (frame intervals)`);
  line('loading (from the page shown)', loadFrames, `; listed ${loaded} ms after; main-thread command round trip p50 ${quantile(trips, 0.5).toFixed(1)}, worst ${Math.max(...trips).toFixed(1)} ms (${trips.length})`);

  // Scrolling: the wheel over the grid (beside the short list's), then jumps of three screens a frame.
  const wheel = await wheelFrames();
  line('wheel scrolling', wheel, `; p50 ratio to ${SHORT} ideas ${ratio(stats(wheel).p50, stats(shortWheel).p50)}, p95 ${ratio(stats(wheel).p95, stats(shortWheel).p95)}`);
  line(`  the same with ${SHORT} ideas`, shortWheel);
  const height = await js('return document.querySelector(".ideas-grid").clientHeight;');
  line('fast scrolling (3 screens a frame)', await session.executeAsync(script('grid_scroll.js'), [3 * height, 120]));
  await sleep(500);
  const gridAt = () => js('const g = document.querySelector(".ideas-grid"); return [g.scrollTop, g.scrollHeight - g.clientHeight];');
  for (const [button, end] of [['Scroll to bottom', 'bottom'], ['Scroll to top', 'top']]) {
    const went = await framesUntil(
      async () => session.click(await session.waitForElement(`.grid-frame button[aria-label="${button}"]`)),
      async () => {
        const [top, last] = await gridAt();
        return end === 'top' ? top === 0 : top >= last - 1;
      },
    );
    line(`"${button}" button`, went.frames, `; at the ${end} after ${went.took} ms`);
    await sleep(500);
  }

  // Search: a word typed with a real keyboard, then cleared.
  const search = await session.waitForElement('.home-header input[type="search"]');
  await session.click(search);
  const typed = await framesUntil(
    async () => xdotool('type', '--delay', '80', 'tok12345x'),
    async () => (await total()) === '1 ideas' || (await total()) === '1 idea',
  );
  line('typing a search', typed.frames, `; typed to its one match ${typed.took} ms`);
  const cleared = await framesUntil(
    async () => xdotool('key', '--clearmodifiers', 'ctrl+a', 'BackSpace'),
    async () => (await total()) === `${COUNT} ideas`,
  );
  line('clearing the search', cleared.frames, `; to every idea shown ${cleared.took} ms`);

  // Group tabs.
  const tabs = [];
  let tabTook = 0;
  for (const name of ['Group 1', 'Group 2', 'Group 3', 'Ungrouped']) {
    const before = await firstCard();
    const switched = await framesUntil(() => clickText('.tabs-toolbar .tab-name', name), async () => (await firstCard()) !== before);
    tabs.push(...switched.frames);
    tabTook = Math.max(tabTook, switched.took);
  }
  line('switching group tabs (4)', tabs, `; slowest click to its cards ${tabTook} ms`);

  // Sorts: by title both ways, by last change, and back to the date created.
  for (const [label, mode] of [['Ascending (A-Z)', 'title'], ['Descending (Z-A)', 'title'], ['Last Modified', 'change'], ['Date Created', 'created']]) {
    const sortShown = () => js('return document.querySelector(".sort-button")?.textContent.replace(/\\s+/g, " ").trim();');
    const before = await firstCard();
    const sorted = await framesUntil(
      async () => {
        await session.click(await session.waitForElement('.sort-button'));
        await clickText('.sort-menu button', label);
      },
      async () => (await sortShown()) === `Sort: ${label}` && (mode !== 'title' || (await firstCard()) !== before),
    );
    line(`sorting: ${label}`, sorted.frames, `; click to its order ${sorted.took} ms`);
  }
} finally {
  await session?.stop();
  removeFolder(dataHome);
}
