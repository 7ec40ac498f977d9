// The home page: a note gets text and a pasted image, is moved into a new group; groups are reordered;
// ideas saved in the capture window appear at once, are searched, sorted and deleted together; files
// dropped from another program land in the editor's queue; a picked PDF is previewed before saving; a
// reloaded page does not move under the pointer.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Session, mainWindowGeometry, repoRoot, sleep, visibleWindows, waitFor, windowGeometry, xdotool } from '../lib/driver.mjs';

const PEER = join(repoRoot, 'tests', 'peers', 'x11_file_source.py');
// A 1 x 1 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

let session;
const peers = [];

before(async () => {
  session = await Session.start();
  await session.switchToLabel('main');
  await waitFor('the home page', () => session.execute('return !!document.querySelector(".dashboard");'));
  await session.waitForMaximizedMain();
});

after(async () => {
  for (const peer of peers) peer.kill('SIGTERM');
  await session?.stop();
});

// WebDriver helpers ------------------------------------------------------------------------------

const waitElement = (css) => session.waitForElement(css);
const click = async (css) => session.click(await waitElement(css));
const type = async (css, text) => session.request('POST', `/element/${await waitElement(css)}/value`, { text });
const byText = (css, text) =>
  session.execute(
    `const [css, text] = arguments;
     const el = [...document.querySelectorAll(css)].find((e) => e.textContent.trim() === text);
     if (el) el.setAttribute('data-e2e-target', '1');
     return !!el;`,
    [css, text],
  );
// Clicks the element of `css` whose text is `text`.
async function clickText(css, text) {
  await session.execute('document.querySelectorAll("[data-e2e-target]").forEach((e) => e.removeAttribute("data-e2e-target"));');
  await waitFor(`${css} "${text}"`, () => byText(css, text));
  await click('[data-e2e-target="1"]');
}
const texts = (css) => session.execute('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());', [css]);
const cardTexts = () => texts('.ideas-grid .idea-card-shell .note-text');
const tabNames = () => texts('.tabs-toolbar .tab .tab-name');

// X11 helpers ------------------------------------------------------------------------------------

function startPeer(...args) {
  const peer = spawn('/usr/bin/python3', [PEER, ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  peers.push(peer);
  return new Promise((resolve, reject) => {
    peer.stdout.on('data', (data) => String(data).includes('ready') && resolve(peer));
    peer.on('exit', (code) => reject(new Error(`peer ended with ${code}`)));
  });
}

const mainWindow = mainWindowGeometry;

// The screen point at the centre of an element of the main window's page.
async function screenPoint(css) {
  await waitElement(css);
  const rect = await session.execute('const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];', [css]);
  const window = mainWindow();
  return [Math.round(window.x + rect[0]), Math.round(window.y + rect[1])];
}

// A real right-click with the X pointer.
async function rightClick(css) {
  const [x, y] = await screenPoint(css);
  xdotool('mousemove', '--sync', String(x), String(y));
  xdotool('click', '3');
}

// A mono 16-bit WAV of a 440 Hz tone.
function toneWav(seconds, rate = 8000) {
  const samples = seconds * rate;
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i += 1) data.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

const ideasInStore = async () => (await session.invoke('get_all_ideas')).value;
const groupsInStore = async () => (await session.invoke('get_all_groups')).value;

// The journeys -----------------------------------------------------------------------------------

test('a note gets text and a pasted image, shows both, and moves into a new group', async () => {
  const created = await session.invoke('create_idea', { content: JSON.stringify({ text: 'first thought' }), attachments: [], groupId: null });
  assert.equal(created.ok, true, created.error);
  const id = created.value.id;
  await waitFor('the new card', async () => (await cardTexts()).includes('first thought'));

  // Open the note and edit it.
  await click(`.idea-card-shell[data-idea-id="${id}"] .note-text`);
  await waitElement('.editor-overlay');
  await clickText('.detail-header .header-button', 'Edit');
  await waitElement('.editor-text .editor-line');
  await type('.editor-text', ' and more');

  // A real paste: a peer owns the clipboard with an image, and Ctrl+V goes to the focused window.
  const imagePath = join(session.dataHome, 'pasted.png');
  writeFileSync(imagePath, Buffer.from(PNG, 'base64'));
  await startPeer('clipboard', imagePath);
  xdotool('windowfocus', '--sync', mainWindow().id);
  await session.execute('document.querySelector(".editor-text").focus();');
  xdotool('key', '--clearmodifiers', 'ctrl+v');
  await waitFor('a done image chip', () => session.execute('return !!document.querySelector(".chip.clickable [data-category=image] img");'));
  assert.equal(await session.execute('return document.querySelector(".editor-text").textContent;'), 'first thought and more');

  // Enter saves: the image is stored first, then the text.
  await type('.editor-text', '\uE007');
  await waitFor('view mode', () => session.execute('return !document.querySelector(".editor-text");'));
  const pill = await texts('.dock .pill .tag');
  assert.deepEqual(pill, ['PNG']);
  const stored = (await ideasInStore()).find((idea) => idea.id === id);
  assert.equal(JSON.parse(stored.content).text, '<div>first thought and more</div>');
  assert.equal(stored.attachments.length, 1);
  assert.equal(stored.attachments[0].file_type, 'image');

  // The pill opens the stored picture in the lightbox; Escape closes the picture alone, and the next click
  // reaches the editor beneath.
  await click('.dock .pill');
  await waitFor('the picture', () =>
    session.execute('const img = document.querySelector(".lightbox img"); return !!img && img.complete && img.naturalWidth === 1;'),
  );
  await session.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }] });
  await session.request('DELETE', '/actions');
  await waitFor('the picture closed', () => session.execute('return !document.querySelector(".lightbox");'));
  assert.equal(await session.execute('return !!document.querySelector(".editor-overlay");'), true);
  await click('.dock .pill');
  await waitFor('the picture again', () => session.execute('return !!document.querySelector(".lightbox img");'));
  await click('.lightbox');
  await click('.detail-header .back');
  await waitFor('the editor closed', () => session.execute('return !document.querySelector(".editor-overlay");'));

  // Right-click selects the card; the move dialog creates a group and moves the note into it.
  await rightClick(`.idea-card-shell[data-idea-id="${id}"] .note-text`);
  await waitFor('selection mode', () => session.execute('return document.querySelector(".dashboard").classList.contains("selection-active");'));
  await click('.tabs-toolbar [title="Selection"]');
  await clickText('.tabs-toolbar .menu button', 'Move to Group');
  await type('#move-new-group', 'Work');
  await clickText('.modal button', 'Create');
  await waitFor('the Work tab', async () => (await tabNames()).includes('Work'));
  const work = (await groupsInStore()).find((group) => group.name === 'Work');
  assert.equal((await ideasInStore()).find((idea) => idea.id === id).group_id, work.id);
  assert.deepEqual(await cardTexts(), []);
  await clickText('.tabs-toolbar .tab-name', 'Work');
  await waitFor('the card under Work', async () => (await cardTexts()).includes('first thought and more'));
  await clickText('.tabs-toolbar .tab-name', 'Ungrouped');
});

test('groups are added and reordered; ideas from the capture window are searched, sorted and deleted together', async () => {
  for (const name of ['Alpha', 'Beta']) {
    await click('.tabs-toolbar [title="Edit Groups"]');
    await clickText('.tabs-toolbar .menu button', 'Add Group');
    await type('.modal input[placeholder="New Group Name"]', `${name}\uE007`);
    await waitFor(`the ${name} tab`, async () => (await tabNames()).includes(name));
  }
  const before = (await groupsInStore()).map((group) => group.name);
  assert.deepEqual(await tabNames(), ['Ungrouped', ...before]);

  // Drag the last group's handle to the top with the real pointer.
  await click('.tabs-toolbar [title="Edit Groups"]');
  await clickText('.tabs-toolbar .menu button', 'Arrange Groups');
  const last = before[before.length - 1];
  const [fromX, fromY] = await screenPoint('.modal .row:last-child .drag-handle');
  const [, toY] = await screenPoint('.modal .row:first-child .drag-handle');
  xdotool('mousemove', '--sync', String(fromX), String(fromY));
  xdotool('mousedown', '1');
  for (let step = 1; step <= 10; step += 1) {
    xdotool('mousemove', '--sync', String(fromX + step), String(Math.round(fromY + ((toY - 12 - fromY) * step) / 10)));
    await sleep(30);
  }
  xdotool('mouseup', '1');
  const wanted = [last, ...before.slice(0, -1)];
  await waitFor('the new order stored', async () => JSON.stringify((await groupsInStore()).map((g) => g.name)) === JSON.stringify(wanted));
  assert.deepEqual(await texts('.modal .row-name'), wanted);
  await clickText('.modal button', 'Done');
  assert.deepEqual(await tabNames(), ['Ungrouped', ...wanted]);

  // Ideas saved in the capture window reach this page by event, without a reload.
  await session.switchToLabel('capture');
  for (const text of ['Idea 10', 'idea 2', 'Idea 1']) {
    const created = await session.invoke('create_idea', { content: JSON.stringify({ text }), attachments: [], groupId: null });
    assert.equal(created.ok, true, created.error);
  }
  await session.switchToLabel('main');
  await waitFor('three new cards', async () => (await cardTexts()).length === 3);
  assert.deepEqual(await cardTexts(), ['Idea 1', 'idea 2', 'Idea 10']);

  await click('.sort-button');
  await clickText('.sort-menu button', 'Ascending (A-Z)');
  await waitFor('title order', async () => JSON.stringify(await cardTexts()) === JSON.stringify(['Idea 1', 'idea 2', 'Idea 10']));
  await click('.sort-button');
  await clickText('.sort-menu button', 'Descending (Z-A)');
  await waitFor('reversed order', async () => JSON.stringify(await cardTexts()) === JSON.stringify(['Idea 10', 'idea 2', 'Idea 1']));

  await type('.home-header input[type="search"]', '  IDEA   1 ');
  await waitFor('the matches', async () => JSON.stringify(await cardTexts()) === JSON.stringify(['Idea 10', 'Idea 1']));
  assert.deepEqual(await texts('.tabs-toolbar .tab .badge'), ['2', '0', '0', '0']);
  assert.equal((await texts('.tabs-toolbar .total'))[0], '2 ideas');
  await type('.home-header input[type="search"]', '\uE009a\uE000\uE003');
  await waitFor('all cards again', async () => (await cardTexts()).length === 3);

  // Select every shown card, then delete them after the confirmation.
  await rightClick('.ideas-grid .idea-card-shell:first-child .note-text');
  await waitFor('selection mode', () => session.execute('return document.querySelector(".dashboard").classList.contains("selection-active");'));
  await click('.tabs-toolbar .select-all input');
  await waitFor('three selected', async () => (await texts('.idea-card-shell.selected')).length === 3);
  await click('.tabs-toolbar [title="Selection"]');
  await clickText('.tabs-toolbar .menu button', 'Delete Ideas');
  await waitFor('the question', async () => (await texts('#confirm-dialog-title')).includes('Delete 3 ideas?'));
  await clickText('.actions button', 'Delete');
  await waitFor('an empty tab', async () => (await texts('.no-ideas')).includes('No ideas in this group yet'));
  const left = await ideasInStore();
  assert.deepEqual(left.map((idea) => JSON.parse(idea.content).text), ['<div>first thought and more</div>']);
});

test('a file dropped from another program joins the note, and its sound plays and seeks in the viewer', async () => {
  const created = await session.invoke('create_idea', { content: JSON.stringify({ text: 'listen' }), attachments: [], groupId: null });
  const id = created.value.id;
  await waitFor('the card', async () => (await cardTexts()).includes('listen'));
  await click(`.idea-card-shell[data-idea-id="${id}"] .note-text`);
  await clickText('.detail-header .header-button', 'Edit');
  await waitElement('.editor-text .editor-line');

  // A peer window drags the file with the real pointer; the host reports the drop to the page.
  const tonePath = join(session.dataHome, 'tone.wav');
  writeFileSync(tonePath, toneWav(3));
  await startPeer('drag', tonePath);
  const [sourceId] = visibleWindows('Drag Source');
  const source = windowGeometry(sourceId);
  const [fromX, fromY] = [source.x + 40, source.y + 20];
  const [toX, toY] = await screenPoint('.editor-area');
  xdotool('mousemove', '--sync', String(fromX), String(fromY));
  xdotool('mousedown', '1');
  for (let step = 1; step <= 12; step += 1) {
    xdotool('mousemove', String(Math.round(fromX + ((toX - fromX) * step) / 12)), String(Math.round(fromY + ((toY - fromY) * step) / 12)));
    await sleep(50);
  }
  await waitFor('the drop overlay', async () => (await texts('.drop-overlay')).includes('Drop files here'));
  xdotool('mouseup', '1');
  await waitFor('a done chip for the file', async () => (await texts('.chip.clickable .name')).includes('tone.wav'));
  assert.deepEqual(await texts('.drop-overlay'), []);

  await type('.editor-text', '\uE007');
  await waitFor('the stored sound', async () => (await texts('.dock .pill .tag')).includes('WAV'));
  const stored = (await ideasInStore()).find((idea) => idea.id === id);
  assert.deepEqual(stored.attachments.map((a) => a.file_type), ['audio']);

  // The viewer plays the stored file from a Blob URL, and seeking moves the playback.
  await click('.dock .pill[aria-label="Open tone.wav"]');
  await waitFor('the audio player', () => session.execute('const a = document.querySelector(".viewer audio"); return !!a && a.src.startsWith("blob:");'));
  const played = await session.executeAsync(
    `const done = arguments[0];
     const audio = document.querySelector('.viewer audio');
     const fail = (why) => done({ error: why, code: audio.error && audio.error.code });
     audio.addEventListener('error', () => fail('error'));
     const seekTo = () => {
       audio.addEventListener('seeked', () => done({ duration: audio.duration, at: audio.currentTime }), { once: true });
       audio.currentTime = 2;
     };
     const started = () => (audio.currentTime > 0 ? seekTo() : setTimeout(started, 50));
     audio.play().then(started, (e) => fail(String(e)));`,
  );
  assert.equal(played.error, undefined, JSON.stringify(played));
  assert.ok(Math.abs(played.duration - 3) < 0.1, `duration ${played.duration}`);
  assert.ok(played.at >= 1.9, `position after seeking ${played.at}`);
  await click('.viewer [title="Close (Esc)"]');
  await waitFor('the viewer closed', () => session.execute('return !document.querySelector(".viewer");'));
});

test('a PDF picked into the editor is shown in the viewer before the note is saved', async () => {
  // An editor left open by an earlier journey is closed first.
  if (await session.execute('return !!document.querySelector(".editor-overlay");')) {
    await click('.editor-overlay .back[aria-label="Close"]');
    await waitFor('the editor closed', () => session.execute('return !document.querySelector(".editor-overlay");'));
  }
  const created = await session.invoke('create_idea', { content: JSON.stringify({ text: 'read this' }), attachments: [], groupId: null });
  await waitFor('the card', async () => (await cardTexts()).includes('read this'));
  await click(`.idea-card-shell[data-idea-id="${created.value.id}"] .note-text`);
  await clickText('.detail-header .header-button', 'Edit');
  await waitElement('.editor-text .editor-line');
  const pdfPath = join(session.dataHome, 'paper.pdf');
  writeFileSync(pdfPath, '%PDF-1.4\n%%EOF\n');
  await session.request('POST', `/element/${await waitElement('.editor-overlay input[type=file]')}/value`, { text: pdfPath });
  await click('.chip.clickable');
  // WebKitGTK leaves a frame of a blob: address empty; a data: address shows its built-in PDF viewer.
  const source = await waitFor('the PDF frame', () => session.execute('return document.querySelector(".viewer iframe")?.src ?? null;'));
  assert.match(source, /^data:application\/pdf;base64,/);
  await click('.viewer [title="Close (Esc)"]');
});

test('a reloaded home page is laid out where it stays from its first frame, and a card clicked at once opens', async () => {
  const created = await session.invoke('create_idea', { content: JSON.stringify({ text: 'after the reload' }), attachments: [], groupId: null });
  assert.equal(created.ok, true, created.error);
  await session.execute('window.__beforeReload = true; location.reload();');
  // Looked at as often as WebDriver answers: the "Loading…" text fades out for 150 ms as the page comes.
  const PLACE = `if (window.__beforeReload || !document.querySelector('.dashboard')) return null;
    return { top: document.querySelector('.dashboard').getBoundingClientRect().top, loading: !!document.querySelector('.app-shell > .loading') };`;
  const first = await waitFor('the reloaded home page', () => session.execute(PLACE), { stepMs: 0 });
  const settled = await waitFor('the loading text gone', async () => {
    const place = await session.execute(PLACE);
    return place && !place.loading ? place : null;
  });
  assert.equal(first.top, settled.top, `first seen at ${first.top} px${first.loading ? ' beside the loading text' : ''}, then at ${settled.top} px`);

  // A pointer aimed at the card as soon as it shows lands on it.
  await click(`.idea-card-shell[data-idea-id="${created.value.id}"]`);
  await waitElement('.editor-overlay');
  assert.match(await session.execute('return document.querySelector(".editor-overlay").textContent;'), /after the reload/);
});
