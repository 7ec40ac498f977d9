// Runs every journey file under tests/ (or those named on the command line), several at once, each on
// an X display and a session bus of its own: a journey's program owns its bus name and its windows
// alone. Each file's output is printed whole when it ends; the run ends with one line of totals.
//   node run.mjs [tests/file.test.mjs ...]      ELVORA_E2E_JOBS=N sets how many run at once.
// A file that fails runs once more on its own; the totals name it flaky when it then passes.
import { spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join, relative, resolve } from 'node:path';

const here = import.meta.dirname;
const files = process.argv.slice(2).length
  ? process.argv.slice(2).map((file) => resolve(file))
  : readdirSync(join(here, 'tests'))
      .filter((name) => name.endsWith('.test.mjs'))
      .sort()
      .map((name) => join(here, 'tests', name));
const jobs = Math.max(1, Number(process.env.ELVORA_E2E_JOBS) || Math.min(4, availableParallelism()));
// A file that cannot finish fails instead of outlasting the run.
const FILE_TIMEOUT_MS = Number(process.env.ELVORA_E2E_FILE_TIMEOUT_MS ?? 900000);
// ELVORA_E2E_RETRIES=0: a failed file is not run again.
const RETRY = process.env.ELVORA_E2E_RETRIES !== '0';

// What is running now, so that a stopped run ends it (its displays and the files' process groups).
const running = { servers: new Set(), groups: new Set() };
for (const name of ['SIGINT', 'SIGTERM']) {
  process.once(name, () => {
    for (const pid of running.groups) killGroup(pid);
    for (const server of running.servers) server.kill('SIGKILL');
    process.exit(1);
  });
}

function killGroup(pid) {
  try {
    process.kill(-pid, 'SIGKILL');
  } catch {}
}

// Starts Xvfb on a display number it picks itself (no race between parallel starts) and answers it.
function startDisplay() {
  return new Promise((ok, fail) => {
    // Keys do not repeat: on a loaded machine the release of a typed key can come late enough for the
    // server to repeat it.
    const args = ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-ardelay', '60000', '-arinterval', '60000'];
    const server = spawn('Xvfb', args, {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let number = '';
    let errors = '';
    server.stderr.on('data', (d) => (errors += d));
    server.stdio[3].on('data', (d) => {
      number += d;
      if (number.includes('\n')) ok({ server, display: `:${number.trim()}` });
    });
    server.once('exit', (code) => fail(new Error(`Xvfb ended with ${code} before it named its display: ${errors}`)));
    server.once('error', fail);
  });
}

function stopDisplay(server) {
  if (server.exitCode !== null || server.signalCode !== null) return Promise.resolve();
  const exited = new Promise((ok) => server.once('exit', ok));
  server.kill('SIGTERM');
  const force = setTimeout(() => server.kill('SIGKILL'), 5000);
  return exited.finally(() => clearTimeout(force));
}

async function runFile(file) {
  const started = Date.now();
  let output = '';
  let code;
  let server;
  try {
    const display = await startDisplay();
    server = display.server;
    running.servers.add(server);
    code = await new Promise((ok) => {
      const child = spawn(
        'dbus-run-session',
        ['--', process.execPath, '--test', '--test-reporter=spec', '--test-concurrency=1', '--test-timeout=600000', file],
        { cwd: here, env: { ...process.env, DISPLAY: display.display, NO_AT_BRIDGE: '1' }, stdio: ['ignore', 'pipe', 'pipe'], detached: true },
      );
      running.groups.add(child.pid);
      child.stdout.on('data', (d) => (output += d));
      child.stderr.on('data', (d) => (output += d));
      const timer = setTimeout(() => {
        output += `\n[e2e] ${file} did not finish in ${FILE_TIMEOUT_MS} ms\n`;
        // The file's own process group: its bus, its node and whatever they started.
        killGroup(child.pid);
      }, FILE_TIMEOUT_MS);
      child.once('exit', (exitCode, signal) => {
        clearTimeout(timer);
        running.groups.delete(child.pid);
        ok(exitCode ?? (signal ? 1 : 0));
      });
    });
  } catch (error) {
    output += `[e2e] ${error.message}\n`;
    code = 1;
  } finally {
    if (server) {
      await stopDisplay(server);
      running.servers.delete(server);
    }
  }
  const count = (key) => Number(output.match(new RegExp(`^ℹ ${key} (\\d+)$`, 'm'))?.[1] ?? 0);
  return { file, code, output, seconds: (Date.now() - started) / 1000, passed: count('pass'), failed: count('fail') };
}

const queue = [...files];
const results = [];
async function worker() {
  for (let next = queue.shift(); next; next = queue.shift()) {
    const result = await runFile(next);
    results.push(result);
    report(result);
  }
}

function report(result, note = '') {
  const name = relative(here, result.file);
  process.stdout.write(`\n== ${name}${note} (${result.seconds.toFixed(0)} s, exit ${result.code})\n${result.output}`);
}

await Promise.all(Array.from({ length: Math.min(jobs, files.length) }, worker));

// A file that failed runs once more, alone: a journey that fails only beside others is reported as
// flaky with both outputs, one that fails again fails the run.
const flaky = [];
for (const [index, first] of results.entries()) {
  if (first.code === 0 || !RETRY) continue;
  const again = await runFile(first.file);
  report(again, ' again, alone');
  if (again.code === 0) flaky.push(first);
  results[index] = again;
}

const failedFiles = results.filter((r) => r.code !== 0);
const passed = results.reduce((n, r) => n + r.passed, 0);
// A file that failed without a failing test (a crash, a timeout) still counts as one failure.
const failed = results.reduce((n, r) => n + (r.failed || (r.code !== 0 ? 1 : 0)), 0);
console.log(`\n[e2e] ${results.length} files, ${jobs} at a time`);
for (const r of flaky) console.log(`[e2e] flaky: ${relative(here, r.file)} failed ${r.failed || 1}, then passed on its own`);
for (const r of failedFiles) console.log(`[e2e] failed: ${relative(here, r.file)}`);
console.log(`journeys: ${passed} passed, ${failed} failed${flaky.length ? `, flaky files: ${flaky.length}` : ''}`);
process.exit(failedFiles.length || files.length === 0 ? 1 : 0);
