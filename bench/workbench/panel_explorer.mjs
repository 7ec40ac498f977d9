// The Workbench panel opening a large repository: from the panel's mount to its explorer listing the
// folder, on a canvas of the real program, beside `workbench_list_files` alone through the page's bridge
// in the same run. Both are timed in the page. The ratio is the result. Then the same for a folder that
// holds FLAT_FILES files side by side, with the number of explorer rows in the page beside the number of
// files listed: the explorer draws the rows in view, not one per file.
//   node bench/workbench/panel_explorer.mjs   (BENCH_FILES sets the number of files, default 20000;
//                                               BENCH_FLAT_FILES those side by side, default 1000;
//                                               BENCH_ROUNDS the rounds, default 7)
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { waitFor } from '../../e2e/lib/driver.mjs';
import { canvasPage, startAtHome } from '../../e2e/lib/canvas.mjs';
import { inPanel, placeWorkbench } from '../../e2e/lib/workbench.mjs';
import { fmt, ratio, stats } from '../support/stats.mjs';
import { TIMED_COMMAND } from '../support/timed_command.mjs';

const FILES = Number(process.env.BENCH_FILES ?? 20000);
const FLAT_FILES = Number(process.env.BENCH_FLAT_FILES ?? 1000);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 7);
const work = mkdtempSync(join(tmpdir(), 'elvora-bench-panel-'));

// A repository of FILES files: 20 top folders of 10 folders each, files spread evenly below them.
function largeRepo() {
  const repo = join(work, 'repo');
  const perFolder = Math.ceil(FILES / 200);
  let written = 0;
  for (let a = 0; a < 20 && written < FILES; a++) {
    for (let b = 0; b < 10 && written < FILES; b++) {
      const folder = join(repo, `pkg${a}`, `mod${b}`);
      mkdirSync(folder, { recursive: true });
      for (let c = 0; c < perFolder && written < FILES; c++, written++) writeFileSync(join(folder, `file${c}.ts`), '');
    }
  }
  execFileSync('git', ['init', '-q'], { cwd: repo });
  return repo;
}

// A repository of FLAT_FILES files in its top folder, all of them rows of the explorer.
function flatRepo() {
  const repo = join(work, 'flat');
  mkdirSync(repo, { recursive: true });
  for (let i = 0; i < FLAT_FILES; i++) writeFileSync(join(repo, `file${String(i).padStart(5, '0')}.ts`), '');
  execFileSync('git', ['init', '-q'], { cwd: repo });
  return repo;
}

// Records, in the page, when the panel of `id` mounts and when its explorer first shows rows.
const WATCH = `
  const [panel, rows] = arguments;
  window.__panelTimes = {};
  const look = () => {
    const now = performance.now();
    if (window.__panelTimes.mount === undefined && document.querySelector(panel)) window.__panelTimes.mount = now;
    if (window.__panelTimes.listed === undefined && document.querySelector(rows)) {
      window.__panelTimes.listed = now;
      window.__panelWatch.disconnect();
    }
  };
  window.__panelWatch = new MutationObserver(look);
  window.__panelWatch.observe(document.body, { childList: true, subtree: true });`;

// Rounds of opening the canvas: the panel's mount to a listed explorer, `workbench_list_files` alone,
// and the explorer rows in the page once listed.
async function rounds(session, page, ideaId, id) {
  const panel = inPanel(id, '');
  const rows = inPanel(id, '.explorer .row');
  const mounted = [];
  const alone = [];
  let inPage = 0;
  for (let round = 0; round < ROUNDS; round++) {
    await session.execute(WATCH, [`${panel.trim()}`, rows]);
    await page.openCard(ideaId);
    const times = await waitFor('the listed explorer', async () => {
      const t = await session.execute('return window.__panelTimes;');
      return t.listed !== undefined && t.mount !== undefined ? t : null;
    }, { timeoutMs: 120000 });
    mounted.push(times.listed - times.mount);
    inPage = await session.execute('return document.querySelectorAll(arguments[0]).length;', [rows]);
    const answer = await session.executeAsync(TIMED_COMMAND, ['workbench_list_files', { workbenchId: id }]);
    if (!answer.ok) throw new Error('workbench_list_files failed');
    alone.push(answer.ms);
    await page.closeCanvas();
  }
  return { mounted: stats(mounted), alone: stats(alone), inPage };
}

async function link(session, id, folderPath) {
  const linked = await session.invoke('relink_workbench', { id, folderPath });
  if (!linked.ok) throw new Error(linked.error);
  const stored = await session.invoke('update_workbench_ui_state', { id, uiState: { ...linked.value.ui_state, sidebarView: 'explorer' } });
  if (!stored.ok) throw new Error(stored.error);
}

async function run() {
  const repo = largeRepo();
  const flat = flatRepo();
  const session = await startAtHome({ env: { XDG_DATA_HOME: join(work, 'data'), XDG_CONFIG_HOME: join(work, 'data', 'config') } });
  const page = canvasPage(() => session);
  try {
    const ideaId = await page.createCanvas('Large repository');
    const id = await placeWorkbench(session);
    await link(session, id, repo);
    await page.saved();
    await page.closeCanvas();
    const large = await rounds(session, page, ideaId, id);
    await page.openCard(ideaId);
    await link(session, id, flat);
    await page.closeCanvas();
    return { large, flat: await rounds(session, page, ideaId, id) };
  } finally {
    await session.stop();
  }
}

try {
  const { large, flat } = await run();
  console.log(
    `workbench panel mount to a listed explorer (${FILES} files, ${ROUNDS} rounds): ${fmt(large.mounted)}; ` +
      `workbench_list_files alone ${fmt(large.alone)}; ratio of medians ${ratio(large.mounted.p50, large.alone.p50)}`,
  );
  console.log(
    `workbench panel mount to a listed explorer (${FLAT_FILES} files in one folder, ${ROUNDS} rounds): ${fmt(flat.mounted)}; ` +
      `workbench_list_files alone ${fmt(flat.alone)}; ratio of medians ${ratio(flat.mounted.p50, flat.alone.p50)}; ` +
      `explorer rows in the page ${flat.inPage} for ${FLAT_FILES} listed files`,
  );
} finally {
  rmSync(work, { recursive: true, force: true });
}
