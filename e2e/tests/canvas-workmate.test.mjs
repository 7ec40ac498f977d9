// Workmate on a canvas through the real program: the panel's answers from the loopback model service, the
// tools that read and change the canvas with the user's approval, peer faults, and the chat after a restart.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { removeFolder, repoRoot, waitFor } from '../lib/driver.mjs';
import { canvasPage, startAtHome } from '../lib/canvas.mjs';
import { anthropicEvents, geminiEvents, openaiEvents as openai, startModelService } from '../../tests/peers/model_service.mjs';

const dataHome = mkdtempSync(join(tmpdir(), 'elvora-workmate-canvas-e2e-'));
const codexHome = join(dataHome, 'codex');
const triple = process.arch === 'arm64' ? 'aarch64-unknown-linux-musl' : 'x86_64-unknown-linux-musl';
let session;
let peer;
let canvasId;

async function start() {
  session = await startAtHome({
    env: {
      XDG_DATA_HOME: dataHome,
      XDG_CONFIG_HOME: join(dataHome, 'config'),
      ELVORA_CLOUD_API_URL: peer.url,
      ELVORA_RESOURCE_DIR: join(codexHome, 'resources'),
      FAKE_CODEX_DIR: join(codexHome, 'state'),
    },
  });
}

// The fake Codex App Server stands in for the program's Codex binary.
function layOutCodex() {
  const platform = join(codexHome, 'resources', 'codex', triple);
  mkdirSync(join(platform, 'bin'), { recursive: true });
  mkdirSync(join(platform, 'codex-path'), { recursive: true });
  const executable = join(platform, 'bin', 'codex');
  writeFileSync(executable, `#!/bin/sh\nexec node "${join(repoRoot, 'tests', 'peers', 'fake_codex_app_server.mjs')}" "$@"\n`);
  chmodSync(executable, 0o755);
  mkdirSync(join(codexHome, 'state'), { recursive: true });
  writeFileSync(join(codexHome, 'state', 'script.json'), JSON.stringify({ on: { initialize: [{ reply: {} }], 'account/read': [{ reply: { requiresOpenaiAuth: true, account: null } }] } }));
}

before(async () => {
  layOutCodex();
  peer = await startModelService();
  await start();
});

after(async () => {
  await session?.stop();
  await peer?.close();
  removeFolder(dataHome);
});

// Helpers ----------------------------------------------------------------------------------------

const { js, click, createCanvas, openCard } = canvasPage(() => session);

async function openPanel() {
  await click('.workmate-button');
  await waitFor('the panel', () => js('return !!document.querySelector(".workmate-panel textarea");'));
}

async function send(text) {
  const field = await session.waitForElement('.workmate-panel textarea');
  await session.type(field, text);
  await session.request('POST', `/element/${field}/value`, { text: '\uE007' });
}

const messages = async () => {
  const chats = (await session.invoke('get_workmate_chats', { ideaId: canvasId, archived: false })).value;
  return (await session.invoke('get_workmate_messages', { chatId: chats[0].id })).value;
};
const idle = () => waitFor('the answer to end', () => js('return !document.querySelector(".workmate-panel .live");'));
const plannerLines = () => js('return [...document.querySelectorAll(".canvas-surface .editor-line[data-planner-id]")].map((l) => l.textContent);');

// The journeys -----------------------------------------------------------------------------------

test('a question on a canvas streams its answer, stored once, with the history, the snapshot and the tools sent', async () => {
  canvasId = await createCanvas('Garden plan: beans & "sun" > shade');

  await openPanel();
  assert.equal(await js('return document.querySelector(".workmate-panel .panel-title").textContent;'), 'Workmate');
  peer.answerNext('openai', { events: openai(['Plant tomatoes in the sunny corner.']), eventDelayMs: 60 });
  await send('What should I plant?');
  const live = await waitFor('streamed text', () => js('return document.querySelector(".workmate-panel .live-text")?.textContent || null;'));
  assert.ok('Plant tomatoes in the sunny corner.'.startsWith(live), live);
  await idle();
  await waitFor('the stored answer', () =>
    js('return [...document.querySelectorAll(".workmate-panel .message.assistant")].some((m) => m.textContent.includes("sunny corner"));'),
  );

  const stored = await messages();
  assert.deepEqual(stored.map((m) => m.role), ['user', 'assistant']);
  assert.equal(stored[1].content, 'Plant tomatoes in the sunny corner.');
  const request = peer.requests.at(-1).body;
  assert.ok(JSON.stringify(request.input).includes('What should I plant?'), JSON.stringify(request.input));
  assert.match(request.instructions, /## Canvas State/);
  // The model reads the note's line as the user sees it, not its markup, and once.
  const noteLines = request.instructions.match(/^ {2}• Text .*Garden plan.*$/gm) ?? [];
  assert.equal(noteLines.length, 1, noteLines.join('\n'));
  assert.match(noteLines[0], /\[user\] @ .*: "Garden plan: beans & "sun" > shade"$/);
  const tools = request.tools.map((t) => t.name).filter(Boolean);
  assert.ok(tools.includes('canvas_add_text') && tools.includes('canvas_read'), tools.join(','));
});

test('assist mode asks before a change: Approve places the text and one Undo removes it; a read runs without asking', async () => {
  peer.reset();
  peer.answerNext('openai', { events: openai([{ tool: 'canvas_read', id: 'call_read', input: {} }]) });
  peer.answerNext('openai', { events: openai([{ tool: 'canvas_add_text', id: 'call_add', input: { row: 1, col: 1, text: 'Tomatoes here' } }]) });
  peer.answerNext('openai', { events: openai(['Placed it.']) });
  await send('Read the canvas and add a note');
  await waitFor('the approval card', () => js('return document.querySelector(".workmate-panel .approval-title")?.textContent ?? null;'));
  assert.equal(await js('return document.querySelector(".workmate-panel .approval-title").textContent;'), 'Workmate wants to use 1 tool');
  // The read ran before anything was asked: its result went back with the second request.
  assert.ok(JSON.stringify(peer.requests[1].body.input).includes('call_read'));
  assert.deepEqual(await plannerLines(), []);
  await click('.workmate-panel .approve');
  await waitFor('the placed text', async () => (await plannerLines()).includes('Tomatoes here'));
  await idle();
  await click('.space-footer [title^="Undo"]');
  await waitFor('the text undone', async () => (await plannerLines()).length === 0);
  assert.equal(await js('return document.querySelector(".canvas-surface").textContent.includes("Garden plan");'), true);
});

test('Reject leaves the canvas as it was and the model gets the rejection', async () => {
  peer.reset();
  peer.answerNext('openai', { events: openai([{ tool: 'canvas_add_text', id: 'call_no', input: { row: 2, col: 2, text: 'Not wanted' } }]) });
  peer.answerNext('openai', { events: openai(['Understood.']) });
  const before = await js('return document.querySelector(".canvas-surface").innerHTML;');
  await send('Add another note');
  await waitFor('the approval card', () => js('return !!document.querySelector(".workmate-panel .reject");'));
  await click('.workmate-panel .reject');
  await idle();
  assert.equal(await js('return document.querySelector(".canvas-surface").innerHTML;'), before);
  const output = JSON.stringify(peer.requests[1].body.input);
  assert.match(output, /Tool rejected by user\. Do not retry this tool\./);
});

test('a 429 counts down and retries; a cut stream shows an error and stores no answer', async () => {
  peer.reset();
  peer.answerNext('openai', { status: 429, headers: { 'retry-after': '2' }, body: { error: { message: 'Too many requests' } } });
  peer.answerNext('openai', { events: openai(['After the wait.']) });
  await send('Try again later');
  const countdown = await waitFor('the countdown', () => js('return document.querySelector(".workmate-panel .status.rate")?.textContent ?? null;'));
  assert.match(countdown, /Rate limited\. Retrying in \ds\.\.\./);
  await idle();
  await waitFor('the answer after the wait', () => js('return document.querySelector(".workmate-panel .messages").textContent.includes("After the wait.");'));
  assert.equal(peer.requests.length, 2);

  const count = (await messages()).length;
  peer.answerNext('openai', { events: openai(['This answer is cut off before it ends properly']), cutAtByte: 400 });
  await send('Say something long');
  await waitFor('the error', () => js('return document.querySelector(".workmate-panel .status.error")?.textContent ?? null;'));
  await idle();
  const after = await messages();
  assert.equal(after.length, count + 1);
  assert.equal(after.at(-1).role, 'user');
});

test('after a restart the chat is back with its messages in Markdown', async () => {
  await session.stop();
  await start();
  await openCard(canvasId);
  await openPanel();
  await waitFor('the stored messages', () => js('return document.querySelector(".workmate-panel .messages").textContent.includes("sunny corner");'));
  const shown = await js('return document.querySelector(".workmate-panel .messages").textContent;');
  assert.match(shown, /Placed it\./);
  assert.match(shown, /After the wait\./);
  assert.equal(await js('return document.querySelectorAll(".workmate-panel .markdown p").length > 0;'), true);
});

async function chooseModel(provider, label) {
  await click('.workmate-panel .model-button');
  await waitFor('the model popup', () => js('return !!document.querySelector(".workmate-panel .popup");'));
  await js(`document.querySelector(".workmate-panel [title='Show all ${provider} models']").click();`);
  await js(`[...document.querySelectorAll(".workmate-panel .model-list .model-choice")].find((b) => b.querySelector(".label").textContent === ${JSON.stringify(label)}).click();`);
  await waitFor(`${label} chosen`, () => js('return !document.querySelector(".workmate-panel .popup");'));
}

async function newChat() {
  await click('.workmate-panel [title="Chats"]');
  await click('.workmate-panel [title="New Chat"]');
  await click('.workmate-panel [title="Chats"]');
  await waitFor('an empty chat', () => js('return !!document.querySelector(".workmate-panel .messages .empty");'));
}

const answers = () => js('return document.querySelectorAll(".workmate-panel .message.assistant:not(.live)").length;');

test('a chat that used a Workbench tool goes on with every provider: each later request is accepted', async () => {
  const providers = [
    ['openai', 'openai', 'ChatGPT 5.4 Mini', openai],
    ['anthropic', 'anthropic', 'Claude Sonnet 4.6', anthropicEvents],
    ['gemini', 'google', 'Gemini 2.5 Pro', geminiEvents],
  ];
  for (const [route, provider, label, events] of providers) {
    peer.reset();
    await chooseModel(provider, label);
    await newChat();
    peer.answerNext(route, { events: events(['Looking.', { tool: 'workbench_read', id: `wb-${provider}`, input: {} }]) });
    peer.answerNext(route, { events: events(['No Workbench is linked here.']) });
    for (const [i, text] of ['What is in the Workbench?', 'And then?', 'Once more'].entries()) {
      await send(text);
      await waitFor(`answer ${i + 1} with ${label}`, async () => (await answers()) === i + 1);
    }
    assert.deepEqual(
      peer.requests.map((r) => [r.provider, r.refused ?? null]),
      Array(4).fill([route, null]),
      JSON.stringify(peer.requests.map((r) => r.refused)),
    );
    assert.ok(JSON.stringify(peer.requests[1].body).includes(`wb-${provider}`));
    assert.equal(await js('return document.querySelector(".workmate-panel .status.error")?.textContent ?? null;'), null);
  }
});

test('a Codex model answers, and its tool call goes through approval and back to the server', async () => {
  const reply = (value) => ({ reply: value });
  const notify = (method, params) => ({ notify: method, params });
  const turn = (id, status = 'completed') => ({ threadId: 'th1', turn: { id, status } });
  writeFileSync(
    join(codexHome, 'state', 'script.json'),
    JSON.stringify({
      on: {
        initialize: [reply({ userAgent: 'fake' })],
        'account/read': [reply({ requiresOpenaiAuth: true, account: { type: 'chatgpt', email: 'me@example.com', planType: 'plus' } })],
        'thread/start': [reply({ thread: { id: 'th1' } })],
        // The second turn is the layout review after the change; it changes nothing.
        'turn/start#2': [reply({ turn: { id: 'tu2' } }), notify('turn/completed', turn('tu2'))],
        'turn/start': [
          reply({ turn: { id: 'tu1' } }),
          notify('turn/started', turn('tu1', 'inProgress')),
          { request: 'item/tool/call', id: 41, params: { callId: 'call-c1', tool: 'canvas_add_text', arguments: { row: 3, col: 0, text: 'From Codex' } } },
        ],
      },
      responses: { 41: [notify('item/agentMessage/delta', { delta: 'Added the note.' }), notify('turn/completed', turn('tu1'))] },
    }),
  );
  await click('.workmate-panel .model-button');
  await waitFor('the model popup', () => js('return !!document.querySelector(".workmate-panel .popup");'));
  await js('[...document.querySelectorAll(".workmate-panel .provider-row")].find((r) => r.querySelector("[title=\'Show all codex models\']")).querySelector(".model-choice").click();');
  await waitFor('a Codex model', () => js('return /codex/i.test(document.querySelector(".workmate-panel .model-button").textContent);'));

  await send('Put a note at the bottom');
  await waitFor('the approval card', () => js('return !!document.querySelector(".workmate-panel .approve");'));
  await click('.workmate-panel .approve');
  await waitFor('the placed text', async () => (await plannerLines()).includes('From Codex'));
  const logs = readdirSync(join(codexHome, 'state')).filter((name) => name.endsWith('.stdin.log'));
  await waitFor('the answer', () => js('return document.querySelector(".workmate-panel .messages").textContent.includes("Added the note.");'));
  await idle();
  const answer = logs
    .flatMap((name) => readFileSync(join(codexHome, 'state', name), 'utf8').split('\n'))
    .filter(Boolean)
    .map((line) => JSON.parse(line))
    .find((message) => message.id === 41 && message.result);
  assert.equal(answer?.result.success, true, JSON.stringify(answer));
  assert.match(answer.result.contentItems[0].text, /"ok":true/);
});
