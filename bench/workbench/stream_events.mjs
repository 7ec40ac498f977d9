// Step events of a Workbench run through the real program: events/s and the latency of each event from
// the scriptable App Server's line to the page's listener (both on the wall clock), beside the raw pipe
// throughput of the same lines read straight from the same server in the same run. Ratios are the result.
//   node bench/workbench/stream_events.mjs     (BENCH_ITEMS sets the number of items, default 2000)
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Session, repoRoot, waitFor } from '../../e2e/lib/driver.mjs';
import { quantile } from '../support/stats.mjs';

const ITEMS = Number(process.env.BENCH_ITEMS ?? 2000);
const triple = process.arch === 'arm64' ? 'aarch64-unknown-linux-musl' : 'x86_64-unknown-linux-musl';
const peer = join(repoRoot, 'tests', 'peers', 'fake_codex_app_server.mjs');

const work = mkdtempSync(join(tmpdir(), 'elvora-bench-workbench-'));
const state = join(work, 'state');
mkdirSync(state);
const flood = { flood_items: { count: ITEMS, clock: 'epoch' } };
const script = (on) => writeFileSync(join(state, 'script.json'), JSON.stringify({ on }));

// The raw pipe: the same server and lines, read by this process.
async function rawPipe() {
  writeFileSync(join(state, 'script.json'), JSON.stringify({ start: [flood, { exit: 0 }] }));
  const child = spawn('node', [peer], { env: { ...process.env, FAKE_CODEX_DIR: state }, stdio: ['pipe', 'pipe', 'inherit'] });
  let lines = 0;
  let first = 0;
  let last = 0;
  child.stdout.on('data', (chunk) => {
    const now = performance.now();
    if (!first) first = now;
    lines += String(chunk).split('\n').length - 1;
    last = now;
  });
  await new Promise((resolve) => child.once('exit', resolve));
  return { linesPerSecond: lines / ((last - first) / 1000) };
}

async function throughProgram() {
  const platform = join(work, 'resources', 'codex', triple);
  mkdirSync(join(platform, 'bin'), { recursive: true });
  mkdirSync(join(platform, 'codex-path'), { recursive: true });
  writeFileSync(join(platform, 'bin', 'codex'), `#!/bin/sh\nexec node "${peer}" "$@"\n`);
  chmodSync(join(platform, 'bin', 'codex'), 0o755);
  script({
    initialize: [{ reply: {} }],
    'account/read': [{ reply: { account: { type: 'chatgpt', email: 'bench@example.com' }, requiresOpenaiAuth: true } }],
    'thread/start': [{ reply: { thread: { id: 'thr' } } }],
    'turn/start': [
      { reply: { turn: { id: 't' } } },
      { notify: 'turn/started', params: { turn: { id: 't' } } },
      flood,
      { notify: 'turn/completed', params: { turn: { id: 't', status: 'completed' } } },
    ],
  });
  const repo = join(work, 'repo');
  mkdirSync(repo);
  const git = (...args) => execFileSync('git', args, { cwd: repo, env: { ...process.env, GIT_CONFIG_GLOBAL: '/dev/null' } });
  git('init', '-q');
  git('-c', 'user.name=B', '-c', 'user.email=b@example.com', 'commit', '-q', '--allow-empty', '-m', 'start');

  const session = await Session.start({ env: { ELVORA_RESOURCE_DIR: join(work, 'resources'), FAKE_CODEX_DIR: state } });
  try {
    await session.switchToLabel('main');
    await session.listen('workbench-message-stream');
    await session.execute(`
      window.__steps = [];
      document.addEventListener('elvora:event', (e) => {
        const message = JSON.parse(e.detail);
        if (message.event !== 'workbench-message-stream') return;
        const block = message.payload.payload?.block;
        if (block?.itemId && message.payload.eventType !== 'step_updated')
          window.__steps.push([block.itemId, performance.timeOrigin + performance.now()]);
      });`);
    const idea = await session.invoke('create_idea', { content: '{}', attachments: [], groupId: null });
    const workbench = await session.invoke('create_workbench', { ideaId: idea.value.id });
    await session.invoke('relink_workbench', { id: workbench.value.id, folderPath: repo });
    await session.invoke('get_workbench_codex_account_status');
    const sent = await session.invoke('send_workbench_message', { workbenchId: workbench.value.id, content: 'go' });
    if (!sent.ok) throw new Error(sent.error);
    await waitFor('every step event', async () => (await session.execute('return window.__steps.length;')) >= 2 * ITEMS, {
      timeoutMs: 300000,
      stepMs: 250,
    });
    const steps = await session.execute('return window.__steps;');
    const latencies = steps.map(([id, at]) => (at - Number(BigInt(id.split('-')[2]) / 1000n) / 1000) * 1000);
    const seconds = (steps.at(-1)[1] - steps[0][1]) / 1000;
    return { eventsPerSecond: steps.length / seconds, p50: quantile(latencies, 0.5), p99: quantile(latencies, 0.99) };
  } finally {
    await session.stop();
  }
}

try {
  const program = await throughProgram();
  const raw = await rawPipe();
  console.log(
    `workbench step events (${ITEMS} items, ${2 * ITEMS} events): ${program.eventsPerSecond.toFixed(0)} events/s, ` +
      `latency p50 ${program.p50.toFixed(0)} µs, p99 ${program.p99.toFixed(0)} µs; raw pipe ${raw.linesPerSecond.toFixed(0)} lines/s; ` +
      `ratio ${(program.eventsPerSecond / raw.linesPerSecond).toFixed(3)}`,
  );
} finally {
  rmSync(work, { recursive: true, force: true });
}
