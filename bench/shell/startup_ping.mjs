// Start-up to a revealed main window and the round trip of `ping`, each printed beside a baseline.
// Run under a display: xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- node bench/shell/startup_ping.mjs
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { Session, programPath, repoRoot, sleep } from '../../e2e/lib/driver.mjs';

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const PINGS = Number(process.env.BENCH_PINGS ?? 10000);
const miniBrowser = ['/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'].find(existsSync);

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const quantile = (v, q) => [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.floor(v.length * q))];

function visibleWindowOf(pid) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' }).trim() !== '';
  } catch {
    return false;
  }
}

// Milliseconds from spawning the command until one of its windows is visible.
async function timeToVisible(command, args, env) {
  const start = process.hrtime.bigint();
  const child = spawn(command, args, { env, stdio: 'ignore' });
  try {
    for (;;) {
      if (visibleWindowOf(child.pid)) return Number(process.hrtime.bigint() - start) / 1e6;
      if (Number(process.hrtime.bigint() - start) > 30e9) throw new Error(`${command} showed no window`);
      await sleep(5);
    }
  } finally {
    child.kill('SIGKILL');
    await new Promise((r) => child.once('exit', r));
  }
}

async function startup() {
  const ours = [];
  const theirs = [];
  for (let i = 0; i < RUNS; i++) {
    const home = mkdtempSync(join(tmpdir(), 'elvora-bench-'));
    const env = { ...process.env, XDG_DATA_HOME: home, NO_AT_BRIDGE: '1' };
    ours.push(await timeToVisible(programPath, [], env));
    if (miniBrowser) theirs.push(await timeToVisible(miniBrowser, [pathToFileURL(join(repoRoot, 'web/build/index.html')).href], env));
    rmSync(home, { recursive: true, force: true });
  }
  const line = `start to visible main window: median ${median(ours).toFixed(0)} ms`;
  if (!theirs.length) return console.log(`${line} (MiniBrowser not found)`);
  console.log(`${line}; MiniBrowser opening the index page: ${median(theirs).toFixed(0)} ms; ratio ${(median(ours) / median(theirs)).toFixed(2)}`);
}

// Each ping round trip is timed natively: the program writes one line per call to standard output, so the
// gaps between consecutive lines are round trips with microsecond resolution (the page's clock is clamped).
async function pingRoundTrip() {
  const session = await Session.start();
  const arrivals = [];
  const onData = (chunk) => {
    const now = process.hrtime.bigint();
    for (const _ of String(chunk).matchAll(/\[Ping\] ping command called!/g)) arrivals.push(now);
  };
  session.driver.stdout.on('data', onData);
  try {
    await session.switchToLabel('main');
    const baseline = await session.executeAsync(
      `const [n, done] = arguments; const ch = new MessageChannel(); let i = 0; const t0 = performance.now();
       ch.port2.onmessage = () => { if (++i < n) ch.port1.postMessage(i); else done((performance.now() - t0) * 1000 / n); };
       ch.port1.postMessage(0);`, [PINGS]);
    const pageMean = await session.executeAsync(
      `const [n, done] = arguments; let id = 1e6; const t0 = performance.now();
       const next = () => { const my = ++id; const on = (e) => { if (JSON.parse(e.detail).id !== my) return;
         document.removeEventListener('elvora:rep', on); if (my - 1e6 < n) next(); else done((performance.now() - t0) * 1000 / n); };
         document.addEventListener('elvora:rep', on);
         document.dispatchEvent(new CustomEvent('elvora:req', { detail: JSON.stringify({ id: my, cmd: 'ping', args: {} }) })); };
       next();`, [PINGS]);
    await sleep(200);
    const gaps = [];
    for (let i = 1; i < arrivals.length; i++) gaps.push(Number(arrivals[i] - arrivals[i - 1]) / 1e3);
    if (gaps.length > 100) {
      console.log(`ping round trip (${PINGS} sequential calls): median ${median(gaps).toFixed(0)} µs, p99 ${quantile(gaps, 0.99).toFixed(0)} µs (native timing)`);
    }
    console.log(`ping round trip, page-side mean ${pageMean.toFixed(0)} µs; in-page MessageChannel round trip ${baseline.toFixed(1)} µs; ratio ${(pageMean / baseline).toFixed(1)}`);
  } finally {
    await session.stop();
  }
}

await startup();
await pingRoundTrip();
