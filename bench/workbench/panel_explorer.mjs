// The Workbench panel opening a large repository: from the panel's mount to its explorer listing the
// folder, on a canvas of the real program, beside `workbench_list_files` alone through the page's bridge
// in the same run. Both are timed in the page. The ratio is the result.
//   node bench/workbench/panel_explorer.mjs   (BENCH_FILES sets the number of files, default 20000;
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

async function run() {
  const repo = largeRepo();
  const session = await startAtHome({ env: { XDG_DATA_HOME: join(work, 'data'), XDG_CONFIG_HOME: join(work, 'data', 'config') } });
  const page = canvasPage(() => session);
  try {
    const ideaId = await page.createCanvas('Large repository');
    const id = await placeWorkbench(session);
    const linked = await session.invoke('relink_workbench', { id, folderPath: repo });
    if (!linked.ok) throw new Error(linked.error);
    const stored = await session.invoke('update_workbench_ui_state', { id, uiState: { ...linked.value.ui_state, sidebarView: 'explorer' } });
    if (!stored.ok) throw new Error(stored.error);
    await page.saved();
    await page.closeCanvas();

    const panel = inPanel(id, '');
    const rows = inPanel(id, '.explorer .row');
    const mounted = [];
    const alone = [];
    for (let round = 0; round < ROUNDS; round++) {
      await session.execute(WATCH, [`${panel.trim()}`, rows]);
      await page.openCard(ideaId);
      const times = await waitFor('the listed explorer', async () => {
        const t = await session.execute('return window.__panelTimes;');
        return t.listed !== undefined && t.mount !== undefined ? t : null;
      }, { timeoutMs: 120000 });
      mounted.push(times.listed - times.mount);
      const answer = await session.executeAsync(TIMED_COMMAND, ['workbench_list_files', { workbenchId: id }]);
      if (!answer.ok) throw new Error('workbench_list_files failed');
      alone.push(answer.ms);
      await page.closeCanvas();
    }
    return { mounted: stats(mounted), alone: stats(alone) };
  } finally {
    await session.stop();
  }
}

try {
  const { mounted, alone } = await run();
  console.log(
    `workbench panel mount to a listed explorer (${FILES} files, ${ROUNDS} rounds): ${fmt(mounted)}; ` +
      `workbench_list_files alone ${fmt(alone)}; ratio of medians ${ratio(mounted.p50, alone.p50)}`,
  );
} finally {
  rmSync(work, { recursive: true, force: true });
}
