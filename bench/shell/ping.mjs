// The round trip of `ping` through the page's bridge against a bare WebKit script-message round trip
// (bench/shell/bare_round_trip.cpp), each timed natively as the gaps between consecutive requests: the
// program writes one line per ping to standard output, the bare program stamps each message. Both run
// in turn in one run, so they share the machine's load; the ratio is the result.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import { Session, repoRoot, sleep } from '../../e2e/lib/driver.mjs';
import { pageScript } from '../support/page_script.mjs';
import { median, quantile } from '../support/stats.mjs';

const PINGS = Number(process.env.BENCH_PINGS ?? 10000);
const bare = process.env.BARE_ROUND_TRIP ?? join(repoRoot, 'build', 'bench', 'bench', 'shell', 'bare_round_trip');


async function ours() {
  const session = await Session.start();
  const arrivals = [];
  session.driver.stdout.on('data', (chunk) => {
    const now = process.hrtime.bigint();
    for (const _ of String(chunk).matchAll(/\[Ping\] ping command called!/g)) arrivals.push(now);
  });
  try {
    await session.switchToLabel('main');
    await session.executeAsync(pageScript(import.meta.url, 'ping_loop.js'), [PINGS]);
    await sleep(200);
  } finally {
    await session.stop();
  }
  const gaps = [];
  for (let i = 1; i < arrivals.length; i++) gaps.push(Number(arrivals[i] - arrivals[i - 1]) / 1e3);
  return { median: median(gaps), p99: quantile(gaps, 0.99) };
}

function theirs() {
  const [m, p99] = execFileSync(bare, [String(PINGS)], { encoding: 'utf8' }).trim().split(' ').map(Number);
  return { median: m, p99 };
}

const mine = await ours();
const line = `ping round trip (${PINGS} sequential calls): median ${mine.median.toFixed(0)} µs, p99 ${mine.p99.toFixed(0)} µs`;
if (!existsSync(bare)) {
  console.log(`${line} (no ${bare}: build the benchmarks first)`);
} else {
  const base = theirs();
  console.log(`${line}; bare WebKit script message: median ${base.median.toFixed(0)} µs, p99 ${base.p99.toFixed(0)} µs; ` +
    `ratio ${(mine.median / base.median).toFixed(2)} (median), ${(mine.p99 / base.p99).toFixed(2)} (p99)`);
}
