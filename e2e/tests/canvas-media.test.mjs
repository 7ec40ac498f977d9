// Media cards on a real canvas: files chosen in the media-insert panel, a pasted screenshot, the existing
// attachments inserted and deleted, the audio player, and the document viewer, with real pointer and keys.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { removeFolder, repoRoot, sleep, waitFor, windowInput, xdotool } from '../lib/driver.mjs';
import { canvasPage, startAtHome } from '../lib/canvas.mjs';

const PEER = join(repoRoot, 'tests', 'peers', 'x11_file_source.py');
// A 1 x 1 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const NOTES = '# Plan\n\nFirst line of the notes.\nSecond line.';

const dataHome = mkdtempSync(join(tmpdir(), 'elvora-canvas-media-e2e-'));
const files = join(dataHome, 'picked');
let session;
let ideaId;
const peers = [];

before(async () => {
  mkdirSync(files);
  session = await startAtHome({ env: { XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(dataHome, 'config') } });
});

after(async () => {
  for (const peer of peers) peer.kill('SIGTERM');
  await session?.stop();
  removeFolder(dataHome);
});

// Fixtures ---------------------------------------------------------------------------------------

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

// A one-page PDF of 300 by 400 points, filled blue.
function bluePdf() {
  const content = '0 0 1 rg 0 0 300 400 re f';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R /Resources << >> >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  let text = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const at = text.length;
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) text += `${String(at).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return text;
}

function fixture(name, body) {
  const path = join(files, name);
  writeFileSync(path, body);
  return path;
}

// A peer that owns the X clipboard with a picture, as a screenshot tool leaves it.
function servePictureOnClipboard(path) {
  const peer = spawn('/usr/bin/python3', [PEER, 'clipboard', path], { stdio: ['ignore', 'pipe', 'inherit'] });
  peers.push(peer);
  return new Promise((resolve, reject) => {
    peer.stdout.on('data', (data) => String(data).includes('ready') && resolve(peer));
    peer.on('exit', (code) => reject(new Error(`peer ended with ${code}`)));
  });
}

// Helpers ----------------------------------------------------------------------------------------

const { js, click, clientPoint, storedContent, createCanvas, openCard, closeCanvas } = canvasPage(() => session);
const jsAsync = (script, args = []) => session.executeAsync(script, args);
const count = (css) => js('return document.querySelectorAll(arguments[0]).length;', [css]);
const textOf = (css) => js('return document.querySelector(arguments[0])?.textContent.trim() ?? null;', [css]);
const attachmentsInStore = async () => (await session.invoke('get_all_ideas')).value.find((idea) => idea.id === ideaId).attachments;

const pointer = windowInput();
const { moveTo, key } = pointer;
const clickOn = async (css, { fx = 0.5, fy = 0.5, repeat = 1 } = {}) => pointer.clickAt(await clientPoint(css, fx, fy), 1, { repeat });

// The cards on the surface: subtype and size, in document order.
const cards = () =>
  js(`return [...document.querySelectorAll('.canvas-surface > .media-structure')].map((card) => ({
    id: card.dataset.structureId, attachment: card.dataset.attachmentId, kind: card.dataset.mediaSubtype,
    path: card.dataset.filePath, width: card.style.width, height: card.style.height,
    left: parseFloat(card.style.left), top: parseFloat(card.style.top) }));`);

const card = (kind) => `.canvas-surface > .media-structure[data-media-subtype="${kind}"]`;

// New cards all come centred in the view; they are laid out in a row so that each can be pressed.
async function spreadCards() {
  await js(`const cards = [...document.querySelectorAll('.canvas-surface > .media-structure')];
    let left = parseFloat(cards[0].style.left) - 700;
    const top = parseFloat(cards[0].style.top);
    for (const card of cards) {
      card.style.left = left + 'px';
      card.style.top = top + 'px';
      left += parseFloat(card.style.width) + 16;
    }`);
  await sleep(200);
}

async function openPanel(tab) {
  if (!(await count('.media-insert-panel'))) await clickOn('.insert-toolbar .insert-tool[title="Media Insert"]');
  await session.waitForElement('.media-insert-panel');
  if (tab === 'Existing') await clickOn('.media-insert-panel .media-tab:nth-child(2)');
}

// Files picked in the panel. Under automation the web view answers a file chooser itself, with the files
// WebDriver hands it, so the picker is answered through WebDriver's file upload.
async function pickFiles(paths) {
  const input = await session.waitForElement('.media-insert-panel input[type=file]');
  await session.request('POST', `/element/${input}/value`, { text: paths.join('\n') });
}

// The journeys -----------------------------------------------------------------------------------

test('"Choose Files" makes a card of each kind at its size, with the PDF thumbnail, the text preview and the label', async () => {
  ideaId = await createCanvas('media');

  await openPanel();
  assert.equal(await textOf('.media-insert-panel .media-tab.active'), 'New');
  assert.equal(await textOf('.media-insert-panel .media-hint'), 'Images, videos, PDFs, and documents');
  const picked = [
    fixture('photo.png', Buffer.from(PNG, 'base64')),
    fixture('clip.mp4', Buffer.alloc(64)),
    fixture('tone.wav', toneWav(60, 2000)),
    fixture('paper.pdf', bluePdf()),
    fixture('notes.md', NOTES),
    fixture('report.docx', Buffer.from('PK\u0003\u0004 not really a document')),
  ];
  await pickFiles(picked);
  await waitFor('six cards', async () => (await cards()).length === 6);
  await waitFor('the panel closed', async () => (await count('.media-insert-panel')) === 0);

  const placed = await cards();
  assert.deepEqual(
    placed.map((c) => [c.kind, c.width, c.height]),
    [
      ['image', '300px', '200px'],
      ['video', '400px', '225px'],
      ['audio', '320px', '70px'],
      ['pdf', '200px', '260px'],
      ['text', '200px', '260px'],
      ['file', '180px', '120px'],
    ],
  );
  const stored = await attachmentsInStore();
  assert.deepEqual(stored.map((a) => a.file_type), ['image', 'video', 'audio', 'file', 'file', 'file']);
  assert.deepEqual(placed.map((c) => c.attachment), stored.map((a) => a.id));

  // The picture shows, and can be read back by the page (as a capture of the canvas does).
  await waitFor('the picture', () => js(`const img = document.querySelector('${card('image')} img'); return img.complete && img.naturalWidth === 1;`));
  const fetched = await jsAsync(`const done = arguments[0];
    const img = document.querySelector('${card('image')} img');
    fetch(img.src).then((r) => r.blob()).then((b) => done(b.size), (e) => done(String(e)));`);
  assert.equal(fetched, Buffer.from(PNG, 'base64').length);

  // The PDF's first page, fitted to 300 by 400, blue.
  const thumb = await waitFor('the PDF thumbnail', () =>
    js(`const img = document.querySelector('${card('pdf')} .structure-media-pdf img.pdf-thumbnail');
      if (!img?.complete || !img.naturalWidth) return null;
      const c = document.createElement('canvas'); c.width = img.naturalWidth; c.height = img.naturalHeight;
      const x = c.getContext('2d'); x.drawImage(img, 0, 0);
      return { w: img.naturalWidth, h: img.naturalHeight, alt: img.alt, px: [...x.getImageData(150, 200, 1, 1).data] };`),
  );
  assert.deepEqual([thumb.w, thumb.h, thumb.alt], [300, 400, 'PDF Preview']);
  assert.deepEqual(thumb.px, [0, 0, 255, 255]);

  // The text preview: a page-sized picture of the notes.
  const preview = await waitFor('the text preview', () =>
    js(`const img = document.querySelector('${card('text')} img.text-preview-thumbnail');
      if (!img?.complete || !img.naturalWidth) return null;
      const c = document.createElement('canvas'); c.width = img.naturalWidth; c.height = img.naturalHeight;
      const x = c.getContext('2d'); x.drawImage(img, 0, 0);
      const inked = (top) => { const d = x.getImageData(40, top, 400, 20).data; let n = 0; for (let i = 0; i < d.length; i += 4) if (d[i] > 128) n += 1; return n > 0; };
      return [img.naturalWidth, img.naturalHeight, img.alt, inked(30), inked(400)];`),
  );
  // Its first line is drawn; far below the four lines of the notes the page is empty.
  assert.deepEqual(preview, [816, 1056, 'notes.md preview', true, false]);

  // An office document is a plain file card.
  assert.equal(await textOf(`${card('file')} .doc-type-label`), 'File');
  assert.equal(await js(`return document.querySelector('${card('file')} .structure-media-doc').title;`), 'report.docx');
  await spreadCards();
});

test('the audio card plays its file and seeks where its bar is clicked', async () => {
  const audio = `${card('audio')} .structure-media-audio`;
  assert.equal(await textOf(`${audio} .audio-filename`), 'tone.wav');
  await clickOn(`${audio} .audio-play-btn`);
  await waitFor('the tone playing', () => js(`const a = document.querySelector('${audio} audio'); return !a.paused && a.currentTime > 0;`));
  // It plays the stored bytes; the saved markup keeps the asset address.
  assert.deepEqual(
    await js(`const a = document.querySelector('${audio} audio'); return [a.srcObject instanceof Blob, a.getAttribute('src').startsWith('asset://localhost/')];`),
    [true, true],
  );
  assert.deepEqual(await js(`return [...document.querySelectorAll('${audio} .audio-play-btn span')].map((s) => s.style.display);`), ['none', '']);
  await waitFor('the duration', async () => / \/ 1:00$/.test(await textOf(`${audio} .audio-time`)));

  // Pause, then a click at three quarters of the bar seeks there.
  await clickOn(`${audio} .audio-play-btn`);
  await waitFor('paused', () => js(`return document.querySelector('${audio} audio').paused;`));
  assert.deepEqual(await js(`return [...document.querySelectorAll('${audio} .audio-play-btn span')].map((s) => s.style.display);`), ['', 'none']);
  await clickOn(`${audio} .audio-progress-bar`, { fx: 0.75 });
  const [time, fill, text] = await js(`const a = document.querySelector('${audio} audio');
    return [a.currentTime, parseFloat(document.querySelector('${audio} .audio-progress-fill').style.width), document.querySelector('${audio} .audio-time').textContent];`);
  assert.ok(Math.abs(time - 45) < 1, `seeked to ${time}`);
  assert.ok(Math.abs(fill - 75) < 2, `fill ${fill}`);
  assert.equal(text, `0:${Math.floor(time)} / 1:00`);
});

test('a double click opens the document viewer: the PDF in its frame, the text in full; Escape and a click outside close it', async () => {
  await clickOn(card('pdf'), { repeat: 2 });
  await session.waitForElement('.document-viewer');
  assert.equal(await js('return document.querySelector(".document-viewer").getAttribute("aria-label");'), 'Document Viewer');
  assert.equal(await textOf('.document-viewer-name'), 'paper.pdf');
  assert.equal(await js('return document.querySelector(".document-viewer-close").title;'), 'Close (click outside or press Escape)');
  // WebKitGTK leaves a PDF in a blob: frame empty; a data: frame shows it.
  const frame = await js('const f = document.querySelector(".document-viewer iframe"); return [f.title, f.src.slice(0, 28)];');
  assert.deepEqual(frame, ['PDF Viewer', 'data:application/pdf;base64,']);
  key('Escape');
  await waitFor('the viewer closed by Escape', async () => (await count('.document-viewer')) === 0);

  await clickOn(card('text'), { repeat: 2 });
  await session.waitForElement('.document-viewer-text');
  assert.equal(await js('return document.querySelector(".document-viewer-text").textContent;'), NOTES);
  await clickOn('.document-viewer-backdrop', { fx: 0.02, fy: 0.5 });
  await waitFor('the viewer closed by a click outside', async () => (await count('.document-viewer')) === 0);
});

test('a pasted screenshot becomes a pasted-image card at the clicked point', async () => {
  await servePictureOnClipboard(fixture('shot.png', Buffer.from(PNG, 'base64')));
  // A click on an empty part of the canvas sets the insertion point; Ctrl+V pastes there.
  const [x, y] = await clientPoint('.canvas-viewport', 0.7, 0.75);
  moveTo([x, y]);
  xdotool('click', 1);
  await sleep(200);
  pointer.focusWindow();
  key('ctrl+v');
  await waitFor('a seventh card', async () => (await cards()).length === 7);
  const pasted = (await cards())[6];
  assert.equal(pasted.kind, 'image');
  assert.deepEqual([pasted.width, pasted.height], ['300px', '200px']);
  const [atX, atY] = await js('const r = document.querySelector(".canvas-surface").getBoundingClientRect(); const z = r.width / 85000; return [(arguments[0] - r.left) / z, (arguments[1] - r.top) / z];', [x, y]);
  assert.ok(Math.abs(pasted.left - atX) <= 2 && Math.abs(pasted.top - atY) <= 2, `placed at ${pasted.left},${pasted.top}, clicked ${atX},${atY}`);
  assert.match(pasted.path, /pasted-image-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.png$/);
  const stored = await attachmentsInStore();
  assert.equal(stored.length, 7);
  assert.equal(stored[6].file_path, pasted.path);
});

test('"Existing" inserts a card of an attachment; deleting the attachment removes every card of it', async () => {
  const entryNames = () => js('return [...document.querySelectorAll(".media-insert-panel .media-entry[data-attachment-id]")].map((e) => [e.title, e.querySelector(".media-entry-name").textContent, e.querySelector(".media-entry-delete").title]);');
  await openPanel('Existing');
  const names = await entryNames();
  assert.equal(names.length, 7);
  assert.deepEqual(names[0], ['photo.png', 'photo.png', 'Delete attachment']);
  assert.equal(await js('return document.querySelector(".media-insert-panel .media-entry[data-attachment-id] img").alt;'), 'photo.png');
  const photo = (await cards())[0].attachment;
  await clickOn(`.media-insert-panel .media-entry[data-attachment-id="${photo}"]`);
  await waitFor('the panel closed', async () => (await count('.media-insert-panel')) === 0);
  await waitFor('a second card of the photo', async () => (await cards()).filter((c) => c.attachment === photo).length === 2);

  // "+" attaches without a card.
  await openPanel('Existing');
  await clickOn('.media-insert-panel .media-add');
  await pickFiles([fixture('later.txt', 'for later')]);
  await waitFor('the new entry', async () => (await entryNames()).some(([title]) => title === 'later.txt'));
  assert.equal((await cards()).length, 8);
  assert.equal((await attachmentsInStore()).length, 8);

  // Enter on an entry inserts its card too.
  const later = (await attachmentsInStore())[7].id;
  await js(`document.querySelector('.media-insert-panel .media-entry[data-attachment-id="${later}"]').focus();`);
  key('Return');
  await waitFor('the card of the text', async () => (await cards()).some((c) => c.attachment === later && c.kind === 'text'));
  // It comes centred in the view, over the row of cards: it is moved below them.
  await js(`const card = document.querySelector('.canvas-surface > [data-attachment-id="${later}"]'); card.style.top = parseFloat(card.style.top) + 400 + 'px';`);
  await waitFor('the panel closed', async () => (await count('.media-insert-panel')) === 0);
  await openPanel('Existing');

  // "x" deletes the attachment and both of its cards.
  await clickOn(`.media-insert-panel .media-entry[data-attachment-id="${photo}"] .media-entry-delete`);
  await waitFor('the photo cards gone', async () => (await cards()).every((c) => c.attachment !== photo));
  assert.equal((await cards()).length, 7);
  assert.ok((await entryNames()).every(([title]) => title !== 'photo.png'));
  assert.ok((await attachmentsInStore()).every((a) => a.id !== photo));
  await click('.media-insert-panel ~ .subpanel-backdrop, .subpanel-backdrop');
  await waitFor('the panel closed', async () => (await count('.media-insert-panel')) === 0);
});

test('reopened, the cards show their files again from their stored paths', async () => {
  await closeCanvas();
  const stored = (await storedContent(ideaId)).text;
  assert.ok(!stored.includes('blob:'), 'no Blob address is stored');
  assert.match(stored, /<audio[^>]+src="asset:\/\/localhost\//);
  await openCard(ideaId);
  assert.deepEqual((await cards()).map((c) => c.kind), ['video', 'audio', 'pdf', 'text', 'file', 'image', 'text']);
  await waitFor('the pasted picture', () => js(`const img = document.querySelector('${card('image')} img'); return img.complete && img.naturalWidth === 1;`));
  // The rendered pictures are kept in the markup; video and audio get their stored bytes again.
  assert.deepEqual(
    await js(`return [
      document.querySelector('${card('pdf')} img.pdf-thumbnail').naturalWidth,
      document.querySelector('${card('text')} img.text-preview-thumbnail').naturalWidth,
      document.querySelector('${card('video')} video').getAttribute('src').startsWith('asset://localhost/'),
    ];`),
    [300, 816, true],
  );
  await waitFor('the video source', () => js(`return document.querySelector('${card('video')} video').srcObject instanceof Blob;`));
  const audio = `${card('audio')} .structure-media-audio`;
  // The minute-long tone's duration shows before the first play.
  await waitFor('the duration', async () => (await textOf(`${audio} .audio-time`)) === '0:00 / 1:00');
  await clickOn(`${audio} .audio-play-btn`);
  await waitFor('the tone playing', () => js(`const a = document.querySelector('${audio} audio'); return a.srcObject instanceof Blob && a.currentTime > 0;`));
  await clickOn(card('pdf'), { repeat: 2 });
  await session.waitForElement('.document-viewer iframe[title="PDF Viewer"]');
  key('Escape');
  await waitFor('the viewer closed', async () => (await count('.document-viewer')) === 0);
});
