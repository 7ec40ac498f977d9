// The Workbench panel on a canvas, of a real git repository, driving the scriptable Codex App Server: a run streams in,
// its command is approved and its changes are undone and redone; Deny, steer and Stop; the ChatGPT
// sign-in through the desktop's browser and the sign-out; a server that crashes mid-run.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { removeFolder, repoRoot, waitFor } from '../lib/driver.mjs';
import { canvasPage, startAtHome } from '../lib/canvas.mjs';
import { linkFolder, placeWorkbench } from '../lib/workbench.mjs';

const triple = process.arch === 'arm64' ? 'aarch64-unknown-linux-musl' : 'x86_64-unknown-linux-musl';
const reply = (value) => ({ reply: value });
const notify = (method, params) => ({ notify: method, params });
const started = (id) => [reply({ turn: { id } }), notify('turn/started', { turn: { id } })];
const completed = (id) => notify('turn/completed', { turn: { id, status: 'completed' } });
const command = (id, cmd, status) => ({ item: { id, type: 'commandExecution', command: cmd, status } });
const signedIn = { account: { type: 'chatgpt', email: 'ada@example.com', planType: 'plus' }, requiresOpenaiAuth: true };
const signedOut = { account: null, requiresOpenaiAuth: true };

let session;
let work;

// Every server the program starts from now on plays this script.
function play(on, responses = {}) {
  writeFileSync(join(work, 'state', 'script.json'), JSON.stringify({ on, responses }));
}

const base = (account = signedIn) => ({
  initialize: [reply({})],
  'account/read': [reply(account)],
  'thread/start': [reply({ thread: { id: 'thr-1' } })],
});

function newRepo(name) {
  const repo = join(work, name);
  mkdirSync(repo);
  const git = (...args) => execFileSync('git', args, { cwd: repo, env: { ...process.env, GIT_CONFIG_GLOBAL: '/dev/null' } });
  git('init', '-q', '-b', 'main');
  writeFileSync(join(repo, 'README.md'), 'hello\n');
  git('add', '.');
  git('-c', 'user.name=E2E', '-c', 'user.email=e2e@example.com', 'commit', '-q', '-m', 'start');
  return repo;
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'elvora-e2e-workbench-'));
  const platform = join(work, 'resources', 'codex', triple);
  mkdirSync(join(platform, 'bin'), { recursive: true });
  mkdirSync(join(platform, 'codex-path'), { recursive: true });
  const executable = join(platform, 'bin', 'codex');
  writeFileSync(executable, `#!/bin/sh\nexec node "${join(repoRoot, 'tests', 'peers', 'fake_codex_app_server.mjs')}" "$@"\n`);
  chmodSync(executable, 0o755);
  mkdirSync(join(work, 'state'));
  play(base());
  session = await startAtHome({
    env: { ELVORA_RESOURCE_DIR: join(work, 'resources'), FAKE_CODEX_DIR: join(work, 'state'), CODEX_HOME: join(work, 'home') },
  });
  // The desktop's browser: a desktop entry for https addresses that records what it is given.
  const opener = join(work, 'record-open.sh');
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${join(work, 'opened.txt')}'\n`);
  chmodSync(opener, 0o755);
  mkdirSync(join(session.dataHome, 'applications'), { recursive: true });
  mkdirSync(join(session.dataHome, 'config'), { recursive: true });
  writeFileSync(
    join(session.dataHome, 'applications', 'elvora-e2e-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Opener\nExec=${opener} %u\nMimeType=x-scheme-handler/https;\n`,
  );
  writeFileSync(join(session.dataHome, 'config', 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=elvora-e2e-opener.desktop\n');
});

after(async () => {
  await session?.stop();
  removeFolder(work);
});

const js = (script, args = []) => session.execute(script, args);
const click = async (css) => session.click(await session.waitForElement(css));
const text = (css) => js('return document.querySelector(arguments[0])?.textContent.trim() ?? null;', [css]);
const latestStatus = () => js('return [...document.querySelectorAll(".assistant-reply")].at(-1)?.dataset.status ?? null;');
const latestText = () => js('return [...document.querySelectorAll(".assistant-reply")].at(-1)?.textContent ?? null;');
const latestAnswer = () =>
  js('const a = [...document.querySelectorAll(".assistant-reply")].at(-1); return a ? [...a.querySelectorAll(".text, .step")].map((e) => e.textContent).join("|") : null;');
// The account button names who is signed in (or that nobody is); its menu holds the sign-in action.
const accountShows = (label) => waitFor(`the account showing "${label}"`, async () => (await text('.account-button .identity')) === label);
async function pressAccount() {
  await click('.account-button');
  await click('.account-action');
}
const page = canvasPage(() => session);
let openIdea = null;

// A Workbench placed on a new canvas and linked to a fresh repository through the folder dialog.
async function openWorkbench(repo) {
  openIdea = await page.createCanvas('wb');
  const id = await placeWorkbench(session);
  await linkFolder(session, id, repo);
  return id;
}

// The canvas closed and opened again: the panel is mounted anew from the store.
async function mountView() {
  await page.saved();
  await page.closeCanvas();
  await page.openCard(openIdea);
  await session.waitForElement('.workbench-panel .draft');
}

async function write(message) {
  await js('const d = document.querySelector(".draft"); d.value = ""; d.dispatchEvent(new Event("input"));');
  await session.type(await session.waitForElement('.draft'), message);
  await click('.send');
}

async function send(message) {
  await write(message);
  await waitFor('the composer cleared', async () => (await js('return document.querySelector(".draft").value;')) === '');
}

test('a run streams, its command is approved, and its changes are undone and redone', async (t) => {
  t.after(() => page.closeLeftover());
  const repo = newRepo('repo');
  play(
    {
      ...base(),
      'turn/start': [
        ...started('turn-1'),
        notify('item/agentMessage/delta', { delta: 'Writing the notes. ' }),
        notify('item/started', command('cmd-1', 'make notes', 'inProgress')),
        { sleep_ms: 200 },
        { request: 'item/commandExecution/requestApproval', id: 41, params: { itemId: 'cmd-1', command: 'make notes', cwd: repo, reason: 'writes notes.txt' } },
      ],
    },
    {
      41: [
        { write_file: { path: 'notes.txt', text: 'agent notes\n' } },
        notify('item/completed', command('cmd-1', 'make notes', 'completed')),
        notify('item/agentMessage/delta', { delta: 'Done.' }),
        completed('turn-1'),
      ],
    },
  );
  await openWorkbench(repo);
  await waitFor('the linked folder', async () => (await text('.folder-name')) === 'repo');
  await waitFor('the signed-in account', async () => (await text('.account .identity')) === 'ada@example.com');
  await waitFor('the default access mode', async () => (await js('return document.querySelector(".access-mode")?.dataset.value;')) === 'default');

  await send('Write the notes');
  await waitFor('the streamed text', async () => (await latestText())?.includes('Writing the notes.'));
  await waitFor('the command step', async () => (await text('.step .step-command')) === 'make notes');
  await waitFor('the approval card', async () => (await text('.approval-card .approval-reason')) === 'writes notes.txt');
  assert.equal(await text('.approval-card .approval-cwd'), repo);
  await click('.approval-card .approve');
  await waitFor('the completed run', async () => (await latestStatus()) === 'completed');
  await waitFor('the whole answer', async () => (await latestText())?.includes('Done.'));
  // The answer's own text (its run controls come in when their state is read).
  const shown = await latestAnswer();

  const written = join(repo, 'notes.txt');
  assert.ok(existsSync(written));
  await click('.run-change-controls .run-undo');
  await waitFor('the file undone on disk', () => !existsSync(written));
  await click('.run-change-controls .run-redo');
  await waitFor('the file redone on disk', () => existsSync(written));
  assert.equal(readFileSync(written, 'utf8'), 'agent notes\n');

  // Mounted again, the message reads from the store: the same text, no delta replayed.
  await mountView();
  await waitFor('the stored message', async () => (await latestAnswer()) === shown);
});

test('a run undone file by file keeps Undo and Redo for its files; a new chat\'s Last turn shows no other run', async (t) => {
  t.after(() => page.closeLeftover());
  const repo = newRepo('split');
  play({
    ...base(),
    'turn/start': [
      ...started('turn-s'),
      { write_file: { path: 'a.txt', text: 'a\n' } },
      { write_file: { path: 'b.txt', text: 'b\n' } },
      notify('item/agentMessage/delta', { delta: 'Wrote two files.' }),
      completed('turn-s'),
    ],
  });
  await openWorkbench(repo);
  await waitFor('the signed-in account', async () => (await text('.account .identity')) === 'ada@example.com');
  await send('Write two files');
  await waitFor('the completed run', async () => (await latestStatus()) === 'completed');
  await session.waitForElement('.run-change-controls .run-undo');

  // One file undone in the diff view: the answer keeps Undo for the other and offers Redo for it.
  await click('.run-change-controls .run-review');
  await click('.review-list .review-file[data-path="a.txt"]');
  await waitFor('a.txt shown', () => js('return document.querySelector(".diff-file")?.dataset.path === "a.txt";'));
  await click('.diff-file .diff-undo-file');
  await waitFor('a.txt undone on disk', () => !existsSync(join(repo, 'a.txt')));
  const controls = () => js('return [...document.querySelectorAll(".run-change-controls button, .run-change-controls .run-diverged")].map((e) => e.className.split(" ")[0]);');
  await waitFor('Undo and Redo under the answer', async () => JSON.stringify(await controls()) === JSON.stringify(['run-review', 'run-undo', 'run-redo']));
  await click('.run-change-controls .run-redo');
  await waitFor('a.txt redone on disk', () => existsSync(join(repo, 'a.txt')));
  await waitFor('the whole run undoable again', async () => JSON.stringify(await controls()) === JSON.stringify(['run-review', 'run-undo']));
  await click('.run-change-controls .run-undo');
  await waitFor('both undone on disk', () => !existsSync(join(repo, 'a.txt')) && !existsSync(join(repo, 'b.txt')));
  await waitFor('the run offering Redo', async () => JSON.stringify(await controls()) === JSON.stringify(['run-review', 'run-redo']));

  // A new chat has no turn: its Last turn shows none and offers no undo of the other chat's run.
  await click('.new-chat');
  await waitFor('the new chat empty', () => js('return document.querySelectorAll(".conversation .assistant-reply").length === 0;'));
  await waitFor('no turn in Last turn', async () => (await text('.diff-panel .diff-empty')) === 'No turn selected.');
  assert.equal(await js('return document.querySelectorAll(".diff-panel .diff-undo-all, .diff-panel .diff-redo-all, .diff-panel .diff-undo-file, .diff-panel .diff-redo-file").length;'), 0);
});

test('Deny declines and the run goes on, a second message steers it, and Stop ends it', async (t) => {
  t.after(() => page.closeLeftover());
  const repo = newRepo('steered');
  play(
    {
      ...base(),
      'turn/start': [
        ...started('turn-2'),
        notify('item/started', command('cmd-2', 'rm -rf build', 'inProgress')),
        { request: 'item/commandExecution/requestApproval', id: 51, params: { itemId: 'cmd-2', command: 'rm -rf build' } },
      ],
      'turn/steer': [reply({}), notify('item/agentMessage/delta', { delta: 'Steered. ' })],
      'turn/interrupt': [reply({})],
    },
    { 51: [notify('item/completed', command('cmd-2', 'rm -rf build', 'declined')), notify('item/agentMessage/delta', { delta: 'Going on without it. ' })] },
  );
  await openWorkbench(repo);
  await waitFor('the signed-in account', async () => (await text('.account .identity')) === 'ada@example.com');
  await send('Clean up');
  await click('.approval-card .deny');
  await waitFor('the run going on', async () => (await latestText())?.includes('Going on without it.'));
  assert.equal(await latestStatus(), 'running');
  const received = () => readFileSync(join(work, 'state', `instance-${lastInstance()}.stdin.log`), 'utf8');
  assert.match(received(), /"id":51,"result":\{"decision":"decline"\}/);

  await waitFor('the steer button', async () => (await text('.send')) === 'Steer');
  await send('  and keep the docs  ');
  await waitFor('the steer sent', () => /"method":"turn\/steer".*"text":"and keep the docs"/.test(received()));
  await waitFor('the steered text', async () => (await latestText())?.includes('Steered.'));

  await click('.stop');
  await waitFor('the interrupted run', async () => (await latestStatus()) === 'interrupted');
  assert.equal(await text('.assistant-reply:last-of-type .summary'), 'Run interrupted by user.');
});

function lastInstance() {
  let n = 0;
  while (existsSync(join(work, 'state', `instance-${n + 1}.pid`))) n++;
  return n;
}

test('signing in opens the address and completes with the e-mail; signing out interrupts the run', async (t) => {
  t.after(() => page.closeLeftover());
  const repo = newRepo('account');
  play({
    ...base(signedOut),
    'account/login/start': [
      reply({ authUrl: 'https://auth.openai.com/sign-in?state=a&next=b', loginId: 'login-1' }),
      { await_file: 'signed-in' },
      notify('account/login/completed', { loginId: 'login-1', success: true }),
    ],
    'account/logout': [reply({})],
    'turn/start': started('turn-3'),
  });
  await openWorkbench(repo);
  await accountShows('Not signed in');
  await write('Hello');
  await waitFor('the refusal', async () => (await text('.composer-error')) === 'Sign in with ChatGPT to use Codex in Workbench.');

  await pressAccount();
  await accountShows('Signing in…');
  await waitFor('the opened address', () => existsSync(join(work, 'opened.txt')));
  assert.equal(readFileSync(join(work, 'opened.txt'), 'utf8'), 'https://auth.openai.com/sign-in?state=a&next=b\n');
  play({ ...base(), 'account/logout': [reply({})], 'turn/start': started('turn-3') });
  writeFileSync(join(work, 'state', 'signed-in'), '');
  await waitFor('the signed-in account', async () => (await text('.account .identity')) === 'ada@example.com');

  await send('Run something');
  await waitFor('the running run', async () => (await latestStatus()) === 'running');
  play({ ...base(signedOut), 'account/logout': [reply({})] });
  await pressAccount();
  await accountShows('Not signed in');
  await waitFor('the interrupted run', async () => (await latestStatus()) === 'interrupted');
  assert.equal(await text('.assistant-reply:last-of-type .summary'), 'Run interrupted because ChatGPT was signed out.');
});

test('a server that crashes mid-run fails it at once; a hung answer keeps the program responsive', async (t) => {
  t.after(() => page.closeLeftover());
  const repo = newRepo('faults');
  play({
    ...base(),
    'turn/start': [...started('turn-4'), notify('item/agentMessage/delta', { delta: 'Working. ' }), { await_file: 'crash' }, { crash: true }],
    'turn/steer': [{ await_file: 'never' }],
  });
  await openWorkbench(repo);
  await waitFor('the signed-in account', async () => (await text('.account .identity')) === 'ada@example.com');
  await send('Work');
  await waitFor('the running run', async () => (await latestText())?.includes('Working.'));

  // A steer whose answer never comes: the command waits on its task, and the program answers at once.
  void js('document.querySelector(".draft").value = "more"; document.querySelector(".draft").dispatchEvent(new Event("input")); document.querySelector(".send").click();');
  await waitFor('the steer sent', () => readFileSync(join(work, 'state', `instance-${lastInstance()}.stdin.log`), 'utf8').includes('turn/steer'));
  const pong = await session.invoke('ping');
  assert.equal(pong.ok, true);
  assert.equal(await js('return document.querySelector(".draft").value;'), 'more', 'the steer is still waiting');

  writeFileSync(join(work, 'state', 'crash'), '');
  await waitFor('the failed run', async () => (await latestStatus()) === 'failed', { timeoutMs: 5000, stepMs: 50 });
});
