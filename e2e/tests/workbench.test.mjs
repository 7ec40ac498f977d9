// The Workbench panel on a real canvas: a repository linked through the folder dialog, its files in the
// explorer, a file opened, edited with real keys and saved, and the panel's state kept across closing
// and opening the canvas.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { removeFolder, sleep, waitFor, windowInput, xdotool } from '../lib/driver.mjs';
import { canvasPage } from '../lib/canvas.mjs';
import {
  chooseFolder,
  inPanel,
  workbenchElement,
  linkFolder,
  newRepo,
  placeWorkbench,
  recordedEvents,
  recordEvents,
  showSidebar,
  selectWorkbench,
  startWorkbenchProgram,
  workbenchRecord,
} from '../lib/workbench.mjs';

const work = mkdtempSync(join(tmpdir(), 'elvora-e2e-workbench-'));
let session;
const page = canvasPage(() => session);
const pointer = windowInput();
const js = (script, args = []) => session.execute(script, args);
const click = async (css) => session.click(await session.waitForElement(css));
const zoom = () => js(`return getComputedStyle(document.querySelector('.canvas-surface')).getPropertyValue('--canvas-zoom');`);
const explorerRows = (id) => js(`return [...document.querySelectorAll(arguments[0])].map((r) => r.dataset.path);`, [inPanel(id, '.explorer .row')]);
const tabs = (id) =>
  js(`return [...document.querySelectorAll(arguments[0])].map((t) => [t.dataset.path, t.classList.contains('active')]);`, [inPanel(id, '.tab')]);
// The editor's lines, as its text.
const editorText = (id) => js(`return [...document.querySelectorAll(arguments[0])].map((l) => l.textContent).join('\\n');`, [inPanel(id, '.cm-line')]);
const question = () => js('return document.querySelector("#confirm-dialog-title")?.textContent ?? null;');

// A new canvas with a Workbench on a new repository, README.md open in its editor with an unsaved edit.
async function workbenchWithDraft(name) {
  const repo = newRepo(join(work, `repo-${name.toLowerCase()}`), { 'README.md': 'hello\n' });
  await page.createCanvas(name);
  const id = await placeWorkbench(session);
  await linkFolder(session, id, repo);
  await showSidebar(session, id, 'explorer');
  await click(`${inPanel(id, '.explorer .row')}[data-path="README.md"]`);
  await waitFor('the file in the editor', async () => (await editorText(id)) === 'hello\n');
  await session.request('POST', `/element/${await session.waitForElement(inPanel(id, '.cm-content'))}/value`, { text: 'draft ' });
  await session.waitForElement(inPanel(id, '.tab.active .dirty'));
  return { id, repo };
}

before(async () => {
  session = await startWorkbenchProgram(work);
});

after(async () => {
  await session?.stop();
  removeFolder(work);
});

test('the explorer lists the repository, a file is edited and saved with Ctrl+S, and the tabs come back', async (t) => {
  t.after(() => page.closeLeftover());
  const repo = newRepo(join(work, 'repo'), { 'README.md': 'hello\n', 'src/app.ts': 'export const a = 1;\n', 'Build/keep.txt': 'k\n' });
  // Folders the explorer leaves out, at the top and deeper down.
  for (const skipped of ['node_modules/pkg', 'dist', 'src/node_modules', 'src/.svelte-kit']) mkdirSync(join(repo, skipped), { recursive: true });
  writeFileSync(join(repo, 'node_modules', 'pkg', 'index.js'), 'x\n');
  writeFileSync(join(repo, 'dist', 'out.js'), 'x\n');

  const ideaId = await page.createCanvas('Bench');
  const id = await placeWorkbench(session);
  await linkFolder(session, id, repo);
  await recordEvents(session, 'workbench-file-updated');
  await showSidebar(session, id, 'explorer');
  await waitFor('the listed folder', async () => (await explorerRows(id)).length > 0);
  assert.deepEqual(await explorerRows(id), ['Build', 'src', 'README.md']);
  await click(`${inPanel(id, '.explorer .row')}[data-path="src"]`);
  await waitFor('the src folder open', async () => (await explorerRows(id)).includes('src/app.ts'));
  assert.deepEqual(await explorerRows(id), ['Build', 'src', 'src/app.ts', 'README.md']);
  await click(`${inPanel(id, '.explorer .row')}[data-path="README.md"]`);
  await click(`${inPanel(id, '.explorer .row')}[data-path="src/app.ts"]`);
  await waitFor('the file in the editor', async () => (await editorText(id)) === 'export const a = 1;\n');
  assert.deepEqual(await tabs(id), [['README.md', false], ['src/app.ts', true]]);

  // Real keys: the canvas's own shortcuts ("-" zooms out) and undo never see what is typed in the editor.
  const zoomBefore = await zoom();
  const undoBefore = await page.undoLength();
  pointer.focusWindow();
  await pointer.clickAt(await page.clientPoint(inPanel(id, '.cm-line'), 0.9, 0.5));
  pointer.key('End');
  xdotool('type', '--delay', 30, ' - 2;');
  await waitFor('the edit', async () => (await editorText(id)) === 'export const a = 1; - 2;\n');
  await session.waitForElement(inPanel(id, '.tab.active .dirty'));
  pointer.key('ctrl+s');
  await waitFor('the file on disk', () => readFileSync(join(repo, 'src', 'app.ts'), 'utf8') === 'export const a = 1; - 2;\n');
  await waitFor('the save event', async () =>
    (await recordedEvents(session, 'workbench-file-updated')).some((e) => e.workbenchId === id && e.relativePath === 'src/app.ts' && e.source === 'manual-save'),
  );
  await waitFor('the dirty mark gone', async () => !(await js('return !!document.querySelector(arguments[0]);', [inPanel(id, '.tab.active .dirty')])));
  assert.equal(await zoom(), zoomBefore, 'the canvas zoom is unchanged');
  assert.equal(await page.undoLength(), undoBefore, 'typing in the editor adds no canvas undo step');

  // The tabs, the active file and the sidebar are stored and come back with the canvas.
  await waitFor('the state stored', async () => {
    const ui = (await workbenchRecord(session, id)).ui_state;
    return ui.activePath === 'src/app.ts' && ui.openTabs.join() === 'README.md,src/app.ts' && ui.sidebarView === 'explorer';
  });
  await page.saved();
  await page.closeCanvas();
  await page.openCard(ideaId);
  await waitFor('the tabs back', async () => JSON.stringify(await tabs(id)) === JSON.stringify([['README.md', false], ['src/app.ts', true]]));
  await waitFor('the saved text in the editor', async () => (await editorText(id)) === 'export const a = 1; - 2;\n');
  assert.equal(await js('return document.querySelector(arguments[0]).getAttribute("aria-selected");', [inPanel(id, '.sidebar-explorer')]), 'true');

  // Closing a tab with unsaved edits asks first: Cancel keeps the tab and its edits, Discard closes it and
  // leaves the file on disk as it was saved.
  pointer.focusWindow();
  await pointer.clickAt(await page.clientPoint(inPanel(id, '.cm-line'), 0.9, 0.5));
  pointer.key('End');
  xdotool('type', '--delay', 30, ' // draft');
  await waitFor('the unsaved edit', async () => (await editorText(id)) === 'export const a = 1; - 2; // draft\n');
  const closeTab = `${inPanel(id, '.tab')}[data-path="src/app.ts"] .tab-close`;
  await click(closeTab);
  await click('.card[role="alertdialog"] .cancel');
  await waitFor('the question gone', () => js('return !document.querySelector(".card[role=alertdialog]");'));
  assert.deepEqual(await tabs(id), [['README.md', false], ['src/app.ts', true]]);
  assert.equal(await editorText(id), 'export const a = 1; - 2; // draft\n');
  await session.waitForElement(inPanel(id, '.tab.active .dirty'));

  // Closing the canvas or linking another folder asks the same; Cancel keeps the canvas, the folder, the
  // tabs and the edits.
  const keptAfterCancel = async (what) => {
    await waitFor(`the question of ${what}`, async () => (await question()) === 'Discard unsaved changes?');
    await click('.card[role="alertdialog"] .cancel');
    await waitFor('the question gone', async () => (await question()) === null);
    assert.ok(await js('return !!document.querySelector(".canvas-overlay");'), `the canvas stays open after ${what}`);
    assert.equal(await js('return document.querySelector(arguments[0]).textContent;', [inPanel(id, '.folder-name')]), 'repo');
    assert.deepEqual(await tabs(id), [['README.md', false], ['src/app.ts', true]]);
    assert.equal(await editorText(id), 'export const a = 1; - 2; // draft\n');
  };
  await click('.space-header .close-btn');
  await keptAfterCancel('closing the canvas');
  await chooseFolder(session, id, newRepo(join(work, 'other')));
  await keptAfterCancel('linking another folder');

  await click(closeTab);
  await click('.card[role="alertdialog"] .confirm');
  await waitFor('the tab closed', async () => JSON.stringify(await tabs(id)) === JSON.stringify([['README.md', true]]));
  assert.equal(readFileSync(join(repo, 'src', 'app.ts'), 'utf8'), 'export const a = 1; - 2;\n', 'the file on disk is unchanged');
  await page.closeCanvas();
});

test('the model, effort, access mode and sidebar size are kept after reopening, and a canvas undo keeps the draft', async (t) => {
  t.after(() => page.closeLeftover());
  const repo = newRepo(join(work, 'repo-2'));
  const ideaId = await page.createCanvas('Options');
  const id = await placeWorkbench(session);
  await linkFolder(session, id, repo);
  const choose = async (css, value) => {
    await click(`${inPanel(id, css)} .picker-button`);
    const choice = `${inPanel(id, css)} .picker-choice[data-choice="${value}"]`;
    await session.waitForElement(choice);
    await js('document.querySelector(arguments[0]).scrollIntoView({ block: "nearest" });', [choice]);
    await click(choice);
  };
  await choose('.model', 'gpt-5.4');
  await choose('.effort', 'high');
  await choose('.access-mode', 'open');
  await waitFor('the choices stored', async () => {
    const ui = (await workbenchRecord(session, id)).ui_state;
    return ui.selectedModel === 'gpt-5.4' && ui.reasoningEffort === 'high' && ui.accessMode === 'open';
  });

  // A canvas change (the element's colour) undone with the canvas's undo leaves the panel as it was.
  await session.type(await session.waitForElement(inPanel(id, '.draft')), 'half a thought');
  const panelBefore = await js('return document.querySelector(arguments[0]).dataset.mark = "kept";', [`${workbenchElement(id)} .workbench-panel`]);
  await selectWorkbench(session, id);
  await click('.structure-settings-panel .swatch:not(.active)');
  await waitFor('the colour step', async () => (await page.undoLength()) > 0);
  const undoBefore = await page.undoLength();
  await click('.footer-undo-redo button');
  await waitFor('the undo', async () => (await page.undoLength()) < undoBefore);
  assert.equal(await js('return document.querySelector(arguments[0])?.dataset.mark ?? null;', [`${workbenchElement(id)} .workbench-panel`]), panelBefore, 'the same panel');
  assert.equal(await js('return document.querySelector(arguments[0]).value;', [inPanel(id, '.draft')]), 'half a thought');

  // The sidebar's splitter drags as far as the pointer moves, in the zoomed panel's own pixels, and the
  // size is stored.
  const scale = await js('const e = document.querySelector(arguments[0]); return e.getBoundingClientRect().width / e.offsetWidth;', [workbenchElement(id)]);
  const splitter = await page.clientPoint(inPanel(id, '.splitter[aria-label="Resize the sidebar"]'));
  await pointer.drag(splitter, [[20, 0], [40, 0], [60, 0]]);
  await waitFor('the sidebar size stored', async () => {
    const size = (await workbenchRecord(session, id)).ui_state.panelSizes.sidebar;
    return Math.abs(size - (280 + 60 / scale)) <= 2;
  });
  const sidebarWidth = await js('return document.querySelector(arguments[0]).offsetWidth;', [inPanel(id, '.sidebar-region')]);

  // At 60 % zoom the panel fills its element and no more: the composer's Send sits inside it and on screen.
  pointer.focusWindow();
  await pointer.clickAt(await page.clientPoint('.zoom-controls .zoom-pill'));
  pointer.key('ctrl+a');
  xdotool('type', '--delay', 30, '60');
  pointer.key('Return');
  await waitFor('60 % zoom', () => js('return document.querySelector(".zoom-pill").textContent === "60";'));
  await sleep(300);
  const fits = await js(
    `const e = document.querySelector(arguments[0]).getBoundingClientRect();
     const s = document.querySelector(arguments[1]).getBoundingClientRect();
     const v = document.querySelector('.canvas-viewport, .canvas-overlay').getBoundingClientRect();
     const p = document.querySelector(arguments[2]).getBoundingClientRect();
     return Math.abs(p.height - e.height) < 4 && s.bottom <= e.bottom + 1 && s.right <= e.right + 1 && s.top >= e.top && s.bottom <= v.bottom;`,
    [workbenchElement(id), inPanel(id, '.send'), `${workbenchElement(id)} .workbench-panel`],
  );
  assert.equal(fits, true, 'Send is inside the element at 60 %');

  await page.saved();
  await page.closeCanvas();
  await page.openCard(ideaId);
  await session.waitForElement(inPanel(id, '.model'));
  const values = await js(`return ['.model', '.effort', '.access-mode'].map((c) => document.querySelector(arguments[0] + ' ' + c)?.dataset.value);`, [
    `${workbenchElement(id)} .workbench-panel`,
  ]);
  assert.deepEqual(values, ['gpt-5.4', 'high', 'open']);
  assert.equal(await js('return document.querySelector(arguments[0]).offsetWidth;', [inPanel(id, '.sidebar-region')]), sidebarWidth);
  await page.closeCanvas();
});

test('Reset of a Workbench element restores the folder and state it was saved with', async (t) => {
  t.after(() => page.closeLeftover());
  const repo = newRepo(join(work, 'repo-3'), { 'README.md': 'hello\n', 'notes.txt': 'n\n' });
  await page.createCanvas('Reset');
  const id = await placeWorkbench(session);
  await linkFolder(session, id, repo);
  await showSidebar(session, id, 'explorer');
  await click(`${inPanel(id, '.explorer .row')}[data-path="README.md"]`);
  await waitFor('the state stored', async () => (await workbenchRecord(session, id)).ui_state.activePath === 'README.md');

  // A copy is saved with the folder and state it was made with; changed later, Reset brings them back.
  const before = await js(`return [...document.querySelectorAll('.canvas-surface > .workbench-structure')].map((e) => e.dataset.structureId);`);
  await selectWorkbench(session, id);
  await session.clickText('.structure-settings-panel .panel-actions button', 'Duplicate');
  const copy = await waitFor('the copy', () =>
    js(`return [...document.querySelectorAll('.canvas-surface > .workbench-structure')].map((e) => e.dataset.structureId).find((x) => !arguments[0].includes(x)) ?? null;`, [before]),
  );
  await session.waitForElement(inPanel(copy, '.panel-header'));
  await click(`${inPanel(copy, '.explorer .row')}[data-path="notes.txt"]`);
  await waitFor('the copy changed', async () => (await workbenchRecord(session, copy)).ui_state.activePath === 'notes.txt');
  await waitFor('the copy selected', () => js(`return document.querySelector('.canvas-surface > .selected')?.dataset.structureId === arguments[0];`, [copy]));
  await session.clickText('.structure-settings-panel .panel-actions button', 'Reset');
  const fresh = await waitFor('the reset element', () =>
    js(`return [...document.querySelectorAll('.canvas-surface > .workbench-structure')].map((e) => e.dataset.structureId).find((x) => x !== arguments[0] && x !== arguments[1]) ?? null;`, [id, copy]),
  );
  const record = await workbenchRecord(session, fresh);
  assert.equal(record.workspace.locator.path, repo);
  assert.deepEqual([record.ui_state.openTabs, record.ui_state.activePath, record.ui_state.sidebarView], [['README.md'], 'README.md', 'explorer']);
  assert.equal((await session.invoke('get_workbench', { id: copy })).ok, false, 'the replaced workbench is deleted');
  await waitFor('the reset panel', async () => JSON.stringify(await tabs(fresh)) === JSON.stringify([['README.md', true]]));
  await page.closeCanvas();
});

test('a canvas undo that takes away a Workbench with unsaved edits asks first; Cancel keeps it, Discard goes on', async (t) => {
  t.after(() => page.closeLeftover());
  const { id } = await workbenchWithDraft('Undo');
  const placed = () => js('return !!document.querySelector(arguments[0]);', [workbenchElement(id)]);
  const undoSteps = await page.undoLength();
  assert.ok(undoSteps > 0, 'placing the Workbench is a step');

  // The step that placed the Workbench would take it away with its panel.
  await click('.footer-undo-redo [aria-label="Undo"]');
  await waitFor('the question of the undo', async () => (await question()) === 'Discard unsaved changes?');
  assert.match(await js('return document.querySelector(".card[role=alertdialog] .message").textContent;'), /Undoing this removes its Workbench/);
  await click('.card[role="alertdialog"] .cancel');
  await waitFor('the question gone', async () => (await question()) === null);
  assert.equal(await placed(), true);
  assert.equal(await page.undoLength(), undoSteps);
  assert.equal(await editorText(id), 'draft hello\n');

  await click('.footer-undo-redo [aria-label="Undo"]');
  await waitFor('the question again', async () => (await question()) === 'Discard unsaved changes?');
  await click('.card[role="alertdialog"] .confirm');
  await waitFor('the Workbench gone', async () => !(await placed()));
  await waitFor('the question gone', async () => (await question()) === null);
  await click('.footer-undo-redo [aria-label="Redo"]');
  await waitFor('the Workbench back', async () => (await placed()) && (await js('return !!document.querySelector(arguments[0]);', [inPanel(id, '.panel-header')])));
  assert.equal(await question(), null, 'a redo that takes nothing away asks nothing');
  await page.closeCanvas();
});

test('Reset after relinks and a reopen links the folder the element was saved with', async (t) => {
  t.after(() => page.closeLeftover());
  const repo = newRepo(join(work, 'relink-a'), { 'README.md': 'hello\n' });
  const other = newRepo(join(work, 'relink-b'), { 'OTHER.md': 'o\n' });
  const ideaId = await page.createCanvas('Relink');
  const id = await placeWorkbench(session);
  await linkFolder(session, id, repo);
  // A copy is saved with the folder it was made with.
  await selectWorkbench(session, id);
  await session.clickText('.structure-settings-panel .panel-actions button', 'Duplicate');
  const copy = await waitFor('the copy', () =>
    js(`return [...document.querySelectorAll('.canvas-surface > .workbench-structure')].map((e) => e.dataset.structureId).find((x) => x !== arguments[0]) ?? null;`, [id]),
  );
  await session.waitForElement(inPanel(copy, '.panel-header'));
  await linkFolder(session, copy, other);
  await page.saved();
  await page.closeCanvas();
  await page.openCard(ideaId);
  // Linked back after the reopen: the canvas's copy of the record follows the panel.
  await linkFolder(session, copy, repo);
  await selectWorkbench(session, copy);
  await session.clickText('.structure-settings-panel .panel-actions button', 'Reset');
  const fresh = await waitFor('the reset element', () =>
    js(`return [...document.querySelectorAll('.canvas-surface > .workbench-structure')].map((e) => e.dataset.structureId).find((x) => x !== arguments[0] && x !== arguments[1]) ?? null;`, [id, copy]),
  );
  assert.equal((await workbenchRecord(session, fresh)).workspace.locator.path, repo);
  await waitFor('the reset panel on the folder', async () => (await js('return document.querySelector(arguments[0])?.textContent ?? null;', [inPanel(fresh, '.folder-name')])) === 'relink-a');
  await page.closeCanvas();
});

test('the explorer of a thousand files puts only the rows in view into the page; keys and the wheel reach the rest', async (t) => {
  t.after(() => page.closeLeftover());
  const files = { 'README.md': 'hello\n' };
  for (let i = 0; i < 1000; i++) files[`many/file${String(i).padStart(4, '0')}.txt`] = `${i}\n`;
  const repo = newRepo(join(work, 'repo-many'), files);
  await page.createCanvas('Many');
  const id = await placeWorkbench(session);
  await linkFolder(session, id, repo);
  await showSidebar(session, id, 'explorer');
  await click(`${inPanel(id, '.explorer .row')}[data-path="many"]`);
  await waitFor('the folder open', async () => (await explorerRows(id)).includes('many/file0000.txt'));
  const inPage = async () => (await explorerRows(id)).length;
  assert.ok((await inPage()) < 100, `${await inPage()} rows in the page`);

  // Real keys: End goes to the last row, Return opens it; the rows around it are drawn, the first are not.
  pointer.focusWindow();
  await pointer.clickAt(await page.clientPoint(`${inPanel(id, '.explorer .row')}[data-path="many/file0000.txt"]`));
  await waitFor('the first file open', async () => (await editorText(id)) === '0\n');
  pointer.key('End');
  const focused = () => js('return document.activeElement?.dataset?.path ?? null;');
  await waitFor('the last row focused', async () => (await focused()) === 'README.md');
  pointer.key('Up');
  await waitFor('the last file focused', async () => (await focused()) === 'many/file0999.txt');
  pointer.key('Return');
  await waitFor('the last file open', async () => (await editorText(id)) === '999\n');
  assert.ok(!(await explorerRows(id)).includes('many/file0100.txt'));
  assert.ok((await inPage()) < 100);

  // The wheel scrolls up, and rows that were not in the page are drawn.
  assert.ok(!(await explorerRows(id)).includes('many/file0900.txt'));
  const box = await page.clientPoint(inPanel(id, '.explorer .tree-scroll'));
  for (let i = 0; i < 30 && !(await explorerRows(id)).includes('many/file0900.txt'); i++) {
    await pointer.clickAt(box, 4, { repeat: 5 });
  }
  await waitFor('the rows above drawn', async () => (await explorerRows(id)).includes('many/file0900.txt'));
  assert.ok((await inPage()) < 100);
  await page.closeCanvas();
});

// Last: it ends the program (a journey's bus has no tray host, so the window's Close quits).
test('quitting with unsaved editor edits asks first: Cancel keeps the program and the edit, Discard quits', async () => {
  const { id, repo } = await workbenchWithDraft('Quit');
  session.trackPrograms();
  // The click may end the program, so it is made after the script that makes it has answered.
  const closeWindow = () => js(`setTimeout(() => document.querySelector('.window-btn.close').click(), 100);`);

  await closeWindow();
  await waitFor('the question of quitting', async () => (await question()) === 'Discard unsaved changes?');
  await click('.card[role="alertdialog"] .cancel');
  await waitFor('the question gone', async () => (await question()) === null);
  await sleep(500);
  assert.ok(session.running(), 'the program runs on');
  assert.equal(await editorText(id), 'draft hello\n');

  await closeWindow();
  await waitFor('the question of quitting again', async () => (await question()) === 'Discard unsaved changes?');
  await js(`setTimeout(() => document.querySelector('.card[role="alertdialog"] .confirm').click(), 100);`);
  await waitFor('the program to end', () => !session.running());
  assert.equal(readFileSync(join(repo, 'README.md'), 'utf8'), 'hello\n', 'the file on disk is unchanged');
});
