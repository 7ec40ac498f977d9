// The program at rest against MiniBrowser showing a plain page: the CPU its whole process tree uses
// (as a share of one core) from 10 s after the page is shown, over 10 s, and the tree's summed PSS then.
// Both load the same engine libraries, whose share of PSS moves by tens of MiB with what else on the
// machine maps them, so the two run in alternating rounds (`BENCH_IDLE_ROUNDS`) and the medians count.
// Beside it, the time from asking for the capture window to the capture page's second animation frame
// while shown, against the page's own 180 ms opening fade. Both programs run in turn in one run.
import { spawn } from 'node:child_process';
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
  return { cpu: (100 * ticks) / TICKS_PER_SECOND / seconds, pss: pssOfTree(pid) / 1024 };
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
    return await atRest(child.pid, shown);
  } finally {
    await endTree(child);
    rmSync(home, { recursive: true, force: true });
  }
}

async function theirs() {
  const work = mkdtempSync(join(tmpdir(), 'elvora-bench-'));
  const page = join(work, 'page.html');
  writeFileSync(page, '<!doctype html><html><head><title>Plain</title></head><body><h1>A plain page</h1><p>Some text.</p></body></html>');
  const child = spawn(MINIBROWSER, [`file://${page}`], { stdio: 'ignore', env: { ...process.env, NO_AT_BRIDGE: '1' } });
  try {
    return await atRest(child.pid, sleep(1000));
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
  for (let round = 0; round < ROUNDS; round++) {
    if (round % 2 === 0) {
      mines.push(await ours());
      bases.push(await theirs());
    } else {
      bases.push(await theirs());
      mines.push(await ours());
    }
    const [a, b] = [mines.at(-1), bases.at(-1)];
    console.log(`  round ${round + 1}: ours ${a.cpu.toFixed(2)} %, PSS ${a.pss.toFixed(0)} MiB; MiniBrowser ${b.cpu.toFixed(2)} %, ` +
      `PSS ${b.pss.toFixed(0)} MiB; ratio CPU ${ratio(a.cpu, b.cpu)}, PSS ${ratio(a.pss, b.pss)}`);
  }
  const mine = { cpu: median(mines.map((m) => m.cpu)), pss: median(mines.map((m) => m.pss)) };
  const base = { cpu: median(bases.map((b) => b.cpu)), pss: median(bases.map((b) => b.pss)) };
  console.log(`at rest with the home page shown (${SAMPLE_MS / 1000} s from ${SETTLE_MS / 1000} s after showing, medians of ` +
    `${ROUNDS} rounds): ours ${mine.cpu.toFixed(2)} % of a core, PSS ${mine.pss.toFixed(0)} MiB; MiniBrowser on a plain page ` +
    `${base.cpu.toFixed(2)} %, PSS ${base.pss.toFixed(0)} MiB; ratio CPU ${ratio(mine.cpu, base.cpu)}, PSS ${ratio(mine.pss, base.pss)}`);
}
const shows = await captureShows();
console.log(`capture window asked for to its page's second frame shown (${SHOWS} shows): median ${median(shows).toFixed(0)} ms, ` +
  `worst ${Math.max(...shows).toFixed(0)} ms; the page's opening fade ${OPENING_FADE_MS} ms; ratio ${ratio(median(shows), OPENING_FADE_MS)}`);
