// The Workbench editor with real keys and pointer: files with CRLF line ends and files that are not text,
// indentation, open tabs that follow the disk, keys on the panel's controls, and a crowded tab strip.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { removeFolder, sleep, waitFor, windowInput, xdotool } from '../lib/driver.mjs';
import { canvasPage } from '../lib/canvas.mjs';
import { git, inPanel, linkFolder, newRepo, placeWorkbench, recordedEvents, recordEvents, showSidebar, startWorkbenchProgram } from '../lib/workbench.mjs';

const work = mkdtempSync(join(tmpdir(), 'elvora-e2e-workbench-editor-'));
let session;
const page = canvasPage(() => session);
const pointer = windowInput();
const js = (script, args = []) => session.execute(script, args);
const click = async (css) => session.click(await session.waitForElement(css));
const exists = (css) => js('return !!document.querySelector(arguments[0]);', [css]);
const row = (id, path) => `${inPanel(id, '.explorer .row')}[data-path="${path}"]`;
const tab = (id, path) => `${inPanel(id, '.tab')}[data-path="${path}"]`;
const tabs = (id) => js(`return [...document.querySelectorAll(arguments[0])].map((t) => t.dataset.path);`, [inPanel(id, '.tab')]);
const activeTab = (id) => js('return document.querySelector(arguments[0])?.dataset.path ?? null;', [inPanel(id, '.tab.active')]);
const editorText = (id) => js(`return [...document.querySelectorAll(arguments[0])].map((l) => l.textContent).join('\\n');`, [inPanel(id, '.cm-line')]);
const saves = async (id, path) =>
  (await recordedEvents(session, 'workbench-file-updated')).filter((e) => e.workbenchId === id && e.relativePath === path && e.source === 'manual-save').length;

/** A canvas with a Workbench linked to a new repository of `files`, its explorer shown. */
async function benchWith(name, files) {
  const repo = newRepo(join(work, name), files);
  await page.createCanvas(name);
  const id = await placeWorkbench(session);
  await linkFolder(session, id, repo);
  await showSidebar(session, id, 'explorer');
  await session.waitForElement(row(id, Object.keys(files)[0]));
  return { id, repo };
}

async function openFile(id, path, text) {
  await click(row(id, path));
  await waitFor(`${path} in the editor`, async () => (await activeTab(id)) === path && (await editorText(id)) === text);
}

/** A real click at the end of the editor's line `n` (from 0). */
async function clickLineEnd(id, n) {
  pointer.focusWindow();
  await pointer.clickAt(await page.clientPoint(`${inPanel(id, '.cm-line')}:nth-child(${n + 1})`, 0.95, 0.5));
  pointer.key('End');
}

before(async () => {
  session = await startWorkbenchProgram(work);
  await recordEvents(session, 'workbench-file-updated');
});

after(async () => {
  await session?.stop();
  removeFolder(work);
});

test('CRLF files stay clean and keep their line ends, indentation follows the file, and files that are not text are read-only', async (t) => {
  t.after(() => page.closeLeftover());
  const blob = Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 37 + 11) % 256));
  const { id, repo } = await benchWith('lines', {
    'crlf.txt': 'one\r\ntwo\r\n',
    'code.py': 'class A:\n    def f(self):\n        return 1\n',
    'blob.bin': '',
    'latin1.txt': '',
  });
  writeFileSync(join(repo, 'blob.bin'), blob);
  writeFileSync(join(repo, 'latin1.txt'), Buffer.from('caf\xe9 au lait\n', 'latin1'));

  await openFile(id, 'crlf.txt', 'one\ntwo\n');
  await sleep(300);
  assert.equal(await exists(`${tab(id, 'crlf.txt')} .dirty`), false, 'an unedited CRLF file is not unsaved');
  await clickLineEnd(id, 0);
  pointer.key('ctrl+s');
  xdotool('type', '--delay', 30, '!');
  await session.waitForElement(`${tab(id, 'crlf.txt')} .dirty`);
  pointer.key('ctrl+s');
  await waitFor('the edit on disk', () => readFileSync(join(repo, 'crlf.txt'), 'utf8') !== 'one\r\ntwo\r\n');
  assert.equal(readFileSync(join(repo, 'crlf.txt'), 'utf8'), 'one!\r\ntwo\r\n', 'the file keeps its CRLF line ends');
  await waitFor('the save announced', async () => (await saves(id, 'crlf.txt')) === 1);
  assert.equal(await saves(id, 'crlf.txt'), 1, 'Ctrl+S without an edit wrote nothing');

  // Tab indents a line of a 4-space file by 4 more spaces.
  await openFile(id, 'code.py', 'class A:\n    def f(self):\n        return 1\n');
  await clickLineEnd(id, 1);
  pointer.key('Tab');
  await waitFor('the line indented', async () => (await editorText(id)).split('\n')[1].trim() === 'def f(self):');
  await waitFor('one more level', async () => (await editorText(id)).split('\n')[1] === '        def f(self):');
  pointer.key('ctrl+s');
  await waitFor('the indented line on disk', () => readFileSync(join(repo, 'code.py'), 'utf8').includes('\n        def f(self):\n'));

  // Neither keys, paste nor Ctrl+S change a file that is not text, and the keys reach nothing else.
  const canvasText = () => js("return document.querySelector('.canvas-surface .initial-content').textContent;");
  const textBefore = await canvasText();
  const undoBefore = await page.undoLength();
  for (const [path, shown] of [['blob.bin', (text) => text.length > 4000], ['latin1.txt', (text) => text === 'caf\ufffd au lait\n']]) {
    const bytes = readFileSync(join(repo, path));
    await click(row(id, path));
    await session.waitForElement(inPanel(id, '.notice.read-only'));
    await waitFor(`${path} shown`, async () => (await activeTab(id)) === path && shown(await editorText(id)));
    assert.equal(await js('return document.querySelector(arguments[0]).getAttribute("aria-readonly");', [inPanel(id, '.cm-content')]), 'true');
    // Near the start of the first line: a line of binary data is far wider than the editor.
    await pointer.clickAt(await page.clientPoint(`${inPanel(id, '.cm-line')}:first-child`, 0.01, 0.5));
    await waitFor('the focus in the editor', () => js('return document.activeElement?.classList.contains("cm-content") === true;'));
    xdotool('type', '--delay', 30, 'xy');
    pointer.key('Delete', 'BackSpace', 'Return', 'ctrl+v', 'ctrl+s');
    await sleep(500);
    assert.equal(await exists(`${tab(id, path)} .dirty`), false, `${path} is not unsaved`);
    assert.deepEqual(readFileSync(join(repo, path)), bytes, `${path} is unchanged on disk`);
    assert.equal(await saves(id, path), 0, `${path} was never written`);
  }
  assert.equal(await canvasText(), textBefore, "the canvas's text is unchanged");
  assert.equal(await page.undoLength(), undoBefore, 'no canvas undo step');
  await page.closeCanvas();
});

test('a clean tab follows the disk; a tab with edits keeps them and its save asks before replacing a changed file', async (t) => {
  t.after(() => page.closeLeftover());
  const { id, repo } = await benchWith('follow', { 'README.md': 'hello\n', 'a.txt': 'a\n' });
  git(repo, 'switch', '-q', '-c', 'other');
  writeFileSync(join(repo, 'a.txt'), 'a on the other branch\n');
  git(repo, '-c', 'user.name=E2E', '-c', 'user.email=e2e@example.com', 'commit', '-q', '-am', 'other');
  git(repo, 'switch', '-q', 'main');
  await openFile(id, 'README.md', 'hello\n');
  await openFile(id, 'a.txt', 'a\n');

  // A branch switch from the git menu.
  await click(inPanel(id, '.git-menu-toggle'));
  await click(inPanel(id, '.branch[data-name="other"] .branch-switch'));
  await waitFor('the other branch checked out', () => git(repo, 'branch', '--show-current').trim() === 'other');
  await waitFor('the open file follows the branch', async () => (await editorText(id)) === 'a on the other branch\n');
  await click(inPanel(id, '.git-menu-toggle'));
  await waitFor('the git menu closed', async () => !(await exists(inPanel(id, '.git-popover'))));

  // Another program writes: Refresh, showing the tab again, and the panel gaining focus read it.
  writeFileSync(join(repo, 'a.txt'), 'a by another program\n');
  await click(inPanel(id, '.explorer .refresh'));
  await waitFor('Refresh reads the open file', async () => (await editorText(id)) === 'a by another program\n');
  writeFileSync(join(repo, 'README.md'), 'hello again\n');
  await click(`${tab(id, 'README.md')} .tab-name`);
  await waitFor('the tab shown reads its file', async () => (await editorText(id)) === 'hello again\n');
  writeFileSync(join(repo, 'README.md'), 'hello once more\n');
  await js('document.activeElement?.blur();');
  await clickLineEnd(id, 0);
  await waitFor('the panel gaining focus reads the file', async () => (await editorText(id)) === 'hello once more\n');
  assert.equal(await exists(`${tab(id, 'README.md')} .dirty`), false);

  // Unsaved edits stay, marked, when the file changes under them; the save asks before replacing it.
  xdotool('type', '--delay', 30, ' mine');
  await session.waitForElement(`${tab(id, 'README.md')} .dirty`);
  writeFileSync(join(repo, 'README.md'), 'theirs\n');
  await click(inPanel(id, '.explorer .refresh'));
  await session.waitForElement(inPanel(id, '.changed-on-disk'));
  assert.equal(await editorText(id), 'hello once more mine\n');
  await clickLineEnd(id, 0);
  pointer.key('ctrl+s');
  const question = () => js('return document.querySelector("#confirm-dialog-title")?.textContent ?? null;');
  await waitFor('the question before replacing', async () => (await question()) === 'Replace the file on disk?');
  await click('.card[role="alertdialog"] .cancel');
  await waitFor('the question gone', async () => (await question()) === null);
  assert.equal(readFileSync(join(repo, 'README.md'), 'utf8'), 'theirs\n', 'Cancel writes nothing');
  await session.waitForElement(`${tab(id, 'README.md')} .dirty`);
  await clickLineEnd(id, 0);
  pointer.key('ctrl+s');
  await waitFor('the question again', async () => (await question()) === 'Replace the file on disk?');
  await click('.card[role="alertdialog"] .confirm');
  await waitFor('the edit on disk', () => readFileSync(join(repo, 'README.md'), 'utf8') === 'hello once more mine\n');
  await waitFor('clean again', async () => !(await exists(`${tab(id, 'README.md')} .dirty`)) && !(await exists(inPanel(id, '.changed-on-disk'))));
  await page.closeCanvas();
});

test('keys on an explorer row or a panel button do what that control does and edit no text', async (t) => {
  t.after(() => page.closeLeftover());
  const { id } = await benchWith('keys', { 'README.md': 'hello\n', 'b.txt': 'b\n' });
  await openFile(id, 'README.md', 'hello\n');
  const canvasText = () => js("return document.querySelector('.canvas-surface .initial-content').textContent;");
  const textBefore = await canvasText();

  // The caret left in the editor, the focus on an explorer row.
  await clickLineEnd(id, 0);
  const undoBefore = await page.undoLength();
  pointer.focusWindow();
  await pointer.clickAt(await page.clientPoint(row(id, 'README.md')));
  xdotool('type', '--delay', 30, 'QZ');
  pointer.key('Delete', 'BackSpace');
  await sleep(500);
  assert.equal(await editorText(id), 'hello\n', "the editor's text is unchanged");
  assert.equal(await exists(`${tab(id, 'README.md')} .dirty`), false);

  // The caret left in the canvas's text, the focus on a panel button.
  await pointer.clickAt(await page.clientPoint('.canvas-surface .initial-content .editor-line', 0.5, 0.5));
  await pointer.clickAt(await page.clientPoint(inPanel(id, '.explorer .refresh')));
  pointer.key('Delete', 'BackSpace');
  xdotool('type', '--delay', 30, 'QZ');
  await sleep(500);
  assert.equal(await canvasText(), textBefore, "the canvas's text is unchanged");
  assert.equal(await page.undoLength(), undoBefore, 'no canvas undo step');

  // Enter on a focused row still opens its file.
  await js('document.querySelector(arguments[0]).focus();', [row(id, 'b.txt')]);
  pointer.key('Return');
  await waitFor('b.txt opened by Enter', async () => (await activeTab(id)) === 'b.txt' && (await editorText(id)) === 'b\n');
  assert.equal(await canvasText(), textBefore);
  await page.closeCanvas();
});

test('every tab of a crowded strip takes clicks, the active tab scrolls into view, and a middle click closes a tab', async (t) => {
  t.after(() => page.closeLeftover());
  const names = Array.from({ length: 14 }, (_, i) => `a-rather-long-file-name-${String(i).padStart(2, '0')}.txt`);
  const { id } = await benchWith('strip', Object.fromEntries(names.map((name) => [name, `${name}\n`])));
  for (const name of names) await openFile(id, name, `${name}\n`);
  const strip = inPanel(id, '.tabs');
  const inView = (path) =>
    js(
      `const s = document.querySelector(arguments[0]).getBoundingClientRect(), t = document.querySelector(arguments[1]).getBoundingClientRect();
       return s.scrollWidth !== 0 && t.left >= s.left - 1 && t.right <= s.right + 1;`,
      [strip, tab(id, path)],
    );
  assert.ok(await js('const s = document.querySelector(arguments[0]); return s.scrollWidth > s.clientWidth;', [strip]), 'the strip overflows');
  await waitFor('the last opened tab in view', () => inView(names.at(-1)));

  // Clicks low on a tab and on its × land, wherever the strip is scrolled.
  pointer.focusWindow();
  await pointer.clickAt(await page.clientPoint(`${tab(id, names[12])} .tab-name`, 0.5, 0.85));
  await waitFor('the clicked tab active', async () => (await activeTab(id)) === names[12]);
  await pointer.clickAt(await page.clientPoint(`${tab(id, names[13])} .tab-close`, 0.5, 0.85));
  await waitFor('the tab closed by its ×', async () => !(await tabs(id)).includes(names[13]));
  await openFile(id, names[0], `${names[0]}\n`);
  await waitFor('the first tab scrolled into view', () => inView(names[0]));
  await pointer.clickAt(await page.clientPoint(`${tab(id, names[1])} .tab-name`, 0.5, 0.85), 2);
  await waitFor('the tab closed by a middle click', async () => !(await tabs(id)).includes(names[1]));
  assert.equal((await tabs(id)).length, 12);
  await page.closeCanvas();
});
