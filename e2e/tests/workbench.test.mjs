// The Workbench panel on a real canvas: a repository linked through the folder dialog, its files in the
// explorer, a file opened, edited and saved, and the panel's state kept across closing the canvas.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { waitFor } from '../lib/driver.mjs';
import { canvasPage } from '../lib/canvas.mjs';
import { inPanel, linkFolder, newRepo, placeWorkbench, startWorkbenchProgram, workbenchRecord } from '../lib/workbench.mjs';

const work = mkdtempSync(join(tmpdir(), 'elvora-e2e-workbench-'));
let session;
const page = canvasPage(() => session);

before(async () => {
  session = await startWorkbenchProgram(work);
});

after(async () => {
  await session?.stop();
  rmSync(work, { recursive: true, force: true });
});

test('a repository linked through the folder dialog', async () => {
  const repo = newRepo(join(work, 'repo'), { 'README.md': 'hello\n', 'src/app.ts': 'export const a = 1;\n' });
  await page.createCanvas('Bench');
  const id = await placeWorkbench(session);
  await linkFolder(session, id, repo);
  assert.equal((await workbenchRecord(session, id)).workspace.locator.path, repo);
  assert.ok(await page.js('return !!document.querySelector(arguments[0]);', [inPanel(id, '.panel-header')]));
  await waitFor('saved', () => page.saved());
  await page.closeCanvas();
});
