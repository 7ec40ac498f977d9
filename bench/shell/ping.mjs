// The round trip of `ping` through the page's bridge against a bare WebKit script-message round trip
// (bench/shell/bare_round_trip.cpp), each timed as the gaps between consecutive requests: the program
// writes one line per ping to standard output, stamped as it arrives by bench/shell/line_stamps.cpp, and
// the bare program stamps each message. Both round trips are bound by thread wake-ups, whose cost on a
// shared machine changes from one second to the next (a bare program's median moves by a third or more
// from one start to the next), so the two run in alternating rounds (`BENCH_ROUNDS`, a new bare program
// each, the order swapped every round) and the result is the ratio of the pooled figures, beside the
// spread of the rounds' own ratios.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Session, repoRoot, sleep } from '../../e2e/lib/driver.mjs';
import { pageScript } from '../support/page_script.mjs';
import { median, quantile, ratio } from '../support/stats.mjs';

const PINGS = Number(process.env.BENCH_PINGS ?? 10000);
const ROUNDS = Math.max(1, Number(process.env.BENCH_ROUNDS ?? 10));
const PER_ROUND = Math.max(2, Math.ceil(PINGS / ROUNDS));
const WARM_UP = 300;  // uncounted round trips first, on both sides: the program runs long, its page's code is compiled by then
const bare = process.env.BARE_ROUND_TRIP ?? join(repoRoot, 'build', 'bench', 'bench', 'shell', 'bare_round_trip');
const lineStamps = join(repoRoot, 'build', 'bench', 'bench', 'shell', 'line_stamps');

const figures = (gaps) => ({ median: median(gaps), p99: quantile(gaps, 0.99) });
const µs = (value) => `${value.toFixed(0)} µs`;

// One round of the program's pings in the open `session`; answers the gaps between their lines (µs).
async function oursRound(session, takeStamps, pings = PER_ROUND) {
  takeStamps();  // none from before
  await session.executeAsync(pageScript(import.meta.url, 'ping_loop.js'), [pings]);
  await sleep(200);  // the last lines
  const lines = takeStamps();
  const gaps = [];
  for (let i = 1; i < lines.length; i++) gaps.push(Number(lines[i] - lines[i - 1]) / 1e3);
  return gaps;
}

function bareRound() {
  const [, line] = execFileSync(bare, [String(PER_ROUND), '--gaps', `--warm-up=${WARM_UP}`], { encoding: 'utf8' }).split('\n');
  return line.trim().split(' ').map(Number);
}

// The program's log goes through line_stamps, which stamps each line as it reads it into a file read
// after each round: read here, between the driver's answers, a line waits its turn now and then, which
// stretches one gap and shortens the next. Without it, the lines are stamped here.
// `takeStamps` answers the stamps (ns) of the ping lines since it was last called.
const pingLines = (text) => [...text.matchAll(/\[Ping\] ping command called!/g)].length;
let session, takeStamps, stamper = null, work = null;
if (existsSync(lineStamps)) {
  work = mkdtempSync(join(tmpdir(), 'elvora-bench-'));
  const file = join(work, 'log');
  stamper = spawn(lineStamps, [file], { stdio: ['pipe', 'ignore', 'inherit'] });
  session = await Session.start({ stdout: stamper.stdin });
  let read = 0;
  takeStamps = () => {
    const text = readFileSync(file, 'utf8');
    const end = text.lastIndexOf('\n') + 1;
    const taken = [];
    for (const line of text.slice(read, end).split('\n')) {
      const space = line.indexOf(' ');
      for (let i = pingLines(line.slice(space + 1)); i > 0; i--) taken.push(BigInt(line.slice(0, space)));
    }
    read = end;
    return taken;
  };
} else {
  session = await Session.start();
  const pending = [];
  session.driver.stdout.on('data', (chunk) => {
    const now = process.hrtime.bigint();
    for (let i = pingLines(String(chunk)); i > 0; i--) pending.push(now);
  });
  takeStamps = () => pending.splice(0);
}
const mine = [];
const base = [];
const rounds = [];
try {
  await session.switchToLabel('main');
  await oursRound(session, takeStamps, WARM_UP);
  for (let round = 0; round < ROUNDS; round++) {
    if (!existsSync(bare)) {
      mine.push(...(await oursRound(session, takeStamps)));
      continue;
    }
    let ours, theirs;
    if (round % 2 === 0) {
      ours = await oursRound(session, takeStamps);
      theirs = bareRound();
    } else {
      theirs = bareRound();
      ours = await oursRound(session, takeStamps);
    }
    mine.push(...ours);
    base.push(...theirs);
    const [a, b] = [figures(ours), figures(theirs)];
    rounds.push({ median: a.median / b.median, p99: a.p99 / b.p99 });
    console.log(`  round ${round + 1}: ours median ${µs(a.median)}, p99 ${µs(a.p99)}; bare median ${µs(b.median)}, ` +
      `p99 ${µs(b.p99)}; ratio ${ratio(a.median, b.median)} (median), ${ratio(a.p99, b.p99)} (p99)`);
  }
} finally {
  await session.stop();
  stamper?.stdin.end();
  if (work) rmSync(work, { recursive: true, force: true });
}

const ours = figures(mine);
const line = `ping round trip (${ROUNDS} rounds of ${PER_ROUND} sequential calls): median ${µs(ours.median)}, p99 ${µs(ours.p99)}`;
if (!existsSync(bare)) {
  console.log(`${line} (no ${bare}: build the benchmarks first)`);
} else {
  const theirs = figures(base);
  const spread = (key) => `${Math.min(...rounds.map((r) => r[key])).toFixed(2)}–${Math.max(...rounds.map((r) => r[key])).toFixed(2)}`;
  console.log(`${line}; bare WebKit script message: median ${µs(theirs.median)}, p99 ${µs(theirs.p99)}; ` +
    `ratio ${ratio(ours.median, theirs.median)} (median), ${ratio(ours.p99, theirs.p99)} (p99); ` +
    `rounds' ratios ${spread('median')} (median), ${spread('p99')} (p99)`);
}
