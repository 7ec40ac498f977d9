// The Workbench's git side on a real repository: the git menu's branches, commit, push and pull-request
// link; worktrees opened beside or in place and deleted with or without their branch; the diff view of a
// run made by the scriptable Codex App Server, undone and redone by file and whole, next to the working
// tree's changes, with an earlier run still undoable after a later one.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { clientPoint, createCanvas, undoLength } from '../lib/canvas.mjs';
import { removeFolder, waitFor, windowInput } from '../lib/driver.mjs';
import {
  codexBase,
  git,
  inPanel,
  linkFolder,
  showSidebar,
  newRepo,
  notify,
  placeWorkbench,
  playCodex,
  reply,
  selectWorkbench,
  startWorkbenchProgram,
  workbenchElement,
  workbenchRecord,
} from '../lib/workbench.mjs';

let session;
let work;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'elvora-e2e-workbench-git-'));
  session = await startWorkbenchProgram(work);
});

after(async () => {
  await session?.stop();
  removeFolder(work);
});

const pointer = windowInput();
const js = (script, args = []) => session.execute(script, args);
const text = (css) => js('return document.querySelector(arguments[0])?.textContent?.trim() ?? null;', [css]);
const exists = (css) => js('return !!document.querySelector(arguments[0]);', [css]);

// A repository of `files` on a new canvas, linked to a Workbench placed there.
async function linkedWorkbench(name, files) {
  const repo = newRepo(join(work, name), files);
  await createCanvas(session, name);
  const id = await placeWorkbench(session);
  await linkFolder(session, id, repo);
  const at = (css) => inPanel(id, css);
  // A button stays disabled while the menu reads the state after an action; a click then would do nothing.
  const click = async (css) => {
    const element = await session.waitForElement(at(css));
    await waitFor(`${css} enabled`, () => js('return !document.querySelector(arguments[0]).disabled;', [at(css)]));
    await session.click(element);
  };
  const type = async (css, value) => session.type(await session.waitForElement(at(css)), value);
  return { repo, id, at, click, type };
}

const branchOf = (repo) => git(repo, 'branch', '--show-current').trim();
const branches = (repo) => git(repo, 'branch', '--format=%(refname:short)').trim().split('\n');

test('the git menu creates, switches, commits and deletes; push and the pull request need an origin', async () => {
  const { repo, at, click, type } = await linkedWorkbench('menu', { 'README.md': 'hello\n', 'src/app.ts': 'export const a = 1;\n' });
  // The Git button opens and closes the menu, pressed as a user does.
  pointer.focusWindow();
  const pressToggle = async () => pointer.clickAt(await clientPoint(session, at('.git-menu-toggle')));
  await pressToggle();
  await session.waitForElement(at('.git-popover'));
  await pressToggle();
  await waitFor('the menu closed by its button', async () => !(await exists(at('.git-popover'))));
  await pressToggle();
  await waitFor('the current branch', async () => (await text(at('.git-menu-toggle .git-branch'))) === 'main');
  // The current branch is marked, not greyed out as a disabled control; a branch made elsewhere shows
  // while the menu is open.
  await session.waitForElement(at('.branch.current[aria-current="true"] .branch-current'));
  assert.equal(await exists(at('.branch.current button:disabled')), false);
  git(repo, 'branch', 'made-elsewhere');
  await waitFor('the branch made elsewhere listed', () => exists(at('.branch[data-name="made-elsewhere"]')));
  git(repo, 'branch', '-D', 'made-elsewhere');

  await type('.branch-name', '  feature/login  ');
  await click('.create-branch');
  await waitFor('the new branch checked out', () => branchOf(repo) === 'feature/login');
  await waitFor('the menu on the new branch', async () => (await text(at('.git-branch'))) === 'feature/login');
  // The polling may show the new branch before the action's own reading has ended and cleared the field.
  await waitFor('the name field cleared', async () => (await js('return document.querySelector(arguments[0]).value;', [at('.branch-name')])) === '');

  writeFileSync(join(repo, 'notes.txt'), 'notes\n');
  await waitFor('the change shown', () => exists(at('.git-dirty')));
  await type('.commit-message', 'Add notes');
  await click('.commit');
  await waitFor('the commit in the repository', () => git(repo, 'log', '-1', '--format=%s').trim() === 'Add notes');
  await waitFor('the commit told', async () => (await text(at('.git-notice'))) === 'Committed “Add notes”.');
  assert.equal(git(repo, 'status', '--porcelain').trim(), '');
  await waitFor('the change mark gone', async () => !(await exists(at('.git-dirty'))));

  await click('.branch[data-name="main"] .branch-switch');
  await waitFor('main checked out', () => branchOf(repo) === 'main');
  // Not merged into main: git's refusal is shown and the branch stays.
  await click('.branch[data-name="feature/login"] .branch-delete');
  await waitFor('the refusal', async () => /not fully merged/.test((await text(at('.git-error'))) ?? ''));
  assert.ok(branches(repo).includes('feature/login'));
  git(repo, 'merge', '-q', '--ff-only', 'feature/login');
  await click('.branch[data-name="feature/login"] .branch-delete');
  await waitFor('the branch deleted', () => !branches(repo).includes('feature/login'));
  await waitFor('the list without it', async () => !(await exists(at('.branch[data-name="feature/login"]'))));
  assert.equal(await exists(at('.git-error')), false);

  await click('.push');
  await waitFor('push without origin', async () => (await text(at('.git-error'))) === 'No origin remote found.');
  const said = () =>
    js(`return [...document.querySelectorAll(arguments[0])].filter((e) => e.textContent.trim() === 'No origin remote found.').length;`, [at('.git-popover p')]);
  assert.equal(await said(), 1, 'the text shows once');
  // Opened again, the menu starts without the old failure.
  await click('.git-menu-toggle');
  await click('.git-menu-toggle');
  await waitFor('the failure cleared', async () => !(await exists(at('.git-error'))));
  await click('.create-pr');
  await waitFor('the pull request without origin', async () => (await text(at('.git-error'))) === 'No origin remote found.');

  // With a GitHub origin and a pushed branch, the link opens in the desktop's browser.
  const opened = join(work, 'opened.txt');
  const opener = join(work, 'record-open.sh');
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  mkdirSync(join(work, 'data', 'applications'), { recursive: true });
  mkdirSync(join(work, 'data', 'config'), { recursive: true });
  writeFileSync(
    join(work, 'data', 'applications', 'elvora-e2e-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Opener\nExec=${opener} %u\nMimeType=x-scheme-handler/https;\n`,
  );
  writeFileSync(join(work, 'data', 'config', 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=elvora-e2e-opener.desktop\n');
  git(repo, 'remote', 'add', 'origin', 'https://github.com/acme/shop.git');
  git(repo, 'update-ref', 'refs/remotes/origin/main', 'HEAD');
  git(repo, 'branch', '-q', '--set-upstream-to=origin/main', 'main');
  await click('.create-pr');
  await waitFor('the link opened', () => existsSync(opened));
  assert.equal(readFileSync(opened, 'utf8'), 'https://github.com/acme/shop/compare/main...main?quick_pull=1\n');
  assert.equal(await exists(at('.git-error')), false);
});

test('worktrees open beside and in place, and are deleted with their branch or, remembered, without', async () => {
  const files = { 'README.md': 'shop\n', 'src/app.ts': 'export const a = 1;\n' };
  const { repo, id, at, click, type } = await linkedWorkbench('shop', files);
  // A new worktree's folder is named after the linked folder and the branch, beside the linked folder.
  const worktree = (folder) => join(work, folder);
  const row = (folder) => `.worktree[data-path$="/${folder}"]`;
  const create = async (branch, folder) => {
    await type('.worktree-branch-name', branch);
    await click('.worktree-create button');
    await session.waitForElement(at('.worktree-dialog[data-kind="open"]'));
    assert.ok(existsSync(worktree(folder)));
  };
  const folderPreferences = async () => (await session.invoke('get_workbench_folder_preferences')).value;
  // A canvas undo puts the panel into a new element; what opens beside goes beside that one.
  await selectWorkbench(session, id);
  const steps = await undoLength(session);
  await session.click(await session.waitForElement('.structure-settings-panel .swatch:not(.active)'));
  await waitFor('the colour step', async () => (await undoLength(session)) > steps);
  await session.click(await session.waitForElement('.footer-undo-redo [aria-label="Undo"]'));
  await waitFor('the colour undone', async () => (await undoLength(session)) === steps);
  await click('.git-menu-toggle');

  await create('feat-a', 'shop-feat-a');
  await click('.worktree-dialog .open-new');
  const beside = await waitFor('a workbench placed beside', () =>
    js(
      `return [...document.querySelectorAll('.canvas-surface > .workbench-structure')].map((e) => e.dataset.structureId)
         .find((other) => other !== arguments[0]) ?? null;`,
      [id],
    ),
  );
  assert.equal((await workbenchRecord(session, beside)).workspace.locator.path, worktree('shop-feat-a'));
  await waitFor('its panel on the worktree', async () => (await text(inPanel(beside, '.folder-name'))) === 'shop-feat-a');
  const [source, placed] = await js(
    `return [arguments[0], arguments[1]].map((css) => { const s = document.querySelector(css).style; return [s.left, s.top, s.width].map(parseFloat); });`,
    [workbenchElement(id), workbenchElement(beside)],
  );
  assert.deepEqual([placed[0] > source[0] + source[2], placed[1], placed[2]], [true, source[1], source[2]]);
  const ideaId = (await workbenchRecord(session, id)).idea_id;
  assert.equal((await session.invoke('get_workbenches', { ideaId })).value.length, 2, 'no record without an element');
  assert.equal((await workbenchRecord(session, id)).workspace.locator.path, repo);

  // With an unsaved edit in the editor, opening a worktree in place asks first; Cancel keeps the folder,
  // the tab and the edit, Discard opens it.
  if (await exists(at('.git-popover'))) await click('.git-menu-toggle');
  await showSidebar(session, id, 'explorer');
  await click('.explorer .row[data-path="README.md"]');
  await waitFor('the file in the editor', async () => (await text(at('.cm-line'))) === 'shop');
  await session.request('POST', `/element/${await session.waitForElement(at('.cm-content'))}/value`, { text: 'draft ' });
  await session.waitForElement(at('.tab.active .dirty'));
  const question = () => js('return document.querySelector("#confirm-dialog-title")?.textContent ?? null;');
  const openMenu = async () => {
    if (!(await exists(at('.git-popover')))) await click('.git-menu-toggle');
  };
  await openMenu();
  await create('feat-b', 'shop-feat-b');
  await click('.worktree-dialog .open-here');
  await waitFor('the question of opening in place', async () => (await question()) === 'Discard unsaved changes?');
  await session.click(await session.waitForElement('.card[role="alertdialog"] .cancel'));
  await waitFor('the question gone', async () => (await question()) === null);
  assert.equal(await text(at('.folder-name')), 'shop');
  assert.equal((await workbenchRecord(session, id)).workspace.locator.path, repo);
  await session.waitForElement(at('.tab.active[data-path="README.md"] .dirty'));
  await openMenu();
  await click(`${row('shop-feat-b')} .worktree-open`);
  await click('.worktree-dialog .open-here');
  await session.click(await session.waitForElement('.card[role="alertdialog"] .confirm'));
  await waitFor('this panel on the worktree', async () => (await text(at('.folder-name'))) === 'shop-feat-b');
  assert.equal(await exists(at('.tab')), false, 'the tabs of the old folder are closed');
  await openMenu();
  assert.equal((await workbenchRecord(session, id)).workspace.locator.path, worktree('shop-feat-b'));
  await waitFor('the worktrees listed from there', () => exists(at(`${row('shop-feat-b')}.current`)));

  // Asked, and not remembered: the worktree goes with its branch.
  await click(`${row('shop-feat-a')} .worktree-delete`);
  await session.waitForElement(at('.worktree-dialog[data-kind="delete"]'));
  await click('.worktree-dialog .delete-branch');
  await waitFor('the worktree removed', () => !existsSync(worktree('shop-feat-a')));
  await waitFor('its branch deleted', () => !branches(repo).includes('feat-a'));
  assert.equal((await folderPreferences()).worktreeDeleteBranchBehavior, 'ask');

  // Remembered: the branch is kept, now and from then on without asking.
  await create('feat-c', 'shop-feat-b-feat-c');
  await click('.worktree-dialog .cancel');
  await click(`${row('shop-feat-b-feat-c')} .worktree-delete`);
  await session.waitForElement(at('.worktree-dialog[data-kind="delete"]'));
  await click('.worktree-dialog .remember input');
  await click('.worktree-dialog .keep-branch');
  await waitFor('the worktree removed', () => !existsSync(worktree('shop-feat-b-feat-c')));
  assert.ok(branches(repo).includes('feat-c'));
  assert.equal((await folderPreferences()).worktreeDeleteBranchBehavior, 'keepBranch');

  await create('feat-d', 'shop-feat-b-feat-d');
  await click('.worktree-dialog .cancel');
  await click(`${row('shop-feat-b-feat-d')} .worktree-delete`);
  await waitFor('the worktree removed without asking', () => !existsSync(worktree('shop-feat-b-feat-d')));
  assert.equal(await exists(at('.worktree-dialog')), false);
  assert.ok(branches(repo).includes('feat-d'));
});

const started = (id) => [reply({ turn: { id } }), notify('turn/started', { turn: { id } })];
const completed = (id) => notify('turn/completed', { turn: { id, status: 'completed' } });
const edit = (path, text) => ({ write_file: { path, text } });

test("a run's changes in the diff view, undone by file and whole and redone; the working tree's; an earlier run's after a later one", async () => {
  playCodex(work, {
    ...codexBase(),
    'turn/start#1': [
      ...started('turn-1'),
      edit('src/a.txt', 'one\nTWO\nthree\nfour\n'),
      edit('src/b.txt', 'alpha\ngamma\n'),
      edit('src/new.txt', 'fresh\nfile\n'),
      notify('item/agentMessage/delta', { delta: 'Edited.' }),
      completed('turn-1'),
    ],
    'turn/start#2': [...started('turn-2'), edit('README.md', 'hello\nagain\n'), notify('item/agentMessage/delta', { delta: 'More.' }), completed('turn-2')],
  });
  const files = { 'README.md': 'hello\n', 'src/a.txt': 'one\ntwo\nthree\n', 'src/b.txt': 'alpha\nbeta\ngamma\n' };
  const { repo, at, click, type } = await linkedWorkbench('runs', files);
  const disk = (path) => (existsSync(join(repo, path)) ? readFileSync(join(repo, path), 'utf8') : null);
  const listed = () =>
    js(`return [...document.querySelectorAll(arguments[0])].map((e) => [e.dataset.path, e.dataset.kind, +e.dataset.added, +e.dataset.removed]);`, [
      at('.review-file'),
    ]);
  const runIds = () => js(`return [...document.querySelectorAll(arguments[0])].map((e) => e.dataset.runId);`, [at('.run-change-controls')]);
  const sendAndFinish = async (message, count) => {
    await type('.draft', message);
    await click('.send');
    await waitFor(`answer ${count} completed`, () =>
      js(`const all = document.querySelectorAll(arguments[0]); return all.length === arguments[1] && all[arguments[1] - 1].dataset.status === 'completed';`, [
        at('.assistant-reply'),
        count,
      ]),
    );
  };

  await sendAndFinish('Edit the files', 1);
  await session.waitForElement(at('.run-change-controls .run-undo'));
  await click('.diff-toggle');
  await waitFor('the run\'s three files', async () => (await listed()).length === 3);
  assert.deepEqual((await listed()).sort(), [
    ['src/a.txt', 'update', 2, 1],
    ['src/b.txt', 'update', 0, 1],
    ['src/new.txt', 'add', 2, 0],
  ]);
  assert.equal(await text(at('.review-file[data-path="src/a.txt"] .kind')), 'M');
  assert.equal(await text(at('.review-file[data-path="src/new.txt"] .kind')), 'A');
  await click('.review-file[data-path="src/a.txt"]');
  await waitFor('added and removed lines marked', () =>
    js(`const e = document.querySelector(arguments[0]); return !!e?.querySelector('.cm-changedLine') && !!e?.querySelector('.cm-deletedChunk');`, [
      at('.diff-editor'),
    ]),
  );

  await click('.layout-split');
  await waitFor('side by side', () =>
    js(`const e = document.querySelector(arguments[0]); return e?.dataset.layout === 'split' && !!e.querySelector('.cm-mergeView .cm-changedLine');`, [
      at('.diff-editor'),
    ]),
  );

  await click('.diff-undo-file');
  await waitFor('the file undone on disk', () => disk('src/a.txt') === files['src/a.txt']);
  await session.waitForElement(at('.diff-redo-file'));
  assert.equal(disk('src/new.txt'), 'fresh\nfile\n');
  await click('.diff-undo-all');
  await waitFor('the rest undone on disk', () => disk('src/new.txt') === null && disk('src/b.txt') === files['src/b.txt']);
  // Redo from the chat: its control reads the undone state at once.
  await click('.run-change-controls .run-redo');
  await waitFor('the run redone on disk', () => disk('src/a.txt') === 'one\nTWO\nthree\nfour\n' && disk('src/new.txt') === 'fresh\nfile\n');
  await session.waitForElement(at('.run-change-controls .run-undo'));
  await session.waitForElement(at('.diff-undo-all'));

  await click('.mode-all-current');
  await waitFor("the working tree's changes", async () => (await listed()).length === 3);
  assert.deepEqual((await listed()).map(([path, kind]) => [path, kind]).sort(), [
    ['src/a.txt', 'update'],
    ['src/b.txt', 'update'],
    ['src/new.txt', 'add'],
  ]);
  await click('.mode-last-turn');

  await sendAndFinish('One more', 2);
  await waitFor("the later run's file", async () => JSON.stringify(await listed()) === JSON.stringify([['README.md', 'update', 1, 0]]));
  const [first, second] = await runIds();
  assert.ok(first && second && first !== second);
  await click(`.run-change-controls[data-run-id="${first}"] .run-undo`);
  await waitFor("the earlier run's files undone", () => disk('src/new.txt') === null && disk('src/a.txt') === files['src/a.txt']);
  assert.equal(disk('README.md'), 'hello\nagain\n');
  await session.waitForElement(at(`.run-change-controls[data-run-id="${first}"] .run-redo`));
  await session.waitForElement(at(`.run-change-controls[data-run-id="${second}"] .run-undo`));
  await click(`.run-change-controls[data-run-id="${first}"] .run-review`);
  await waitFor("the earlier run's files listed again", async () => (await listed()).length === 3);
  await click('.diff-redo-all');
  await waitFor("the earlier run redone", () => disk('src/b.txt') === 'alpha\ngamma\n');

  await click('.mode-all-current');
  await waitFor('four changed files', async () => (await listed()).length === 4);
  // The working tree's undo cannot be redone: it asks, naming the file, and the focus never lands on the
  // button of the file that is selected next.
  const question = () => js('return document.querySelector("#confirm-dialog-title")?.textContent ?? null;');
  const message = () => js('return document.querySelector(".card[role=alertdialog] .message")?.textContent ?? null;');
  await click('.review-file[data-path="README.md"]');
  await js('document.querySelector(arguments[0]).focus();', [at('.diff-undo-file')]);
  pointer.key('Return');
  await waitFor('the question of the undo', async () => (await question()) === 'Undo the changes to this file?');
  assert.match(await message(), /^README\.md goes back to its text in the last commit\./);
  await session.click(await session.waitForElement('.card[role="alertdialog"] .cancel'));
  await waitFor('the question gone', async () => (await question()) === null);
  assert.equal(disk('README.md'), 'hello\nagain\n');
  await js('document.querySelector(arguments[0]).focus();', [at('.diff-undo-file')]);
  pointer.key('Return');
  await waitFor('the question again', async () => (await question()) === 'Undo the changes to this file?');
  await session.click(await session.waitForElement('.card[role="alertdialog"] .confirm'));
  await waitFor('README.md undone', () => disk('README.md') === 'hello\n');
  await waitFor('three files left', async () => (await listed()).length === 3);
  assert.equal(await js('return document.activeElement?.classList.contains("diff-undo-file") ?? false;'), false);
  pointer.key('Return');
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(await question(), null, 'a second press undoes nothing more');
  assert.equal((await listed()).length, 3);

  await click('.diff-undo-all');
  await waitFor('the question of undoing all', async () => (await question()) === 'Undo all changes?');
  assert.match(await message(), /^3 files go back to the last commit: /);
  await session.click(await session.waitForElement('.card[role="alertdialog"] .confirm'));
  await waitFor('the working tree clean', () => git(repo, 'status', '--porcelain').trim() === '');
  await waitFor('nothing listed', async () => (await text(at('.diff-empty'))) === 'No changes.');
});
