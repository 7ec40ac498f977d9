// The Workbench panel's chats on a real canvas, with the scriptable Codex App Server: chats made, renamed,
// archived and deleted; a user message edited and resent; a running turn steered and read back; approvals
// answered at a small canvas zoom; a long chat shown from its end; answers in Markdown; the draft over a
// canvas closed and opened again; the sign-in asked for before a send; the account picture; and a Send
// pressed right after typing, also with busy loops on the program's cores.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { clientPoint, createCanvas, openCard, saved, undoLength } from '../lib/canvas.mjs';
import { answerFileDialog, removeFolder, sleep, waitFor, windowInput, xdotool } from '../lib/driver.mjs';
import { loadProgramCores } from '../lib/load.mjs';
import { codexBase, inPanel, linkFolder, workbenchElement, newRepo, notify, placeWorkbench, playCodex, reply, startWorkbenchProgram } from '../lib/workbench.mjs';

const started = (id) => [reply({ turn: { id } }), notify('turn/started', { turn: { id } })];
const completed = (id) => notify('turn/completed', { turn: { id, status: 'completed' } });
const delta = (text) => notify('item/agentMessage/delta', { delta: text });
const command = (id, cmd, status) => ({ item: { id, type: 'commandExecution', command: cmd, status } });
const answering = (text) => ({ ...codexBase(), 'turn/start': [...started('turn-1'), delta(text), completed('turn-1')] });

let session;
let work;
let element; // the Workbench element on the canvas
let workbenchId;
let repo;
let ideaId;
const pointer = windowInput();

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'elvora-e2e-wb-chat-'));
  playCodex(work, answering('Answer.'));
  session = await startWorkbenchProgram(work);
  ideaId = await createCanvas(session, 'chat journeys');
  element = await placeWorkbench(session);
  workbenchId = await js('return document.querySelector(arguments[0]).dataset.workbenchPanel;', [inPanel(element, '').trim()]);
  repo = newRepo(join(work, 'repo'));
  await linkFolder(session, element, repo);
  await waitFor('the signed-in account', async () => (await text(inPanel(element, '.account-button .identity'))) === 'ada@example.com');
});

after(async () => {
  await session?.stop();
  removeFolder(work);
});

const js = (script, args = []) => session.execute(script, args);
const $ = (css) => inPanel(element, css);
const click = async (css) => session.click(await session.waitForElement($(css)));
const text = (css) => js('return document.querySelector(arguments[0])?.textContent.trim() ?? null;', [css]);
const count = (css) => js('return document.querySelectorAll(arguments[0]).length;', [$(css)]);
const invoke = async (cmd, args) => {
  const answer = await session.invoke(cmd, args);
  assert.equal(answer.ok, true, answer.error);
  return answer.value;
};
const selectedChat = () => js('return document.querySelector(arguments[0])?.dataset.chatId ?? null;', [$('.chat-row.selected')]);
const storedMessages = async () => (await invoke('get_workbench_messages', { chatId: await selectedChat() })).map((m) => [m.role, m.content]);
const draft = () => js('return document.querySelector(arguments[0]).value;', [$('.draft')]);
const lastStatus = () => js('return [...document.querySelectorAll(arguments[0])].at(-1)?.dataset.status ?? null;', [$('.assistant-reply')]);
const stdin = () => readFileSync(join(work, 'state', `instance-${lastInstance()}.stdin.log`), 'utf8');

// Each row of the conversation: its kind and its text.
const conversationRows = () =>
  js(
    'return [...document.querySelector(arguments[0]).children].map((e) => [e.className.split(" ")[0], e.querySelector(".text, .steer-text, .user-text")?.textContent.trim() ?? ""]);',
    [$('.conversation')],
  );

function lastInstance() {
  for (let n = 0; ; n++) {
    try {
      readFileSync(join(work, 'state', `instance-${n + 1}.pid`));
    } catch {
      return n;
    }
  }
}

// The next runs play this script: the running server is stopped (a relink to the same folder stops the
// workbench's session; its chats stay), so the next run starts one that reads it.
async function script(on, responses = {}) {
  playCodex(work, on, responses);
  await invoke('relink_workbench', { id: workbenchId, folderPath: repo });
}

// Real keys into the draft, then a real press of Send at once.
async function typeAndSend(message) {
  await pointer.clickAt(await clientPoint(session, $('.draft')));
  pointer.key('ctrl+a', 'BackSpace');
  xdotool('type', '--delay', 15, message);
  await pointer.clickAt(await clientPoint(session, $('.send')));
}

async function newChat() {
  const before = await count('.open-chats .chat-row');
  await click('.new-chat');
  await waitFor('the new chat', async () => (await count('.open-chats .chat-row')) === before + 1);
  return selectedChat();
}

test('chats: a new one is "New Chat", renamed in place, archived and back, deleted after the question', async () => {
  const id = await newChat();
  const row = `.chat-row[data-chat-id="${id}"]`;
  assert.equal(await text($(`${row} .chat-title`)), 'New Chat');

  await click(`${row} .rename-chat`);
  const caret = await js('const i = document.activeElement; return i.classList.contains("rename-input") && i.selectionStart === i.value.length;');
  assert.equal(caret, true, 'the caret starts at the end of the title');
  xdotool('type', '--delay', 15, ' two');
  xdotool('key', 'Escape');
  await waitFor('the rename cancelled', async () => (await text($(`${row} .chat-title`))) === 'New Chat');
  await click(`${row} .rename-chat`);
  xdotool('type', '--delay', 15, ' two');
  xdotool('key', 'Return');
  await waitFor('the renamed chat', async () => (await text($(`${row} .chat-title`))) === 'New Chat two');
  const stored = async (archived) => (await invoke('get_workbench_chats', { workbenchId, archived })).find((c) => c.id === id);
  assert.equal((await stored(false)).title, 'New Chat two');

  await click(`${row} .archive-chat`);
  await waitFor('the chat left the open list', async () => (await count(`.open-chats ${row}`)) === 0);
  await click('.archived-toggle');
  await session.waitForElement($(`.archived-chats ${row}`));
  assert.equal((await stored(true))?.archived, true);
  await click(`.archived-chats ${row} .unarchive-chat`);
  await session.waitForElement($(`.open-chats ${row}`));
  assert.equal((await stored(false))?.archived, false);

  // Escape answers the question, not the canvas, and deletes nothing.
  await click(`.open-chats ${row} .delete-chat`);
  await session.waitForElement('.card[role="alertdialog"]');
  xdotool('key', 'Escape');
  await waitFor('the question gone', () => js('return !document.querySelector(".card[role=alertdialog]");'));
  assert.ok(await js('return !!document.querySelector(".canvas-surface");'), 'the canvas stays open');
  assert.ok(await stored(false));
  await click(`.open-chats ${row} .delete-chat`);
  await session.click(await session.waitForElement('.card[role="alertdialog"] .confirm'));
  await waitFor('the chat deleted', async () => (await count(row)) === 0);
  assert.equal(await stored(false), undefined);
});

test('Send right after typing sends every key once, and the keyboard stays in the draft', async () => {
  await script(answering('Answer.'));
  await newChat();
  const undoBefore = await undoLength(session);
  await typeAndSend('hello world, every key');
  await waitFor('the sent message', async () => (await storedMessages()).length === 2);
  await waitFor('the composer cleared', async () => (await draft()) === '');
  assert.deepEqual((await storedMessages())[0], ['user', 'hello world, every key']);
  assert.equal(await js('return document.activeElement?.classList.contains("draft");'), true);
  await waitFor('the answer', async () => (await lastStatus()) === 'completed');
  // Space goes on into the draft; nothing is sent again.
  xdotool('key', 'space');
  xdotool('type', '--delay', 15, 'abc def');
  await waitFor('the typed draft', async () => (await draft()) === ' abc def');
  await sleep(300);
  assert.equal((await storedMessages()).length, 2);
  // The draft's own undo: the last word goes, the canvas's undo is not touched.
  xdotool('key', '--clearmodifiers', 'ctrl+z');
  await waitFor('the draft undone', async () => (await draft()) === ' abc ');
  xdotool('key', '--clearmodifiers', 'ctrl+shift+z');
  await waitFor('the draft redone', async () => (await draft()) === ' abc def');
  assert.equal(await undoLength(session), undoBefore);
});

test('a user message is edited or resent by cutting the chat back', async () => {
  await script(answering('Answer.'));
  await newChat();
  await typeAndSend('first try');
  await waitFor('the first answer', async () => (await lastStatus()) === 'completed');

  await click('.user-message .resend-message');
  await waitFor('the resent answer', async () => (await count('.user-message')) === 1 && (await lastStatus()) === 'completed');
  const resent = await storedMessages();
  assert.deepEqual(resent, [['user', 'first try'], ['assistant', 'Answer.']]);

  await click('.user-message .edit-message');
  const editor = await session.waitForElement($('.user-message .edit-text'));
  await js('const t = document.querySelector(arguments[0]); t.setSelectionRange(0, t.value.length);', [$('.user-message .edit-text')]);
  await session.type(editor, 'second try');
  xdotool('key', 'Return');
  await waitFor('the edited message', async () => JSON.stringify(await storedMessages()) === JSON.stringify([['user', 'second try'], ['assistant', 'Answer.']]));
  assert.match(stdin(), /"text":"second try"/);
});

test('a running turn is steered: the steer shows where it was sent, and the text after it apart', async () => {
  await script({
    ...codexBase(),
    'turn/start': [...started('turn-2'), delta('Looking at the code.')],
    'turn/steer': [reply({}), delta('Switching to yarn.'), completed('turn-2')],
  });
  await newChat();
  await typeAndSend('build it');
  await waitFor('the first text', async () => (await text($('.assistant-reply .text'))) === 'Looking at the code.');
  await waitFor('the steer button', async () => (await text($('.send'))) === 'Steer');
  // While the turn works, every user message keeps its Edit and Resend in place, disabled.
  const actions = () =>
    js('return [...document.querySelectorAll(arguments[0])].map((m) => [...m.querySelectorAll(".user-actions button")].map((b) => b.disabled));', [$('.user-message')]);
  assert.deepEqual(await actions(), [[true, true]]);
  const height = () => js('return document.querySelector(arguments[0]).getBoundingClientRect().height;', [$('.user-message')]);
  const runningHeight = await height();
  await typeAndSend('  use yarn  ');
  await waitFor('the steer sent', () => /"method":"turn\/steer".*"text":"use yarn"/.test(stdin()));
  await waitFor('the completed turn', async () => (await lastStatus()) === 'completed');
  await waitFor('Edit and Resend usable again', async () => JSON.stringify(await actions()) === '[[false,false]]');
  assert.equal(await height(), runningHeight, 'the user message keeps its height');
  const rows = await conversationRows();
  const expected = [
    ['user-message', 'build it'],
    ['assistant-reply', 'Looking at the code.'],
    ['steer-message', 'use yarn'],
    ['assistant-reply', 'Switching to yarn.'],
  ];
  assert.deepEqual(rows, expected);

  // Read back from the store (another chat, then this one again): the steer keeps its place.
  const steered = await selectedChat();
  await click(`.open-chats .chat-row:not([data-chat-id="${steered}"]) .chat-title`);
  await waitFor('another chat shown', async () => (await selectedChat()) !== steered);
  await click(`.open-chats .chat-row[data-chat-id="${steered}"] .chat-title`);
  await waitFor('the steered chat read back', async () => JSON.stringify(await conversationRows()) === JSON.stringify(expected));
});

test('at a canvas zoom near 60 % the approvals are reachable and only the oldest can be answered', async () => {
  await script(
    {
      ...codexBase(),
      'turn/start': [
        ...started('turn-3'),
        notify('item/started', command('cmd-1', 'make one', 'inProgress')),
        { request: 'item/commandExecution/requestApproval', id: 61, params: { itemId: 'cmd-1', command: 'make one' } },
        notify('item/started', command('cmd-2', 'make two', 'inProgress')),
        { request: 'item/commandExecution/requestApproval', id: 62, params: { itemId: 'cmd-2', command: 'make two' } },
      ],
    },
    { 62: [completed('turn-3')] },
  );
  await pointer.clickAt(await clientPoint(session, '.zoom-pill'));
  pointer.key('ctrl+a');
  xdotool('type', '--delay', 30, '85');
  pointer.key('Return');
  await waitFor('zoom near 0.6', async () =>
    Math.abs((await js('return Number(getComputedStyle(document.querySelector(".canvas-surface")).getPropertyValue("--canvas-zoom"));')) - 0.6) < 0.01,
  );
  await newChat();
  await typeAndSend('make both');
  await waitFor('two approval cards', async () => (await count('.approval-card')) === 2);
  const usable = () => js('return [...document.querySelectorAll(arguments[0])].map((b) => !b.disabled);', [$('.approval-card .approve')]);
  assert.deepEqual(await usable(), [true, false]);

  // Pressed with the real pointer where the card shows, inside the canvas's viewport.
  const pressInView = async (css) => {
    await js('document.querySelector(arguments[0]).scrollIntoView({ block: "nearest" });', [css]);
    const inside = await js(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect(); const v = document.querySelector('.canvas-viewport').getBoundingClientRect();
       return r.top >= v.top && r.bottom <= v.bottom && r.left >= v.left && r.right <= v.right;`,
      [css],
    );
    assert.equal(inside, true, `${css} is inside the canvas's viewport`);
    await pointer.clickAt(await clientPoint(session, css));
  };
  await pressInView(`${$('.approval-card')} .approve`);
  await waitFor('the first approval answered', () => /"id":61,"result":\{"decision":"accept"\}/.test(stdin()));
  await waitFor('one card left', async () => (await count('.approval-card')) === 1);
  await waitFor('the last card usable', async () => JSON.stringify(await usable()) === '[true]');
  await pressInView(`${$('.approval-card')} .deny`);
  await waitFor('the second approval declined', () => /"id":62,"result":\{"decision":"decline"\}/.test(stdin()));
  await waitFor('the completed run', async () => (await lastStatus()) === 'completed');
});

test('a long chat opens at its end; scrolling up brings earlier messages in above, the view staying put', async () => {
  const chatId = await newChat();
  // 300 messages written into the store, as a long-used chat has them.
  const lines = ['BEGIN;'];
  for (let i = 0; i < 150; i++) {
    const at = (n) => `'2030-01-01T00:00:00.${String(2 * i + n).padStart(6, '0')}+00:00'`;
    lines.push(
      `INSERT INTO workbench_messages (id, chat_id, role, content, metadata, created_at) VALUES ('lu-${i}', '${chatId}', 'user', 'Question ${i}', NULL, ${at(0)});`,
      `INSERT INTO workbench_messages (id, chat_id, role, content, metadata, created_at) VALUES ('la-${i}', '${chatId}', 'assistant', 'Answer ${i}', '{"status":"completed"}', ${at(1)});`,
    );
  }
  lines.push('COMMIT;');
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', join(work, 'data', 'elvora', 'ideas.db')], { input: lines.join('\n') });
  // Read back: another chat, then this one.
  await click(`.open-chats .chat-row:not([data-chat-id="${chatId}"]) .chat-title`);
  await waitFor('another chat shown', async () => (await selectedChat()) !== chatId);
  await click(`.open-chats .chat-row[data-chat-id="${chatId}"] .chat-title`);
  const last = $('.assistant-reply[data-message-id="la-149"]');
  await session.waitForElement(last);
  const rendered = () => count('.conversation > [data-message-id]');
  assert.ok((await rendered()) < 300, 'only the end of the chat is in the page');
  const inView = (css) =>
    js(
      'const r = document.querySelector(arguments[0]).getBoundingClientRect(); const v = document.querySelector(arguments[1]).getBoundingClientRect(); return r.bottom <= v.bottom + 1 && r.top >= v.top - 1;',
      [css, $('.conversation')],
    );
  await waitFor('the last answer in view', () => inView(last));

  // Scrolled to the top of what is shown: the earlier rows come in above, and what was at the top stays.
  const top = () => js('return document.querySelector(arguments[0]).dataset.messageId;', [$('.conversation > [data-message-id]')]);
  for (let page = 0; page < 10 && (await rendered()) < 300; page++) {
    const before = await rendered();
    const first = await top();
    const at = () => js('return document.querySelector(arguments[0]).getBoundingClientRect().top;', [$(`[data-message-id="${first}"]`)]);
    await js('document.querySelector(arguments[0]).scrollTop = 0;', [$('.conversation')]);
    const shownAt = await at();
    await waitFor('earlier messages', async () => (await rendered()) > before);
    await waitFor('the view kept', async () => Math.abs((await at()) - shownAt) < 2);
  }
  assert.equal(await rendered(), 300);
  assert.equal(await text($('.conversation > .user-message .user-text')), 'Question 0');
});

test('answers show their Markdown while they stream and after, with code boxed and only safe links', async () => {
  await script({
    ...codexBase(),
    'turn/start': [
      ...started('turn-md'),
      delta('**Bold** start\n\n```js\nconst a = 1;\n```\n'),
      { await_file: 'markdown-more' },
      delta('\n- one\n- [bad](javascript:alert(1)) and [good](https://example.com/x)\n'),
      completed('turn-md'),
    ],
  });
  await newChat();
  await typeAndSend('show markdown');
  const answer = $('.assistant-reply .markdown');
  await waitFor('bold while streaming', async () => (await text(`${answer} strong`)) === 'Bold');
  assert.equal(await lastStatus(), 'running');
  assert.equal(await text(`${answer} pre code`), 'const a = 1;');
  const boxed = await js(
    'const s = getComputedStyle(document.querySelector(arguments[0])); return s.borderTopStyle !== "none" && s.borderTopWidth !== "0px";',
    [`${answer} pre`],
  );
  assert.equal(boxed, true, 'the code block is boxed');
  writeFileSync(join(work, 'state', 'markdown-more'), '');
  await waitFor('the completed answer', async () => (await lastStatus()) === 'completed');
  assert.equal(await count('.assistant-reply .markdown li'), 2);
  const shown = await text(answer);
  assert.doesNotMatch(shown, /\*\*|```|^- /m);
  const links = await js('return [...document.querySelectorAll(arguments[0])].map((a) => [a.textContent, a.getAttribute("href"), a.target, a.rel]);', [`${answer} a`]);
  assert.deepEqual(links, [
    ['bad', null, '_blank', 'noopener noreferrer'],
    ['good', 'https://example.com/x', '_blank', 'noopener noreferrer'],
  ]);
});

test('a draft survives closing the canvas with Escape and opening it again', async () => {
  await newChat();
  await pointer.clickAt(await clientPoint(session, $('.draft')));
  pointer.key('ctrl+a', 'BackSpace');
  xdotool('type', '--delay', 15, 'half a thought');
  await waitFor('the typed draft', async () => (await draft()) === 'half a thought');
  await saved(session);
  // Escape from the canvas itself (keys in the draft stay the draft's); a first one may only drop the
  // element's selection.
  await js('document.activeElement?.blur();');
  await waitFor('the canvas closed with Escape', async () => {
    xdotool('key', 'Escape');
    await sleep(300);
    return js('return !document.querySelector(".canvas-overlay");');
  });
  await openCard(session, ideaId);
  await session.waitForElement($('.draft'));
  await waitFor('the draft back', async () => (await draft()) === 'half a thought');
  await js('const d = document.querySelector(arguments[0]); d.value = ""; d.dispatchEvent(new Event("input", { bubbles: true }));', [$('.draft')]);
});

test('signed out, the chat asks for the sign-in first; a sign-in without a browser shows its whole error and the address', async () => {
  const address = `https://auth.openai.com/oauth/authorize?state=${'x'.repeat(160)}`;
  const signedOut = { account: null, requiresOpenaiAuth: true };
  playCodex(work, {
    ...codexBase(signedOut),
    'account/logout': [reply({})],
    'account/login/start': [reply({ authUrl: address, loginId: 'login-1', type: 'chatgpt' })],
    'account/login/cancel': [reply({})],
  });
  await invoke('logout_workbench_codex_account', {});
  await waitFor('the signed-out account', async () => (await text($('.account-button .identity'))) === 'Not signed in');
  // Before anything is sent.
  await waitFor('the sign-in asked for', async () => (await text($('.sign-in-notice .sign-in-text'))) === 'Sign in with ChatGPT to use Codex in Workbench.');

  // No browser is set up for https addresses here: the sign-in waits on its address, shown in full.
  await click('.sign-in-notice .sign-in-action[data-action="signIn"]');
  await waitFor('the address shown', async () => (await text($('.sign-in-notice .sign-in-address'))) === address);
  const error = await text($('.sign-in-notice .sign-in-error'));
  assert.match(error, /^Failed to open ChatGPT sign-in: .+/);
  const readable = await js(
    'const e = document.querySelector(arguments[0]); const s = getComputedStyle(e); return e.scrollWidth <= e.clientWidth && s.webkitUserSelect !== "none" && s.textOverflow !== "ellipsis";',
    [$('.sign-in-notice .sign-in-error')],
  );
  assert.equal(readable, true, 'the whole error can be read and selected');
  await click('.sign-in-notice .sign-in-action[data-action="cancel"]');
  await waitFor('the sign-in cancelled', async () => (await count('.sign-in-notice .sign-in-address')) === 0 && (await count('.sign-in-notice .sign-in-action[data-action="signIn"]')) === 1);

  // Signed in again for the journeys after this one.
  playCodex(work, codexBase());
  await click('.sign-in-notice .sign-in-action[data-action="signIn"]');
  await waitFor('the signed-in account', async () => (await text($('.account-button .identity'))) === 'ada@example.com');
  assert.equal(await count('.sign-in-notice'), 0);
});

test('the account picture is chosen in its dialog, shown, and removed', async () => {
  const picture = join(work, 'me.png');
  // A 1×1 PNG.
  writeFileSync(picture, Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64'));
  await click('.account-button');
  await click('.choose-picture');
  await answerFileDialog(picture, { title: 'Choose Account Picture' });
  await waitFor('the stored picture', async () => (await invoke('get_workbench_account_preferences', {})).avatarPath?.includes('workbench-avatar'));
  const stored = (await invoke('get_workbench_account_preferences', {})).avatarPath;
  await waitFor('the picture shown', () =>
    js('const i = document.querySelector(arguments[0]); return !!i && i.complete && i.naturalWidth === 1;', [$('.account-button .avatar')]),
  );
  assert.equal(await js('return decodeURIComponent(document.querySelector(arguments[0]).src.split("/").pop());', [$('.account-button .avatar')]), stored);

  await click('.account-button');
  await click('.remove-picture');
  await waitFor('the picture removed', async () => (await invoke('get_workbench_account_preferences', {})).avatarPath === null);
  await waitFor('no picture shown', async () => (await count('.account-button .avatar')) === 0);
});

test('New Chat on a Workbench without a folder says why nothing starts', async () => {
  const bare = await placeWorkbench(session);
  const inBare = (css) => inPanel(bare, css);
  await waitFor('the pane saying why', async () => (await text(inBare('.conversation .empty'))) === 'Link a folder to chat with Codex.');
  await session.click(await session.waitForElement(inBare('.new-chat')));
  await waitFor('New Chat refused', async () => (await text(inBare('.chat-error'))) === 'Link a folder to chat with Codex.');
  assert.equal(await js('return document.querySelectorAll(arguments[0]).length;', [inBare('.chat-row')]), 0);
  // The canvas's undo takes the element away again.
  await session.click(await session.waitForElement('.footer-undo-redo [aria-label="Undo"]'));
  await waitFor('the bare Workbench gone', () => js('return !document.querySelector(arguments[0]);', [workbenchElement(bare)]));
});

// Last in the file: the program stays pinned to the two loaded cores after it.
test('with busy loops on the program\'s two cores, a message typed and sent at once keeps every key, each time', async () => {
  const runs = Number(process.env.ELVORA_E2E_INPUT_RUNS ?? 20);
  await script(answering('Answer.'));
  await newChat();
  const load = loadProgramCores(session);
  const bad = [];
  try {
    for (let run = 0; run < runs; run++) {
      const typed = `note ${run} kept whole`;
      const before = (await storedMessages()).length;
      await typeAndSend(typed);
      await waitFor('the sent message', async () => (await storedMessages()).length >= before + 1, { timeoutMs: 20000 });
      const sent = (await storedMessages())[before];
      if (sent?.[1] !== typed) bad.push({ typed, got: sent?.[1] ?? null });
      await waitFor('the answer', async () => (await storedMessages()).length === before + 2 && (await lastStatus()) === 'completed', { timeoutMs: 20000 });
    }
  } finally {
    load.stop();
  }
  console.log(`Workbench composer type and send: ${runs - bad.length} of ${runs} runs kept every key (cores ${load.cores})`);
  assert.deepEqual(bad, []);
});
