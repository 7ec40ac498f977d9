// Start-up of the program against MiniBrowser showing the same home page, both to the same beacon: the
// page's `window_ready` request, which it sends after two animation frames of the painted home page.
// MiniBrowser gets the built front end from a loopback server, with a stand-in for the native side that
// answers the start's requests at once. Ours also prints where its time goes (ELVORA_STARTUP_TRACE).
// Both sides run in turn in one run, so they share the machine's load; the ratio is the result. Each runs
// with its web cache kept from the run before, and with an empty one (a fresh XDG_CACHE_HOME).
// Then ours alone starts on 0, 10,000 and 100,000 ideas stored in its ideas.db before the start (in turn,
// warm cache): start to the home page's first cards painted and to every idea listed, beside the start on
// none.
import { execFileSync, spawn } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { programPath, sleep } from '../../e2e/lib/driver.mjs';
import { seedIdeas } from '../../e2e/lib/seed.mjs';
import { endTree } from '../support/processes.mjs';
import { median } from '../support/stats.mjs';
import { serveHomePage } from './home_page_server.mjs';

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const LIMIT_MS = 60000;
const IDEA_COUNTS = (process.env.BENCH_IDEAS ?? '0,10000,100000').split(',').map(Number);
// The web process comes up in about 0.2 s or about 0.8 s, whatever the data: more starts steady the medians.
const SEEDED_RUNS = Math.max(RUNS, 9);

const now = () => process.hrtime.bigint();
const since = (t0, t) => Number(t - t0) / 1e6;

// Runs the program once with its start-up trace, on a copy of the data home `seeded` when given; answers
// the marks as milliseconds after the spawn.
async function ours(cache, seeded = null) {
  const home = mkdtempSync(join(tmpdir(), 'elvora-bench-'));
  if (seeded) {
    cpSync(seeded, home, { recursive: true });
    // Written out before the start, so that the copy's write-back does not slow the start down.
    execFileSync('sync');
  }
  const env = { ...process.env, XDG_DATA_HOME: home, XDG_CACHE_HOME: cache, NO_AT_BRIDGE: '1', ELVORA_STARTUP_TRACE: '1' };
  const t0 = now();
  const wall0 = Date.now();
  const child = spawn(programPath, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const marks = {};
  const commands = new Map();
  let page = null;
  let buffer = '';
  const done = new Promise((ok) => {
    child.stderr.on('data', (chunk) => {
      buffer += chunk;
      for (let at = buffer.indexOf('\n'); at >= 0; at = buffer.indexOf('\n')) {
        const line = buffer.slice(0, at);
        buffer = buffer.slice(at + 1);
        const m = line.match(/^\[Startup\] (\d+) (.*)$/);
        if (!m) continue;
        const [, ns, what] = m;
        if (what.startsWith('page ')) {
          page = JSON.parse(what.slice(5));
          ok();
          continue;
        }
        // Replies name their request by id only.
        const request = what.match(/^request main (\d+) (.*)$/);
        if (request) commands.set(request[1], request[2]);
        const reply = what.match(/^reply main (\d+)$/);
        const key = request ? `request ${request[2]}` : reply ? `reply ${commands.get(reply[1])}` : what;
        marks[key] ??= since(t0, BigInt(ns));
      }
    });
  });
  try {
    await Promise.race([done, sleep(LIMIT_MS).then(() => Promise.reject(new Error('the program showed no page')))]);
    await sleep(100);  // the first drawn frame after the reveal
  } finally {
    await endTree(child);
    rmSync(home, { recursive: true, force: true });
  }
  const wall = (epochMs) => epochMs - wall0;
  const mark = (...names) => wall(page.paints.find((p) => names.includes(p.name))?.at ?? NaN);
  return {
    beacon: marks['request window_ready'],
    revealed: marks['main drawn'] ?? marks['main mapped'],
    waited: mark('elvora:first-paint-frames', 'elvora:first-paint-timeout') - mark('elvora:reveal-wait'),
    timedOut: page.paints.some((p) => p.name === 'elvora:first-paint-timeout'),
    // Seen: the window drawn and the first cards painted in it, whichever comes last.
    homePainted: Math.max(mark('elvora:home-painted'), marks['main drawn'] ?? marks['main mapped']),
    homeListed: mark('elvora:home-listed'),
    // The part after the web process is up and has the page, which is where the stored ideas are read.
    committedToPainted: Math.max(mark('elvora:home-painted'), marks['main drawn'] ?? marks['main mapped']) - marks['main load committed'],
    steps: [
      ['process start to main()', marks.main],
      ['GTK and single-instance check', marks['single instance checked'] - marks.main],
      ['web context and windows', marks['windows created'] - marks['single instance checked']],
      ['database (while the web process starts)', marks['database ready'] - marks['windows created']],
      ['setup hook (tray, shortcut)', marks['setup done'] - marks['database ready']],
      ['event loop running', marks['event loop running'] - marks['setup done']],
      ['web process up (main load started)', marks['main load started'] - marks['windows created']],
      ['index document (load committed)', marks['main load committed'] - marks['main load started']],
      ['bundle, stylesheets and fonts (load finished)', marks['main load finished'] - marks['main load committed']],
      ['first bridge request of the page', marks['request set_native_diagnostics_settings'] - marks['main load committed']],
      ['sign-in gate and first loads (first cards answered)', marks['reply list_idea_cards'] - marks['main load committed']],
      ['root layout mounted', mark('elvora:reveal-wait') - marks['main load committed']],
      ['first contentful paint', mark('first-contentful-paint') - marks['main load committed']],
      ['two animation frames after mount', mark('elvora:first-paint-frames', 'elvora:first-paint-timeout') - mark('elvora:reveal-wait')],
      ['window_ready to first drawn frame', (marks['main drawn'] ?? NaN) - marks['request window_ready']],
    ],
  };
}

// MiniBrowser on the same page, to the same beacon.
async function theirs(server, cache) {
  const t0 = now();
  const beacon = server.nextBeacon();
  const env = { ...process.env, XDG_CACHE_HOME: cache, NO_AT_BRIDGE: '1' };
  const child = spawn(MINIBROWSER, [server.url], { stdio: 'ignore', env });
  try {
    const got = await Promise.race([beacon, sleep(LIMIT_MS).then(() => Promise.reject(new Error('MiniBrowser sent no beacon')))]);
    return { beacon: since(t0, got.at), frames: got.frames };
  } finally {
    await endTree(child);
  }
}

// Runs both programs `RUNS` times in turn: with one cache folder each kept between the runs (warmed by
// one run first), or with a fresh one for every run.
async function series(server, kept) {
  const fresh = () => mkdtempSync(join(tmpdir(), 'elvora-bench-cache-'));
  const caches = [];
  const cache = () => (kept ? (caches[0] ??= fresh()) : caches[caches.push(fresh()) - 1]);
  const theirCache = kept ? fresh() : null;
  const runs = [];
  const baseline = [];
  try {
    if (kept) {
      await ours(cache());
      await theirs(server, theirCache);
    }
    for (let i = 0; i < RUNS; i++) {
      runs.push(await ours(cache()));
      baseline.push(await theirs(server, theirCache ?? cache()));
    }
  } finally {
    for (const folder of caches) rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    if (theirCache) rmSync(theirCache, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
  return { runs, baseline };
}

function report(name, { runs, baseline }) {
  const beacon = median(runs.map((r) => r.beacon));
  const revealed = median(runs.map((r) => r.revealed));
  const theirBeacon = median(baseline.map((b) => b.beacon));
  console.log(`${name}: start to the painted home page's window_ready (${RUNS} runs, medians): ours ${beacon.toFixed(0)} ms, ` +
    `MiniBrowser ${theirBeacon.toFixed(0)} ms; ratio ${(beacon / theirBeacon).toFixed(2)}`);
  console.log(`  two animation frames after the root layout's mount: ours ${median(runs.map((r) => r.waited)).toFixed(0)} ms ` +
    `(${runs.filter((r) => r.timedOut).length} of ${RUNS} waited the whole limit), MiniBrowser ${median(baseline.map((b) => b.frames)).toFixed(0)} ms`);
  console.log(`  start to the revealed main window's first drawn frame: ours ${revealed.toFixed(0)} ms; ratio to MiniBrowser's window_ready ${(revealed / theirBeacon).toFixed(2)}`);
  console.log('  where our time goes (medians, ms):');
  runs[0].steps.forEach(([step], i) => {
    console.log(`    ${step.padEnd(56)} ${median(runs.map((r) => r.steps[i][1])).toFixed(0).padStart(6)}`);
  });
}

// Ours on each count of stored ideas, `RUNS` times in turn after one warming run each, with one kept
// web cache.
async function seededSeries() {
  const seeded = new Map();
  const cache = mkdtempSync(join(tmpdir(), 'elvora-bench-cache-'));
  const runs = new Map(IDEA_COUNTS.map((count) => [count, []]));
  try {
    for (const count of IDEA_COUNTS) {
      seeded.set(count, count > 0 ? seedIdeas({ count, groups: 3, canvasEvery: 500 }) : null);
      await ours(cache, seeded.get(count));
    }
    for (let i = 0; i < SEEDED_RUNS; i++) for (const count of IDEA_COUNTS) runs.get(count).push(await ours(cache, seeded.get(count)));
  } finally {
    for (const folder of [cache, ...seeded.values()]) if (folder) rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
  return runs;
}

function reportSeeded(runs) {
  const values = (count, key) => runs.get(count).map((r) => r[key]);
  const figure = (count, key) => median(values(count, key));
  const spread = (count, key) => `${Math.min(...values(count, key)).toFixed(0)}-${Math.max(...values(count, key)).toFixed(0)}`;
  const base = IDEA_COUNTS[0];
  console.log(`stored ideas: start to the shown home page with its first cards painted, and to every idea listed (${SEEDED_RUNS} runs, medians and ranges, warm cache; ratio to ${base} ideas)`);
  for (const count of IDEA_COUNTS) {
    const painted = figure(count, 'homePainted');
    const listed = figure(count, 'homeListed');
    const waited = runs.get(count).filter((r) => r.timedOut).length;
    const page = figure(count, 'committedToPainted');
    console.log(`  ${String(count).padStart(6)} ideas: painted ${painted.toFixed(0).padStart(5)} ms (${spread(count, 'homePainted')}; ratio ${(painted / figure(base, 'homePainted')).toFixed(2)}), ` +
      `of which from the page's load committed ${page.toFixed(0)} ms (ratio ${(page / figure(base, 'committedToPainted')).toFixed(2)}), ` +
      `window_ready ${figure(count, 'beacon').toFixed(0).padStart(5)} ms (${waited} waited the whole first-paint limit), ` +
      `every idea listed ${listed.toFixed(0).padStart(5)} ms (${spread(count, 'homeListed')}; ratio ${(listed / figure(base, 'homeListed')).toFixed(2)})`);
  }
  console.log(`  where the time goes (medians, ms, for ${IDEA_COUNTS.join(' / ')} ideas):`);
  runs.get(base)[0].steps.forEach(([step], i) => {
    const cells = IDEA_COUNTS.map((count) => median(runs.get(count).map((r) => r.steps[i][1])).toFixed(0).padStart(6));
    console.log(`    ${step.padEnd(56)} ${cells.join(' ')}`);
  });
}

if (process.env.BENCH_STARTUP_SEEDED_ONLY) {
  // Only the starts on stored ideas.
} else if (!existsSync(MINIBROWSER)) {
  console.log('start-up: MiniBrowser not found (webkit2gtk-4.1 MiniBrowser), nothing to compare with');
} else {
  const server = await serveHomePage();
  try {
    report('kept web cache', await series(server, true));
    report('empty web cache', await series(server, false));
  } finally {
    await server.close();
  }
}
reportSeeded(await seededSeries());
