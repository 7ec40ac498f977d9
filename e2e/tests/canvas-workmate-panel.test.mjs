// The Workmate panel under real X input: calm text followed as it eases in, a long streamed answer followed to its end, the wheel and
// keys leaving it and the button bringing it back, an answer with approvals, the chat menu and the model popup on screen
// and closed by a click outside, deleting a chat after the question, a header drag that selects and
// scrolls nothing, and a dropped text file that is not UTF-8 refused by its name.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { removeFolder, repoRoot, sleep, visibleWindows, waitFor, windowGeometry, windowInput, xdotool } from '../lib/driver.mjs';
import { canvasPage, closeCanvas, startAtHome } from '../lib/canvas.mjs';
import { openaiEvents as openai, startModelService } from '../../tests/peers/model_service.mjs';

const dataHome = mkdtempSync(join(tmpdir(), 'elvora-workmate-panel-e2e-'));
const pointer = windowInput();
let session;
let peer;
let dragSource;

before(async () => {
  peer = await startModelService();
  session = await startAtHome({ env: { XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(dataHome, 'config'), ELVORA_CLOUD_API_URL: peer.url } });
  pointer.reset();
});

after(async () => {
  dragSource?.kill('SIGTERM');
  await session?.stop();
  await peer?.close();
  removeFolder(dataHome);
});

const { js, click, createCanvas, clientPoint } = canvasPage(() => session);
const { clickAt, moveTo, key, focusWindow, drag } = pointer;

/** How far the message list is from its end, how many screens it holds, and whether the button shows. */
const list = () =>
  js(`const l = document.querySelector('.workmate-panel .messages');
    return { gap: l.scrollHeight - l.scrollTop - l.clientHeight, screens: l.scrollHeight / l.clientHeight,
      button: !!document.querySelector('.workmate-panel .to-latest') };`);
const atEnd = async () => (await list()).gap <= 2;
const answers = () => js('return document.querySelectorAll(".workmate-panel .message.assistant:not(.live)").length;');
/** What the panel shows, for a journey that waited in vain. */
const shown = () =>
  js(`const p = document.querySelector('.workmate-panel');
    return JSON.stringify({ live: p?.querySelector('.live')?.textContent.slice(-120) ?? null, status: p?.querySelector('.status')?.textContent ?? null,
      stop: !!p?.querySelector('[title="Stop"]'), messages: p?.querySelectorAll('.message').length });`);
async function idle() {
  try {
    await waitFor('the answer to end', () => js('return !document.querySelector(".workmate-panel .live");'));
  } catch (error) {
    error.message += `; the panel: ${await shown()}; requests: ${peer.requests.length}`;
    throw error;
  }
}
const inWindow = (css) =>
  js(`const r = document.querySelector(arguments[0])?.getBoundingClientRect();
    return !!r && r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;`, [css]);

/** Types into the composer with the keyboard and sends with Enter. */
async function typeAndSend(text) {
  await clickAt(await clientPoint('.workmate-panel textarea'));
  xdotool('type', '--delay', 8, text);
  key('Return');
}

const longText = (topic, lines) =>
  Array.from({ length: lines }, (_, i) => `${topic} ${i + 1}: a line long enough to fill the panel's width and wrap.`).join('\n');
/** A text streamed in pieces of forty characters. */
const pieces = (text) => text.match(/.{1,40}/gsu);

async function openPanel(title) {
  await createCanvas(title);
  await click('.workmate-button');
  await waitFor('the panel', () => js('return !!document.querySelector(".workmate-panel textarea");'));
}

test('calm text, eased in over seconds, is followed as it grows past the panel', async () => {
  await openPanel('Calm answers');
  peer.answerNext('openai', { events: openai([pieces(longText('Calm', 24))]) });
  await typeAndSend('Take your time');
  await waitFor('the eased text taller than the list', async () => (await list()).screens > 1.3, { timeoutMs: 60000 });
  for (let i = 0; i < 4; i++) {
    assert.ok((await list()).gap < 60, JSON.stringify(await list()));
    await sleep(300);
  }
  await idle();
  await closeCanvas(session);
});

test('a long streamed answer is followed to its end; the wheel leaves the end and the button brings it back', async () => {
  // Text shown as it streams from here on, not eased in: the long answers would take a minute each.
  await js(`const settings = JSON.parse(localStorage.getItem('elvora-settings') ?? '{}');
    localStorage.setItem('elvora-settings', JSON.stringify({ ...settings, modelResponseMode: 'normal' }));`);
  await session.request('POST', '/refresh', {});
  await waitFor('the home page again', () => js('return !!document.querySelector(".dashboard");'));
  await openPanel('Long answers');
  peer.answerNext('openai', { events: openai([pieces(longText('Point', 60))]), eventDelayMs: 12 });
  await typeAndSend('Tell me everything');
  await waitFor('the streamed text', () => js('return !!document.querySelector(".workmate-panel .live-text");'));
  await idle();
  await waitFor('the stored answer', async () => (await answers()) === 1);
  await waitFor('the list at its end', atEnd, { timeoutMs: 5000 });
  assert.ok((await list()).screens > 3, JSON.stringify(await list()));

  moveTo(await clientPoint('.workmate-panel .messages'));
  xdotool('click', '--repeat', 6, '--delay', 40, 4);
  await waitFor('the list scrolled up', async () => (await list()).gap > 200);
  await waitFor('the button to the latest message', async () => (await list()).button);
  // A click on the button within a few hundred milliseconds of the wheel's last step does not move the
  // list in this engine: the journey aims at the button once the list is at rest, as a user would.
  let lastGap = -1;
  await waitFor('the list at rest', async () => {
    const { gap } = await list();
    await new Promise((resolve) => setTimeout(resolve, 150));
    const settled = gap === lastGap && gap === (await list()).gap;
    lastGap = gap;
    return settled;
  });
  await clickAt(await clientPoint('.workmate-panel .to-latest'));
  await waitFor('the list at its end again', atEnd, { timeoutMs: 5000 });
  await waitFor('the button gone', async () => !(await list()).button);

  // Keys scroll the list once it was clicked, and leave its end as the wheel does.
  await clickAt(await clientPoint('.workmate-panel .message.assistant .markdown', 0.3, 0.97));
  key('Prior');
  await waitFor('the list scrolled up by the key', async () => (await list()).gap > 200);
  await waitFor('the button to the latest message again', async () => (await list()).button);
});

test('an answer with approvals keeps the list at its end, card and all', async () => {
  peer.reset();
  peer.answerNext('openai', { events: openai([pieces(longText('Plan', 30)), { tool: 'canvas_add_text', id: 'call_add', input: { row: 1, col: 1, text: 'Tomatoes' } }]), eventDelayMs: 8 });
  peer.answerNext('openai', { events: openai([pieces(longText('Done', 30))]), eventDelayMs: 8 });
  await typeAndSend('Plan the garden and note it');
  await waitFor('the approval card', () => js('return !!document.querySelector(".workmate-panel .approve");'));
  // The batch's text stays above the card.
  assert.match(await js('return document.querySelector(".workmate-panel .live").textContent;'), /Plan 30:/);
  await waitFor('the card at the end', atEnd, { timeoutMs: 5000 });
  await clickAt(await clientPoint('.workmate-panel .approve'));
  await waitFor('the placed text', () => js('return [...document.querySelectorAll(".canvas-surface .editor-line[data-planner-id]")].some((l) => l.textContent === "Tomatoes");'));
  await idle();
  await waitFor('the stored answer', async () => (await answers()) === 2);
  await waitFor('the list at its end', atEnd, { timeoutMs: 5000 });
  assert.match(await js('return document.querySelector(".workmate-panel .messages").textContent;'), /Done 30:/);
});

test('the chat menu and the model popup open on screen and close on a click outside; a chat is deleted only when confirmed', async () => {
  const outside = async () => {
    // A point on the canvas, left of the panel.
    const panel = await js('const r = document.querySelector(".workmate-panel").getBoundingClientRect(); return [r.left - 200, r.top + 40];');
    await clickAt(panel);
  };
  await clickAt(await clientPoint('.workmate-panel [title="Chats"]'));
  await clickAt(await clientPoint('.workmate-panel .chat-row [title="Chat menu"]'));
  await waitFor('the chat menu', () => js('return !!document.querySelector(".chat-menu");'));
  assert.equal(await inWindow('.chat-menu'), true);
  await outside();
  await waitFor('the chat menu closed', () => js('return !document.querySelector(".chat-menu");'));

  await clickAt(await clientPoint('.workmate-panel .model-button'));
  await waitFor('the model popup', () => js('return !!document.querySelector(".workmate-panel .popup");'));
  assert.equal(await inWindow('.workmate-panel .popup'), true);
  await outside();
  await waitFor('the popup closed', () => js('return !document.querySelector(".workmate-panel .popup");'));

  const rows = () => js('return document.querySelectorAll(".workmate-panel .chat-row").length;');
  const before = await rows();
  await clickAt(await clientPoint('.workmate-panel .chat-row [title="Chat menu"]'));
  await clickAt(await clientPoint('.chat-menu .menu-item.danger'));
  await waitFor('the question', () => js('return document.querySelector("#confirm-dialog-title")?.textContent ?? null;').then((t) => t === 'Delete this chat?'));
  focusWindow();
  key('Escape');
  await waitFor('the question gone', () => js('return !document.querySelector("#confirm-dialog-title");'));
  assert.equal(await rows(), before);
});

test('dragging the header past the edge keeps the panel inside and selects and scrolls nothing', async () => {
  const scrolled = () => js('const v = document.querySelector(".canvas-viewport"); return [v.scrollLeft, v.scrollTop];');
  const top = () => js('return document.querySelector(".workmate-panel").getBoundingClientRect().top;');
  const start = await scrolled();
  const startTop = await top();
  const title = await clientPoint('.workmate-panel .panel-title', 0.2, 0.5);
  await drag(title, [[60, 10], [200, 40], [400, 80], [600, 120]]);
  await sleep(200);
  assert.equal(await js('return String(getSelection());'), '');
  assert.deepEqual(await scrolled(), start);
  assert.equal(await inWindow('.workmate-panel'), true);
  assert.ok((await top()) > startTop + 60, 'the panel follows the drag down');
});

test('a dropped text file that is not UTF-8 is refused with a text naming the file', async () => {
  const path = join(dataHome, 'latin1.txt');
  writeFileSync(path, Buffer.from('Caf\xe9 cr\xe8me', 'latin1'));
  // A peer window drags the file with the real pointer; the host reports the drop to the page.
  dragSource = spawn('/usr/bin/python3', [join(repoRoot, 'tests', 'peers', 'x11_file_source.py'), 'drag', path], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    dragSource.stdout.on('data', (data) => String(data).includes('ready') && resolve());
    dragSource.on('exit', (code) => reject(new Error(`drag source ended with ${code}`)));
  });
  const source = windowGeometry(visibleWindows('Drag Source')[0]);
  const [fromX, fromY] = [source.x + 40, source.y + 20];
  const [toX, toY] = pointer.screen(...(await clientPoint('.workmate-panel .messages')));
  xdotool('mousemove', '--sync', fromX, fromY);
  xdotool('mousedown', 1);
  for (let step = 1; step <= 12; step += 1) {
    xdotool('mousemove', Math.round(fromX + ((toX - fromX) * step) / 12), Math.round(fromY + ((toY - fromY) * step) / 12));
    await sleep(50);
  }
  xdotool('mouseup', 1);
  const status = () => js('return document.querySelector(".workmate-panel .status.error")?.textContent.trim() ?? null;');
  await waitFor('the refusal', async () => (await status()) !== null);
  assert.equal(await status(), 'latin1.txt is not UTF-8 text, so Workmate cannot read it.');
  assert.equal(await js('return document.querySelectorAll(".workmate-panel .attachments .chip").length;'), 0);
});
