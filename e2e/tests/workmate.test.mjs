// A Workmate chat's Codex turn from the main window, against the scriptable fake App Server laid out in the
// program's resource folder: streamed text, a bridged tool call, a window that stays responsive while the
// server holds its reply, and a server that exits mid-request.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Session, removeFolder, repoRoot, waitFor } from '../lib/driver.mjs';

const CHAT = 'chat-e2e';
const triple = process.arch === 'arm64' ? 'aarch64-unknown-linux-musl' : 'x86_64-unknown-linux-musl';
const reply = (value) => ({ reply: value });
const notify = (method, params) => ({ notify: method, params });
const turn = (id, status = 'completed') => ({ threadId: 'th1', turn: { id, status } });

const script = {
  on: {
    initialize: [reply({ userAgent: 'fake' })],
    'thread/start': [reply({ thread: { id: 'th1' } })],
    'turn/start#1': [
      reply({ turn: { id: 'tu1' } }),
      notify('turn/started', turn('tu1', 'inProgress')),
      ...['Hel', 'lo', '!'].map((delta) => notify('item/agentMessage/delta', { delta })),
      { request: 'item/tool/call', id: 12, params: { callId: 'call-1', tool: 'canvas_read', arguments: {} } },
    ],
    'turn/start#2': [{ await_file: 'release' }, reply({ turn: { id: 'tu2' } }), notify('turn/completed', turn('tu2'))],
    'turn/start#3': [{ exit: 0 }],
  },
  responses: { 12: [notify('turn/completed', turn('tu1'))] },
};

let session;
let peer;

before(async () => {
  peer = mkdtempSync(join(tmpdir(), 'elvora-e2e-codex-'));
  const platform = join(peer, 'resources', 'codex', triple);
  mkdirSync(join(platform, 'bin'), { recursive: true });
  mkdirSync(join(platform, 'codex-path'), { recursive: true });
  const executable = join(platform, 'bin', 'codex');
  writeFileSync(executable, `#!/bin/sh\nexec node "${join(repoRoot, 'tests', 'peers', 'fake_codex_app_server.mjs')}" "$@"\n`);
  chmodSync(executable, 0o755);
  mkdirSync(join(peer, 'state'));
  writeFileSync(join(peer, 'state', 'script.json'), JSON.stringify(script));
  session = await Session.start({ env: { ELVORA_RESOURCE_DIR: join(peer, 'resources'), FAKE_CODEX_DIR: join(peer, 'state') } });
  await session.switchToLabel('main');
  await session.listen('workmate-codex-event', 'workmate-codex-tool-call');
  await session.execute(`
    window.__codex = [];
    document.addEventListener('elvora:event', (e) => {
      const message = JSON.parse(e.detail);
      if (message.event.startsWith('workmate-codex-')) window.__codex.push(message);
    });`);
});

after(async () => {
  await session?.stop();
  removeFolder(peer);
});

const received = () => readFileSync(join(peer, 'state', 'instance-0.stdin.log'), 'utf8').split('\n').filter(Boolean);
const codexEvents = async () => session.execute('return window.__codex;');
const eventsOf = async (type) =>
  (await codexEvents()).filter((e) => e.event === 'workmate-codex-event' && e.payload.eventType === type).map((e) => e.payload);

// Sends a command without waiting; its reply lands in window[key].
const send = (cmd, args, key) =>
  session.execute(
    `const [cmd, args, key] = arguments;
     const id = Math.floor(Math.random() * 1e9);
     document.addEventListener('elvora:rep', function onReply(e) {
       const reply = JSON.parse(e.detail);
       if (reply.id !== id) return;
       document.removeEventListener('elvora:rep', onReply);
       window[key] = reply;
     });
     document.dispatchEvent(new CustomEvent('elvora:req', { detail: JSON.stringify({ id, cmd, args }) }));`,
    [cmd, args, key],
  );
const replyOf = (key) => waitFor(`the reply of ${key}`, () => session.execute('return window[arguments[0]] ?? null;', [key]));

const startArgs = {
  chatId: CHAT,
  input: [{ type: 'text', text: 'What is on the canvas?', text_elements: [] }],
  tools: [{ name: 'canvas_read', description: 'Reads the canvas.', inputSchema: { type: 'object', properties: {} } }],
};

test('a turn streams its text and its tool call is answered once', async () => {
  const started = await session.invoke('start_workmate_codex_turn', startArgs);
  assert.deepEqual([started.ok, started.value], [true, null], started.error);

  const deltas = await waitFor('three text deltas', async () => {
    const found = await eventsOf('text_delta');
    return found.length === 3 ? found : null;
  });
  assert.deepEqual(deltas.map((e) => e.payload.delta), ['Hel', 'lo', '!']);
  assert.ok(deltas.every((e, i) => e.chatId === CHAT && (i === 0 || e.seq > deltas[i - 1].seq)), JSON.stringify(deltas));

  const call = await waitFor('the tool call', async () => (await codexEvents()).find((e) => e.event === 'workmate-codex-tool-call'));
  assert.deepEqual(call.payload, {
    chatId: CHAT,
    requestId: '12',
    params: { callId: 'call-1', tool: 'canvas_read', arguments: {} },
  });
  const answered = await session.invoke('respond_workmate_codex_tool_call', {
    chatId: CHAT,
    requestId: '12',
    content: 'The canvas is empty.',
    success: true,
  });
  assert.equal(answered.ok, true, answered.error);
  await waitFor('the completed turn', async () => (await eventsOf('turn_completed')).length === 1);
  const answers = received().filter((line) => JSON.parse(line).id === 12);
  assert.deepEqual(answers, [
    '{"id":12,"result":{"contentItems":[{"text":"The canvas is empty.","type":"inputText"}],"success":true}}',
  ]);
});

test('the window answers while the server holds back its reply', async () => {
  await send('start_workmate_codex_turn', startArgs, '__second');
  await waitFor('the held turn start', () => received().some((line) => JSON.parse(line).id === 'workmate-4'));
  const ping = await session.invoke('ping');
  assert.deepEqual([ping.ok, ping.value], [true, 'pong']);
  assert.equal(await session.execute('return window.__second ?? null;'), null);
  writeFileSync(join(peer, 'state', 'release'), '');
  const second = await replyOf('__second');
  assert.deepEqual([second.ok, second.value], [true, null], second.error);
});

test('a server that exits fails the waiting start at once and says so', async () => {
  await waitFor('the second turn completed', async () => (await eventsOf('turn_completed')).length === 2);
  await send('start_workmate_codex_turn', startArgs, '__third');
  const third = await replyOf('__third');
  assert.deepEqual([third.ok, third.error], [false, 'Codex App Server stopped.']);
  const stopped = await waitFor('the stop event', async () => (await eventsOf('error'))[0] ?? null);
  assert.deepEqual(stopped.payload, { message: 'Codex App Server stopped.' });
  // The server ran in an empty folder of its own inside the data folder, removed once it stopped.
  const folder = readFileSync(join(peer, 'state', 'instance-0.cwd'), 'utf8');
  assert.ok(folder.startsWith(join(session.dataHome, 'com.elvora.elvora', 'workmate-codex')), folder);
  await waitFor('the removed session folder', () => readdirSync(join(session.dataHome, 'com.elvora.elvora', 'workmate-codex')).length === 0);
});
