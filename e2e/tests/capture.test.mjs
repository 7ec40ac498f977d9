// The capture window: the shortcut brings it up, a note with a picked and a dropped file or with a voice
// note is saved into the group chosen for capture with Enter, the window hides and the idea is listed.
// Escape, or the shortcut again while the window is in front, discards.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Session, removeFolder, repoRoot, sleep, visibleWindows, waitFor, windowGeometry } from '../lib/driver.mjs';

const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const PEER = join(repoRoot, 'tests', 'peers', 'x11_file_source.py');
// A 1 x 1 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
let session;
let files;
const peers = [];

before(async () => {
  files = mkdtempSync(join(tmpdir(), 'elvora-e2e-capture-'));
  session = await Session.start();
  await session.switchToLabel('main');
});

after(async () => {
  for (const peer of peers) peer.kill('SIGTERM');
  await session?.stop();
  removeFolder(files);
});

const find = (css) => session.waitForElement(css);

const sendKeys = async (css, text) => session.request('POST', `/element/${await find(css)}/value`, { text });
const click = async (css) => session.click(await find(css));

// Calls a command from the main window.
async function ok(cmd, args) {
  await session.switchToLabel('main');
  const reply = await session.invoke(cmd, args);
  assert.equal(reply.ok, true, `${cmd}: ${reply.error}`);
  return reply.value;
}

// Brings the capture window up by the shortcut and waits until its page is open and empty.
async function openCapture() {
  await session.switchToLabel('main');
  await waitFor('a hidden capture window', () => visibleWindows('Capture').length === 0);
  execFileSync('xdotool', ['key', 'ctrl+shift+i']);
  await waitFor('a visible capture window', () => visibleWindows('Capture').length > 0);
  await session.switchToLabel('capture');
  await waitFor('the open capture page', () =>
    session.execute(`return !!document.querySelector('.capture.open .editor-line') && document.title === 'Capture';`),
  );
}

async function ideasInGroup(groupId) {
  return (await ok('get_all_ideas')).filter((idea) => idea.group_id === groupId);
}

test('a note with a picked and a dropped file is saved with Enter into the group the home page shows', async () => {
  const group = await ok('create_group', { name: 'Captured' });
  // The home page reads its groups when it starts; choosing the tab makes it the capture group.
  await session.request('POST', '/refresh', {});
  await session.switchToLabel('main');
  const tab = `[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.includes('Captured'))`;
  await waitFor('the group tab', () => session.execute(`return !!${tab};`));
  await session.execute(`${tab}.click();`);
  // The page tells the native side on its next frame.
  await waitFor('the capture group', async () => {
    await session.switchToLabel('capture');
    return (await session.invoke('get_capture_group_context')).value === group.id;
  });
  const picked = join(files, 'notes.txt');
  writeFileSync(picked, 'picked file body');

  await openCapture();
  await click('.editor');
  await sendKeys('.editor', 'Buy oat milk https://example.com/list');
  await sendKeys('input[type=file]', picked);
  await waitFor('the pending file', () => session.execute(`return document.body.textContent.includes('notes.txt');`));
  // A file dragged in from another program, as the page receives it.
  await session.execute(`
    const transfer = new DataTransfer();
    transfer.items.add(new File(['dropped body'], 'dropped.md', { type: 'text/markdown' }));
    const area = document.querySelector('.editor-area');
    for (const type of ['dragenter', 'dragover', 'drop'])
      area.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));`);
  await waitFor('the dropped file', () => session.execute(`return document.body.textContent.includes('dropped.md');`));
  assert.equal(await session.execute(`return document.querySelectorAll('.link-chip').length;`), 1);
  await sendKeys('.editor', ENTER);

  await session.switchToLabel('main');
  await waitFor('the capture window to hide', () => visibleWindows('Capture').length === 0);
  const saved = await waitFor('the saved idea', async () => (await ideasInGroup(group.id))[0]);
  const content = JSON.parse(saved.content);
  assert.deepEqual(Object.keys(content), ['text', 'strokes']);
  assert.match(content.text, /^<div>Buy oat milk https:\/\/example\.com\/list<\/div>$/);
  assert.deepEqual(content.strokes, []);
  const names = saved.attachments.map((a) => a.file_path.split('/').pop());
  assert.equal(names.length, 2);
  assert.ok(names[0].endsWith('notes.txt') && names[1].endsWith('dropped.md'), names.join(', '));
  assert.deepEqual(saved.attachments.map((a) => a.file_type), ['file', 'file']);

  // The home page shows it in that group without a reload.
  await waitFor('the card on the home page', () =>
    session.execute(`return [...document.querySelectorAll('.idea-card')].some((c) => c.textContent.includes('Buy oat milk'));`),
  );

  // The next capture starts empty.
  await openCapture();
  assert.equal(await session.execute(`return document.querySelector('.editor').textContent;`), '');
  assert.equal(await session.execute(`return document.querySelectorAll('.pending *').length;`), 0);
  await sendKeys('.editor', ESCAPE);
});

test('Enter while a voice note records finishes it and saves it with the note', async () => {
  const group = await ok('create_group', { name: 'Voice' });
  await ok('set_capture_group_context', { groupId: group.id });

  await openCapture();
  await click('button[title="Record Audio"]');
  await waitFor('the recording time', () =>
    session.execute(`const t = document.querySelector('[data-testid=recording-time]'); return t && t.textContent === '0:01';`),
  );
  await sendKeys('.editor', ENTER);

  await session.switchToLabel('main');
  await waitFor('the capture window to hide', () => visibleWindows('Capture').length === 0);
  const saved = await waitFor('the saved voice note', async () => (await ideasInGroup(group.id))[0]);
  assert.equal(saved.attachments.length, 1);
  const [audio] = saved.attachments;
  assert.equal(audio.file_type, 'audio');
  assert.match(audio.file_path, /recording-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.(webm|m4a)$/);
});

test('a second press of the shortcut while the window is in front hides it', async () => {
  await openCapture();
  await waitFor('the focused editor', () => session.execute(`return document.hasFocus() && document.activeElement?.classList.contains('editor');`));
  execFileSync('xdotool', ['key', 'ctrl+shift+i']);
  await waitFor('the capture window to hide', () => visibleWindows('Capture').length === 0);
});

// A peer that owns the X clipboard with a picture, as a screenshot tool leaves it.
function servePictureOnClipboard(path) {
  writeFileSync(path, Buffer.from(PNG, 'base64'));
  const peer = spawn('/usr/bin/python3', [PEER, 'clipboard', path], { stdio: ['ignore', 'pipe', 'inherit'] });
  peers.push(peer);
  return new Promise((resolve, reject) => {
    peer.stdout.on('data', (data) => String(data).includes('ready') && resolve(peer));
    peer.on('exit', (code) => reject(new Error(`peer ended with ${code}`)));
  });
}

test('a screenshot pasted with Ctrl+V is saved with the note as an image', async () => {
  const group = await ok('create_group', { name: 'Pasted' });
  await ok('set_capture_group_context', { groupId: group.id });
  const peer = await servePictureOnClipboard(join(files, 'shot.png'));
  await openCapture();
  await waitFor('the focused editor', () => session.execute(`return document.hasFocus() && document.activeElement?.classList.contains('editor');`));
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+v']);
  await waitFor('the pasted picture', () => session.execute(`return !!document.querySelector('.chip [data-category=image] img');`));
  assert.equal(await session.execute(`return document.querySelector('.editor').textContent;`), '');
  peer.kill('SIGTERM');
  await sendKeys('.editor', ENTER);

  await session.switchToLabel('main');
  const saved = await waitFor('the saved note', async () => (await ideasInGroup(group.id))[0]);
  assert.deepEqual(saved.attachments.map((a) => a.file_type), ['image']);
});

// The capture window's X geometry: [x, y, width, height].
function captureGeometry() {
  const { x, y, width, height } = windowGeometry(visibleWindows('Capture')[0]);
  return [x, y, width, height];
}
const centred = ([x, y, width, height]) => x === (1920 - width) / 2 && y === (1080 - height) / 2;

// The colours on the X screen at page points of the capture window, as "rrggbb" texts.
function capturePixels(points) {
  const [x, y] = captureGeometry();
  const args = points.map(([px, py]) => `${x + Math.round(px)},${y + Math.round(py)}`);
  return JSON.parse(execFileSync('/usr/bin/python3', [join(repoRoot, 'tests/peers/x11_pixels.py'), ...args], { encoding: 'utf8' }));
}

test('the shown window has its page on screen: the card and the Save button in their own colours', async () => {
  await openCapture();
  // A point of the footer where nothing is drawn over the card, and one inside the round Save button
  // beside its icon, each in the colour of the first opaque background under it.
  const spots = await session.execute(`
    const opaqueBackground = (element) => {
      for (; element; element = element.parentElement) {
        const [r, g, b, a = 1] = getComputedStyle(element).backgroundColor.match(/[\\d.]+/g).map(Number);
        if (a === 1) return [r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('');
      }
      return null;
    };
    const at = (element, fx, fy) => {
      const r = element.getBoundingClientRect();
      return [r.left + r.width * fx, r.top + r.height * fy, opaqueBackground(element)];
    };
    return [at(document.querySelector('.footer .spacer'), 0.5, 0.5), at(document.querySelector('button[title="Save"]'), 0.25, 0.5)];`);
  const expected = spots.map((spot) => spot[2]);
  assert.ok(expected.every(Boolean) && expected[0] !== expected[1], `colours ${expected}`);
  let seen;
  await waitFor(`the colours ${expected} on screen`, () => (seen = capturePixels(spots)).every((colour, i) => colour === expected[i]), {
    timeoutMs: 10000,
  }).catch((error) => {
    throw new Error(`${error.message}; on screen ${seen}`);
  });
  await sendKeys('.editor', ESCAPE);
});

test('Fullscreen and back centres the window each time and leaves the page at its own size', async () => {
  await openCapture();
  // The drawing tools first: the pen's colour shows as a swatch, not squeezed to a line.
  await click('button[title="Draw"]');
  const swatch = await waitFor('the colour swatch', () =>
    session.execute(`const r = document.querySelector('.toolbar [title="Pick color"]')?.getBoundingClientRect(); return r ? [r.width, r.height] : null;`),
  );
  assert.ok(swatch[0] >= 16 && swatch[1] >= 16, `swatch ${swatch}`);
  await click('button[title="Draw"]');
  await click('button[title="Fullscreen"]');
  await waitFor('the expanded window', () => {
    const geometry = captureGeometry();
    return geometry[2] === 900 && geometry[3] === 450 && centred(geometry);
  });
  await click('button[title="Exit Fullscreen"]');
  await waitFor('the restored window', () => {
    const geometry = captureGeometry();
    return geometry[2] === 600 && geometry[3] === 300 && centred(geometry);
  });
  // Unscaled: the shrink that the restore played no longer holds.
  await waitFor('the page at its own size', () =>
    session.execute(`const card = document.querySelector('.card');
      const style = getComputedStyle(card);
      const matrix = new DOMMatrix(style.transform === 'none' ? undefined : style.transform);
      return !document.querySelector('.capture.expanded') && matrix.a === 1 && matrix.d === 1 && style.opacity === '1';`),
  );
  await sendKeys('.editor', ESCAPE);
});

test('Escape discards the note and hides the window', async () => {
  const before = (await ok('get_all_ideas')).length;
  await openCapture();
  await click('.editor');
  await sendKeys('.editor', 'never saved');
  await sendKeys('.editor', ESCAPE);
  await session.switchToLabel('main');
  await waitFor('the capture window to hide', () => visibleWindows('Capture').length === 0);
  await sleep(300);
  assert.equal((await ok('get_all_ideas')).length, before);
});
