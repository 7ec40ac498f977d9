// Browser tiles against MiniBrowser on the same page: the time from asking for a tile to the page's
// beacon (sent after two animation frames of the painted page) beside MiniBrowser opening that page, and
// the memory (summed PSS of the program and its web processes) each extra tile adds beside what an extra
// MiniBrowser page adds. Both run in turn in one run; the ratios are the result.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';

import { Session, sleep, waitFor } from '../../e2e/lib/driver.mjs';
import { startBrowserSite } from '../../tests/peers/browser_site.mjs';
import { pssOfTree as pss } from '../support/processes.mjs';
import { median } from '../support/stats.mjs';

const TILES = Number(process.env.BENCH_TILES ?? 5);
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const SETTLE_MS = 3000;  // memory is read once the processes have stopped growing at start

const mib = (kib) => (kib / 1024).toFixed(1);

const beacons = (site) => site.requests('/beacon?painted').length;

async function ours(site) {
  const session = await Session.start();
  try {
    await session.waitForMaximizedMain();
    const [program] = session.programs;
    const times = [];
    let single = 0;
    for (let i = 0; i < TILES; ++i) {
      const before = beacons(site);
      const t0 = Date.now();
      const label = `bw-0000beef-${i.toString(16).padStart(8, "0")}`;
      const reply = await session.invoke('browser_create_webview', {
        label, url: `${site.origin}/first-paint?tile=${i}`, x: 20 + i * 30, y: 20 + i * 30, width: 600, height: 400, allowLocal: true,
      });
      if (!reply.ok) throw new Error(`browser_create_webview: ${reply.error}`);
      await waitFor(`the beacon of tile ${i}`, () => beacons(site) > before, { stepMs: 5 });
      times.push(site.log.filter((e) => e.path.startsWith('/beacon?painted')).at(-1).at - t0);
      if (i === 0) {
        await sleep(SETTLE_MS);
        single = pss(program);
      }
    }
    await sleep(SETTLE_MS);
    return { first: median(times), perExtra: (pss(program) - single) / (TILES - 1) };
  } finally {
    await session.stop();
  }
}

// MiniBrowser opened on `pages` copies of the page, one tab each; answers the time to the first beacon
// and the PSS. A page's query names the run, so that the site's log tells runs apart.
async function minibrowser(site, pages) {
  const before = beacons(site);
  const t0 = Date.now();
  const urls = Array.from({ length: pages }, (_, i) => `${site.origin}/first-paint?run=${t0}&page=${i}`);
  const child = spawn(MINIBROWSER, urls, { stdio: 'ignore', env: { ...process.env, NO_AT_BRIDGE: '1' } });
  try {
    await waitFor('MiniBrowser\'s first beacon', () => beacons(site) > before, { stepMs: 5 });
    const first = site.log.filter((e) => e.path.startsWith('/beacon?painted'))[before].at - t0;
    // Its other pages are tabs behind the first: they load but do not paint.
    await waitFor('every MiniBrowser page', () => urls.every((u) => site.requests(u.slice(site.origin.length)).length > 0));
    await sleep(SETTLE_MS);
    return { first, pss: pss(child.pid) };
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)));
  }
}

const site = await startBrowserSite();
try {
  const tiles = await ours(site);
  console.log(`browser tiles: creation to first paint ${tiles.first.toFixed(0)} ms (median of ${TILES}); ` +
    `${mib(tiles.perExtra)} MiB per extra tile`);
  if (!existsSync(MINIBROWSER)) {
    console.log('browser tiles: MiniBrowser not found (webkit2gtk-4.1 MiniBrowser), nothing to compare with');
  } else {
    const firsts = [];
    for (let i = 0; i < TILES; ++i) firsts.push((await minibrowser(site, 1)).first);
    const one = await minibrowser(site, 1);
    const many = await minibrowser(site, TILES);
    const perPage = (many.pss - one.pss) / (TILES - 1);
    console.log(`MiniBrowser: opening to first paint ${median(firsts).toFixed(0)} ms; ${mib(perPage)} MiB per extra page`);
    console.log(`ratios (ours / MiniBrowser): first paint ${(tiles.first / median(firsts)).toFixed(2)}, ` +
      `memory per extra page ${(tiles.perExtra / perPage).toFixed(2)}`);
  }
} finally {
  await site.close();
}
