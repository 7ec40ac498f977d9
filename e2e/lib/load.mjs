// A loaded machine for journeys whose input must hold under load: the program (and the web processes it
// starts later, which inherit it) pinned to two cores, with busy loops on the same two cores.
import { execFileSync, spawn } from 'node:child_process';
import { availableParallelism } from 'node:os';

import { processTree } from './processes.mjs';

// Two neighbouring cores, picked by the test process's id so that journeys run side by side load
// different ones. ELVORA_E2E_LOAD_CORES="a,b" names them.
function pickCores() {
  if (process.env.ELVORA_E2E_LOAD_CORES) return process.env.ELVORA_E2E_LOAD_CORES;
  const count = availableParallelism();
  if (count < 2) return '0';
  const first = process.pid % (count - 1);
  return `${first},${first + 1}`;
}

// Pins the session's programs and their processes to two cores and starts `loops` busy loops there
// (ELVORA_E2E_LOAD_LOOPS overrides). Answers { cores, stop() }.
export function loadProgramCores(session, { loops = Number(process.env.ELVORA_E2E_LOAD_LOOPS ?? 4) } = {}) {
  const cores = pickCores();
  session.trackPrograms();
  for (const program of session.programs) {
    for (const pid of processTree(program)) {
      try {
        execFileSync('taskset', ['-a', '-p', '-c', cores, String(pid)], { stdio: 'ignore' });
      } catch {}  // ended meanwhile
    }
  }
  const children = Array.from({ length: loops }, () =>
    spawn('taskset', ['-c', cores, 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' }),
  );
  const stopAll = () => {
    for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  };
  process.once('exit', stopAll);
  return {
    cores,
    stop() {
      stopAll();
      process.removeListener('exit', stopAll);
    },
  };
}
