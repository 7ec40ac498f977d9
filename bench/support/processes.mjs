// What the benchmark scripts read about a program's processes: its tree, their memory and CPU time.
import { readFileSync } from 'node:fs';

import { processTree } from '../../e2e/lib/processes.mjs';

/**
 * Summed proportional set size of the tree, in KiB: all of it, or only the `fields` of smaps_rollup named
 * (Pss_Anon and Pss_Shmem leave out the file pages, whose share moves with what else maps the libraries).
 */
export function pssOfTree(root, fields = ['Pss']) {
  let total = 0;
  for (const pid of processTree(root)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      for (const field of fields) total += Number(rollup.match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'))[1]);
    } catch {}
  }
  return total;
}

/** Summed user and system CPU time of the tree's processes, in clock ticks (100 a second). */
export function cpuTicksOfTree(root) {
  let total = 0;
  for (const pid of processTree(root)) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      total += Number(fields[11]) + Number(fields[12]);
    } catch {}
  }
  return total;
}

/**
 * Kills the spawned `child` and every descendant of it, and resolves once all of them are gone: a web
 * process outliving its program would still be writing into folders the caller is about to remove.
 */
export async function endTree(child) {
  const pids = processTree(child.pid);
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}  // ended meanwhile
  }
  await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)));
  const alive = (pid) => {
    try {
      return !/\) Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
    } catch {
      return false;
    }
  };
  for (let i = 0; i < 200 && pids.some(alive); i++) await new Promise((r) => setTimeout(r, 25));
}
