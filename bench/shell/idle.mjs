// The program at rest against MiniBrowser showing a plain page: the CPU its whole process tree uses
// (as a share of one core) from 10 s after the page is shown, over 10 s, and the tree's summed PSS then.
// MiniBrowser is measured twice: in its default window, and in a window of the size of ours (the engine's
// frame buffers grow with the window), both figures printed. All load the same engine libraries, whose
// share of PSS moves by tens of MiB with what else on the machine maps them, so the runs alternate in
// rounds (`BENCH_IDLE_ROUNDS`) and the medians count. Beside the PSS, its anonymous and shared-memory part,
// which does not move with the rest of the machine.
// Beside it, the time from asking for the capture window to the capture page's second animation frame
// while shown, against the page's own 180 ms opening fade. Both programs run in turn in one run.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Session, programPath, sleep, waitFor } from '../../e2e/lib/driver.mjs';
import { pageScript } from '../support/page_script.mjs';
import { cpuTicksOfTree, endTree, pssOfTree } from '../support/processes.mjs';
import { median, ratio } from '../support/stats.mjs';

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const SETTLE_MS = 10000;
const SAMPLE_MS = 10000;
const SHOWS = Number(process.env.BENCH_RUNS ?? 5);
const ROUNDS = Math.max(1, Number(process.env.BENCH_IDLE_ROUNDS ?? 3));
const OPENING_FADE_MS = 180;
const TICKS_PER_SECOND = 100;

// CPU share of one core and PSS (MiB) of the tree of `pid`, `SETTLE_MS` after `shown` resolves.
async function atRest(pid, shown) {
  await shown;
  await sleep(SETTLE_MS);
  const before = cpuTicksOfTree(pid);
  const t0 = performance.now();
  await sleep(SAMPLE_MS);
  const ticks = cpuTicksOfTree(pid) - before;
  const seconds = (performance.now() - t0) / 1000;
  return {
    cpu: (100 * ticks) / TICKS_PER_SECOND / seconds,
    pss: pssOfTree(pid) / 1024,
    own: pssOfTree(pid, ['Pss_Anon', 'Pss_Shmem']) / 1024,
  };
}


// The program with a fresh data home; shown once its start-up trace reports the page's timings.
async function ours() {
  const home = mkdtempSync(join(tmpdir(), 'elvora-bench-'));
  const env = { ...process.env, XDG_DATA_HOME: home, NO_AT_BRIDGE: '1', ELVORA_STARTUP_TRACE: '1' };
  const child = spawn(programPath, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let buffer = '';
  const shown = new Promise((ok) => child.stderr.on('data', (chunk) => {
    buffer += chunk;
    if (/\[Startup\] \d+ page /.test(buffer)) ok();
    if (buffer.length > 100000) buffer = buffer.slice(-1000);
  }));
  try {
    const rest = await atRest(child.pid, shown);
    return { ...rest, size: windowSize(child.pid, '^Elvora$') };
  } finally {
    await endTree(child);
    rmSync(home, { recursive: true, force: true });
  }
}

// The X windows of `pid` (named to match `name`, when given) with their sizes, the largest first: that is
// the program's window.
function windows(pid, name = null) {
  let ids = [];
  try {
    const args = ['search', '--pid', String(pid), ...(name ? ['--name', name] : [])];
    ids = execFileSync('xdotool', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim().split('\n');
  } catch {}  // none yet
  return ids.filter(Boolean).flatMap((id) => {
    try {
      const geometry = execFileSync('xdotool', ['getwindowgeometry', id], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      const [, width, height] = geometry.match(/Geometry: (\d+)x(\d+)/).map(Number);
      return [{ id, width, height }];
    } catch {
      return [];  // gone meanwhile
    }
  }).sort((a, b) => b.width * b.height - a.width * a.height);
}

function windowSize(pid, name) {
  const [largest] = windows(pid, name);
  return largest ? { width: largest.width, height: largest.height } : null;
}

// Resizes the largest window of `pid` to `size`, trying again while the program still changes its windows.
async function resizeWindow(pid, size) {
  for (let attempt = 0; attempt < 50; attempt++, await sleep(100)) {
    const [window] = windows(pid);
    if (!window || window.width < 200) continue;
    try {
      execFileSync('xdotool', ['windowsize', window.id, String(size.width), String(size.height)], { stdio: 'ignore' });
      return;
    } catch {}  // gone meanwhile
  }
  throw new Error('MiniBrowser shows no window to resize');
}

// MiniBrowser on the plain page; with `size`, its window is resized to it once shown.
async function theirs(size = null) {
  const work = mkdtempSync(join(tmpdir(), 'elvora-bench-'));
  const page = join(work, 'page.html');
  writeFileSync(page, '<!doctype html><html><head><title>Plain</title></head><body><h1>A plain page</h1><p>Some text.</p></body></html>');
  const child = spawn(MINIBROWSER, [`file://${page}`], { stdio: 'ignore', env: { ...process.env, NO_AT_BRIDGE: '1' } });
  const shown = sleep(1000).then(() => size && resizeWindow(child.pid, size));
  try {
    return await atRest(child.pid, shown);
  } finally {
    await endTree(child);
    rmSync(work, { recursive: true, force: true });
  }
}

// Asking for the capture window, as the home page's button does, to its page's second frame while
// shown; hidden again as the page hides itself, `SHOWS` times.
async function captureShows() {
  const session = await Session.start();
  const times = [];
  try {
    await session.switchToLabel('main');
    await session.waitForMaximizedMain();
    await sleep(4000);  // the capture page is loaded 2 s after the home page
    for (let i = 0; i < SHOWS; i++) {
      await session.switchToLabel('capture');
      await session.execute(pageScript(import.meta.url, 'capture_shown.js'));
      await session.switchToLabel('main');
      const t0 = Date.now();
      const asked = await session.invoke('show_capture_window', { groupId: null });
      if (!asked.ok) throw new Error(asked.error);
      await session.switchToLabel('capture');
      await waitFor('the capture page drawn', async () => (await session.execute('return window.__shownAt;')) > 0, { stepMs: 20 });
      times.push((await session.execute('return window.__shownAt;')) - t0);
      const hidden = await session.invoke('plugin:window|hide');
      if (!hidden.ok) throw new Error(hidden.error);
      await waitFor('the capture window hidden', async () => (await session.execute('return document.visibilityState;')) === 'hidden');
      await sleep(1500);
    }
  } finally {
    await session.stop();
  }
  return times;
}

if (!existsSync(MINIBROWSER)) {
  console.log('idle: MiniBrowser not found (webkit2gtk-4.1 MiniBrowser), nothing to compare with');
} else {
  const mines = [];
  const bases = [];
  const sized = [];
  const line = (m) => `${m.cpu.toFixed(2)} %, PSS ${m.pss.toFixed(0)} MiB (anonymous ${m.own.toFixed(0)})`;
  for (let round = 0; round < ROUNDS; round++) {
    if (round % 2 === 0) {
      mines.push(await ours());
      bases.push(await theirs());
      sized.push(await theirs(mines.at(-1).size));
    } else {
      sized.push(await theirs(mines.at(-1).size));
      bases.push(await theirs());
      mines.push(await ours());
    }
    const [a, b, c] = [mines.at(-1), bases.at(-1), sized.at(-1)];
    console.log(`  round ${round + 1}: ours ${line(a)}; MiniBrowser ${line(b)}, at our size ${line(c)}; ` +
      `ratio CPU ${ratio(a.cpu, b.cpu)}, PSS ${ratio(a.pss, b.pss)} (at our size ${ratio(a.pss, c.pss)})`);
  }
  const medians = (runs) => Object.fromEntries(['cpu', 'pss', 'own'].map((key) => [key, median(runs.map((m) => m[key]))]));
  const [mine, base, same] = [medians(mines), medians(bases), medians(sized)];
  const size = mines.at(-1).size;
  console.log(`at rest with the home page shown (${SAMPLE_MS / 1000} s from ${SETTLE_MS / 1000} s after showing, medians of ` +
    `${ROUNDS} rounds): ours ${mine.cpu.toFixed(2)} % of a core, PSS ${mine.pss.toFixed(0)} MiB; MiniBrowser on a plain page ` +
    `${base.cpu.toFixed(2)} %, PSS ${base.pss.toFixed(0)} MiB; ratio CPU ${ratio(mine.cpu, base.cpu)}, PSS ${ratio(mine.pss, base.pss)}`);
  console.log(`  MiniBrowser in a window of our size (${size ? `${size.width}x${size.height}` : 'unknown'}): ` +
    `${same.cpu.toFixed(2)} %, PSS ${same.pss.toFixed(0)} MiB; ratio CPU ${ratio(mine.cpu, same.cpu)}, PSS ${ratio(mine.pss, same.pss)}`);
  console.log(`  anonymous and shared-memory PSS: ours ${mine.own.toFixed(0)} MiB; MiniBrowser ${base.own.toFixed(0)} MiB, ` +
    `at our size ${same.own.toFixed(0)} MiB; ratio ${ratio(mine.own, base.own)} (at our size ${ratio(mine.own, same.own)})`);
}
const shows = await captureShows();
console.log(`capture window asked for to its page's second frame shown (${SHOWS} shows): median ${median(shows).toFixed(0)} ms, ` +
  `worst ${Math.max(...shows).toFixed(0)} ms; the page's opening fade ${OPENING_FADE_MS} ms; ratio ${ratio(median(shows), OPENING_FADE_MS)}`);
