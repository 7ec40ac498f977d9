// Start-up of the program against MiniBrowser showing the same home page, both to the same beacon: the
// page's `window_ready` request, which it sends after two animation frames of the painted home page.
// MiniBrowser gets the built front end from a loopback server, with a stand-in for the native side that
// answers the start's requests at once. Ours also prints where its time goes (ELVORA_STARTUP_TRACE).
// Both sides run in turn in one run, so they share the machine's load; the ratio is the result.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { programPath, sleep } from '../../e2e/lib/driver.mjs';
import { serveHomePage } from './home_page_server.mjs';

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const LIMIT_MS = 60000;

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const now = () => process.hrtime.bigint();
const since = (t0, t) => Number(t - t0) / 1e6;

// Runs the program once with its start-up trace; answers the marks as milliseconds after the spawn.
async function ours() {
  const home = mkdtempSync(join(tmpdir(), 'elvora-bench-'));
  const env = { ...process.env, XDG_DATA_HOME: home, NO_AT_BRIDGE: '1', ELVORA_STARTUP_TRACE: '1' };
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
    child.kill('SIGKILL');
    await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)));
    rmSync(home, { recursive: true, force: true });
  }
  const wall = (epochMs) => epochMs - wall0;
  const mark = (...names) => wall(page.paints.find((p) => names.includes(p.name))?.at ?? NaN);
  return {
    beacon: marks['request window_ready'],
    revealed: marks['main drawn'] ?? marks['main mapped'],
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
      ['sign-in gate and first loads (get_all_ideas answered)', marks['reply get_all_ideas'] - marks['main load committed']],
      ['root layout mounted', mark('elvora:reveal-wait') - marks['main load committed']],
      ['first contentful paint', mark('first-contentful-paint') - marks['main load committed']],
      ['two animation frames after mount', mark('elvora:first-paint-frames', 'elvora:first-paint-timeout') - mark('elvora:reveal-wait')],
      ['window_ready to first drawn frame', (marks['main drawn'] ?? NaN) - marks['request window_ready']],
    ],
  };
}

// MiniBrowser on the same page, to the same beacon.
async function theirs(server) {
  const t0 = now();
  const beacon = server.nextBeacon();
  const child = spawn(MINIBROWSER, [server.url], { stdio: 'ignore', env: { ...process.env, NO_AT_BRIDGE: '1' } });
  try {
    const got = await Promise.race([beacon, sleep(LIMIT_MS).then(() => Promise.reject(new Error('MiniBrowser sent no beacon')))]);
    return { beacon: since(t0, got.at), frames: got.frames };
  } finally {
    child.kill('SIGKILL');
    await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)));
  }
}

if (!existsSync(MINIBROWSER)) {
  console.log('start-up: MiniBrowser not found (webkit2gtk-4.1 MiniBrowser), nothing to compare with');
} else {
  const server = await serveHomePage();
  const runs = [];
  const baseline = [];
  try {
    await theirs(server);  // warms the file cache for both sides
    for (let i = 0; i < RUNS; i++) {
      runs.push(await ours());
      baseline.push(await theirs(server));
    }
  } finally {
    await server.close();
  }
  const beacon = median(runs.map((r) => r.beacon));
  const revealed = median(runs.map((r) => r.revealed));
  const theirBeacon = median(baseline.map((b) => b.beacon));
  console.log(`start to the painted home page's window_ready (${RUNS} runs, medians): ours ${beacon.toFixed(0)} ms, ` +
    `MiniBrowser ${theirBeacon.toFixed(0)} ms; ratio ${(beacon / theirBeacon).toFixed(2)}`);
  console.log(`two animation frames after the root layout's mount: MiniBrowser ${median(baseline.map((b) => b.frames)).toFixed(0)} ms`);
  console.log(`start to the revealed main window's first drawn frame: ${revealed.toFixed(0)} ms`);
  console.log('where our time goes (medians, ms):');
  runs[0].steps.forEach(([name], i) => {
    console.log(`  ${name.padEnd(56)} ${median(runs.map((r) => r.steps[i][1])).toFixed(0).padStart(6)}`);
  });
}
