// Journeys of the Workbench panel: a program with the scriptable Codex App Server in place of Codex, a
// Workbench placed on a real canvas from its resources panel, a temporary git repository linked through
// the system's folder dialog, and the panel's regions.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { answerFileDialog, repoRoot, sleep, visibleWindows, waitFor, xdotool } from './driver.mjs';
import { startAtHome } from './canvas.mjs';

const triple = process.arch === 'arm64' ? 'aarch64-unknown-linux-musl' : 'x86_64-unknown-linux-musl';

export const reply = (value) => ({ reply: value });
export const notify = (method, params) => ({ notify: method, params });
export const signedIn = { account: { type: 'chatgpt', email: 'ada@example.com', planType: 'plus' }, requiresOpenaiAuth: true };

/** The exchanges every Codex server of a journey starts with: a handshake, a signed-in account, a thread. */
export const codexBase = (account = signedIn) => ({
  initialize: [reply({})],
  'account/read': [reply(account)],
  'thread/start': [reply({ thread: { id: 'thr-1' } })],
});

/** Every Codex server the program starts from now on plays this script (see tests/peers). */
export function playCodex(work, on, responses = {}) {
  mkdirSync(join(work, 'state'), { recursive: true });
  writeFileSync(join(work, 'state', 'script.json'), JSON.stringify({ on, responses }));
}

/** The resource folder with the scriptable server installed as the Codex executable. */
export function installFakeCodex(work) {
  const platform = join(work, 'resources', 'codex', triple);
  mkdirSync(join(platform, 'bin'), { recursive: true });
  mkdirSync(join(platform, 'codex-path'), { recursive: true });
  const executable = join(platform, 'bin', 'codex');
  writeFileSync(executable, `#!/bin/sh\nexec node "${join(repoRoot, 'tests', 'peers', 'fake_codex_app_server.mjs')}" "$@"\n`);
  chmodSync(executable, 0o755);
  playCodex(work, codexBase());
}

/** The program on its home page with the fake Codex; `work` is the journey's own temporary folder. */
export async function startWorkbenchProgram(work, options = {}) {
  installFakeCodex(work);
  return startAtHome({
    ...options,
    env: {
      XDG_DATA_HOME: join(work, 'data'),
      XDG_CONFIG_HOME: join(work, 'data', 'config'),
      ELVORA_RESOURCE_DIR: join(work, 'resources'),
      FAKE_CODEX_DIR: join(work, 'state'),
      CODEX_HOME: join(work, 'codex-home'),
      ...(options.env ?? {}),
    },
  });
}

/** Runs git in a repository with no user configuration. */
export const git = (repo, ...args) =>
  execFileSync('git', args, { cwd: repo, encoding: 'utf8', env: { ...process.env, GIT_CONFIG_GLOBAL: '/dev/null' } });

/** A new repository at `path` holding `files` (relative path → text), committed once on "main". */
export function newRepo(path, files = { 'README.md': 'hello\n' }) {
  mkdirSync(path, { recursive: true });
  git(path, 'init', '-q', '-b', 'main');
  // The repository's own identity: the program's commits must not depend on the machine's.
  git(path, 'config', 'user.name', 'E2E');
  git(path, 'config', 'user.email', 'e2e@example.com');
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(dirname(join(path, name)), { recursive: true });
    writeFileSync(join(path, name), text);
  }
  git(path, 'add', '-A');
  git(path, 'commit', '-q', '-m', 'start');
  return path;
}

/** The selector of the Workbench element of that id (or the first one), and of a part inside its panel. */
export const workbenchElement = (id = null) =>
  id ? `.canvas-surface > .workbench-structure[data-structure-id="${id}"]` : '.canvas-surface > .workbench-structure';
export const inPanel = (id, css) => `${workbenchElement(id)} .workbench-panel ${css}`;

/** Places a Workbench from the open canvas's resources panel; answers its id once its panel is mounted. */
export async function placeWorkbench(session) {
  const before = await session.execute(
    `return [...document.querySelectorAll('.canvas-surface > .workbench-structure')].map((e) => e.dataset.structureId);`,
  );
  await session.click(await session.waitForElement('.insert-toolbar .resources-tool'));
  await session.click(await session.waitForElement('.tools-sidebar .tools-item[title="Workbench"]'));
  const id = await waitFor('the new Workbench element', () =>
    session.execute(
      `return [...document.querySelectorAll('.canvas-surface > .workbench-structure')].map((e) => e.dataset.structureId)
         .find((id) => !arguments[0].includes(id)) ?? null;`,
      [before],
    ),
  );
  await session.waitForElement(inPanel(id, '.panel-header'));
  return id;
}

/** Selects the element as a user does, with a click on its toolbar outside the toolbar's controls. */
export async function selectWorkbench(session, id) {
  await session.click(await session.waitForElement(inPanel(id, '.panel-header .folder-name')));
  await waitFor('the Workbench selected', () =>
    session.execute(`return document.querySelector('.canvas-surface > .selected')?.dataset.structureId === arguments[0];`, [id]),
  );
}

/**
 * Links `folder` through the panel's "Link folder" button and the system's folder dialog, as a user does;
 * answers once the header names the folder.
 */
export async function linkFolder(session, id, folder) {
  await chooseFolder(session, id, folder);
  const name = folder.replace(/\/+$/, '').split('/').pop();
  await waitFor(`the panel linked to ${name}`, async () =>
    (await session.execute(`return document.querySelector(arguments[0])?.textContent ?? null;`, [inPanel(id, '.folder-name')])) === name,
  );
}

/** Picks `folder` in the system's folder dialog from the panel's "Link folder" button. */
export async function chooseFolder(session, id, folder) {
  await session.click(await session.waitForElement(inPanel(id, '.link-folder')));
  const [dialog] = await waitFor('the folder dialog', () => visibleWindows('Link folder').length > 0 && visibleWindows('Link folder'));
  xdotool('windowfocus', '--sync', dialog);
  // The dialog may open on its recent files, where no folder can be selected: it goes to the home folder
  // first, then names the folder in the location field and selects it.
  xdotool('key', '--clearmodifiers', 'alt+Home');
  await sleep(300);
  xdotool('key', '--clearmodifiers', 'ctrl+l');
  xdotool('key', '--clearmodifiers', 'ctrl+a');
  xdotool('type', '--delay', 20, folder.replace(/\/+$/, ''));
  await sleep(500);
  for (let i = 0; i < 10 && visibleWindows('Link folder').length > 0; i++) {
    xdotool('key', '--clearmodifiers', 'alt+s');
    await sleep(400);
  }
  await waitFor('the folder dialog closed', () => visibleWindows('Link folder').length === 0);
}

/** Shows "chats" or "explorer" in the panel's sidebar. */
export async function showSidebar(session, id, view) {
  await session.click(await session.waitForElement(inPanel(id, `.sidebar-${view}`)));
  await waitFor(`the ${view} sidebar`, () =>
    session.execute(`return document.querySelector(arguments[0])?.getAttribute('aria-selected') === 'true';`, [inPanel(id, `.sidebar-${view}`)]),
  );
}

/** The stored Workbench record. */
export async function workbenchRecord(session, id) {
  const answer = await session.invoke('get_workbench', { id });
  if (!answer.ok) throw new Error(`get_workbench: ${answer.error}`);
  return answer.value;
}

/**
 * Starts recording Workbench events of these names in the page (window.__workbenchEvents); answer the
 * recorded payloads with `recordedEvents`.
 */
export async function recordEvents(session, ...names) {
  await session.listen(...names);
  await session.execute(
    `window.__workbenchEvents ??= [];
     if (!window.__workbenchRecording) {
       window.__workbenchRecording = true;
       document.addEventListener('elvora:event', (e) => {
         const message = JSON.parse(e.detail);
         if (message.event.startsWith('workbench-')) window.__workbenchEvents.push(message);
       });
     }`,
  );
}

export const recordedEvents = (session, name) =>
  session.execute(`return (window.__workbenchEvents ?? []).filter((m) => m.event === arguments[0]).map((m) => m.payload);`, [name]);
