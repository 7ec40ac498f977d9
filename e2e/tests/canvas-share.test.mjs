// Sharing a canvas on the real program: "Save as .vsq File" through GTK's save dialog (saving unsaved
// edits first), "Save as Image", "Copy as Image" read back from the X clipboard, free view, "Print"
// through the preview; then importing the file at start and from a second start, and an imported canvas
// that tries to load from outside loading nothing.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { createServer as createNetServer } from 'node:net';
import { existsSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import { answerFileDialog, programPath, removeFolder, repoRoot, sleep, waitFor, windowInput, xdotool } from '../lib/driver.mjs';
import { canvasPage, startAtHome, waitForCanvas } from '../lib/canvas.mjs';

const run = promisify(execFile);
const PEER = resolve(repoRoot, 'tests/peers/x11_file_source.py');
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

const out = mkdtempSync(join(tmpdir(), 'elvora-share-out-'));
const home = mkdtempSync(join(tmpdir(), 'elvora-share-home-'));
let session;

after(async () => {
  await session?.stop();
  removeFolder(out);
  removeFolder(home);
});

async function start(args = []) {
  session = await startAtHome({ args, env: { HOME: home } });
  pointer.reset();
  await recordNotices();
}

// Helpers ----------------------------------------------------------------------------------------

const page = canvasPage(() => session);
const { js, click, shown: canvasShown, openCard } = page;
const pointer = windowInput();
const texts = (css) => js('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());', [css]);

async function share(item) {
  await click('.share-btn');
  await session.clickText('.share-menu-item', item);
}

// Every notice text the page shows, recorded as it appears: a notice lasts only a few seconds.
const recordNotices = () =>
  js(`if (!window.__notices) {
    window.__notices = [];
    const last = new WeakMap();
    const record = () => document.querySelectorAll('.export-notice, .notice').forEach((n) => {
      const text = n.textContent.trim();
      if (last.get(n) !== text) { last.set(n, text); window.__notices.push(text); }
    });
    new MutationObserver(record).observe(document.body, { childList: true, subtree: true, characterData: true });
  }`);
async function noticeShows(text) {
  const seen = await waitFor(`the notice "${text}"`, async () => {
    const notices = await js('return window.__notices ?? [];');
    return notices.includes(text) ? notices : null;
  }).catch(async (error) => assert.fail(`${error.message}; seen: ${JSON.stringify(await js('return window.__notices;'))}`));
  await js('window.__notices.length = 0;');
  return seen;
}
const canvasNotice = noticeShows;
const appNotice = noticeShows;

const answerSave = (path) => answerFileDialog(path);

async function confirmDialog(title, answer) {
  await waitFor(`the question "${title}"`, async () => (await texts('#confirm-dialog-title')).includes(title));
  await click(answer ? '.overlay .card .confirm' : '.overlay .card .cancel');
  await waitFor('the question answered', async () => !(await texts('#confirm-dialog-title')).includes(title));
}

function desktopPeer(...args) {
  const peer = spawn('/usr/bin/python3', [PEER, ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  let said = '';
  return new Promise((ok, fail) => {
    peer.stdout.on('data', (data) => (said += String(data)));
    peer.on('exit', (code) => (code === 0 ? ok(said.trim()) : fail(new Error(`peer ended with ${code}`))));
  });
}

const pdfPages = (pdf) => Number(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }).match(/Pages:\s+(\d+)/)[1]);
const pngSize = (path) => {
  const bytes = readFileSync(path);
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
};

// The most common pixel of a PNG (RGBA), how many of its pixels are light and opaque (text), how many red and
// how many pure blue.
function pngLook(path) {
  const said = execFileSync('/usr/bin/python3', [
    '-c',
    `import sys, collections, gi
gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf
p = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1]).add_alpha(False, 0, 0, 0)
data, stride = p.get_pixels(), p.get_rowstride()
pixels = [tuple(data[y * stride + x * 4:y * stride + x * 4 + 4]) for y in range(p.get_height()) for x in range(p.get_width())]
common = collections.Counter(pixels).most_common(1)[0][0]
print(*common, sum(1 for q in pixels if q[3] == 255 and min(q[:3]) > 200), sum(1 for q in pixels if q[3] == 255 and q[0] > 200 and q[1] < 60 and q[2] < 60), sum(1 for q in pixels if q[:3] == (0, 0, 255)))`,
    path,
  ], { encoding: 'utf8' });
  const numbers = said.trim().split(/\s+/).map(Number);
  return [numbers.slice(0, 4), numbers[4], numbers[5], numbers[6]];
}

const CANVAS_TEXT =
  '<div class="initial-content" style="position: absolute; left: 42540px; top: 42540px;"><div class="editor-line">Shared plan</div></div>';

// A red 64 by 64 picture, shown by a media card beside the text.
const RED = 'iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAIAAAAlC+aJAAAAA3NCSVQICAjb4U/gAAAAX0lEQVRoge3PQQ0AIBDAMMC/50MEj4ZkVbDtWX87OuBVA1oDWgNaA1oDWgNaA1oDWgNaA1oDWgNaA1oDWgNaA1oDWgNaA1oDWgNaA1oDWgNaA1oDWgNaA1oDWgNaA9oFUoUBf+j+WskAAAAASUVORK5CYII=';

async function createCanvas(name, text = CANVAS_TEXT) {
  const attachments = [{ filename: 'red.png', mimeType: 'image/png', data: RED }];
  const created = await session.invoke('create_idea', { content: JSON.stringify({ text: '', isSpace: true }), attachments, groupId: null });
  assert.equal(created.ok, true, created.error);
  const { id, file_path: path } = created.value.attachments[0];
  const card = `<div class="inserted-structure media-structure" contenteditable="false" data-structure-id="card-1" data-attachment-id="${id}" data-media-type="image" data-media-subtype="image" data-file-path="${path}" data-base-width="400" data-base-height="300" style="left: 42700px; top: 42700px; width: 400px; height: 300px;"><div class="structure-media-image"><img alt="red.png" draggable="false"></div></div>`;
  const content = JSON.stringify({ text: text + card, strokes: [], isSpace: true, spaceName: name, connectedRegions: [{ id: 'r', blocks: ['50-50'] }] });
  const stored = await session.invoke('update_idea', { id: created.value.id, content });
  assert.equal(stored.ok, true, stored.error);
  await js('location.reload();');
  await waitFor('the home page', () => js('return document.readyState === "complete" && !!document.querySelector(".dashboard");'));
  await recordNotices();
  return created.value.id;
}

const vsqPath = join(out, 'plan.vsq');

// The journeys -----------------------------------------------------------------------------------

test('the share menu exports the canvas, saves and copies its picture, prints it and offers free view', async () => {
  await start();
  const id = await createCanvas('Plan: Q1');
  await openCard(id);

  // An edit not yet saved goes into the export: the canvas is saved first.
  await js(`const surface = document.querySelector('.canvas-surface');
    const line = document.createElement('div'); line.className = 'editor-line'; line.textContent = 'typed before export';
    surface.querySelector('.initial-content').append(line);
    surface.dispatchEvent(new Event('input', { bubbles: true }));`);
  await share('Save as .vsq File');
  await answerSave(vsqPath);
  await canvasNotice(`Exported to ${vsqPath}`);
  execFileSync('unzip', ['-tq', vsqPath]);
  const idea = JSON.parse(execFileSync('unzip', ['-p', vsqPath, 'idea.json'], { encoding: 'utf8' }));
  assert.match(idea.content.text, /typed before export/);
  const map = JSON.parse(execFileSync('unzip', ['-p', vsqPath, 'attachment-map.json'], { encoding: 'utf8' }));
  assert.equal(map.length, 1);
  assert.equal(JSON.parse(execFileSync('unzip', ['-p', vsqPath, 'manifest.json'], { encoding: 'utf8' })).canvasName, 'Plan: Q1');

  // "Save as Image" proposes the name without the characters a file cannot hold.
  // A pure blue toolbar over the canvas is chrome: left out of the picture, shown again afterwards.
  await js(`const bar = document.createElement('div'); bar.className = 'toolbar'; bar.id = 'blue-bar';
    const r = document.querySelector('.canvas-container').getBoundingClientRect();
    bar.style.cssText = \`position: fixed; left: \${r.left + 20}px; top: \${r.top + 20}px; width: 120px; height: 80px; background: rgb(0, 0, 255); z-index: 5;\`;
    document.body.append(bar);`);
  const imagePath = join(out, 'plan.png');
  await share('Save as Image');
  await answerSave(imagePath);
  await canvasNotice(`Image saved to ${imagePath}`);
  const [width, height] = pngSize(imagePath);
  // It shows the canvas as the window does: its opaque background, the light text and the card's picture.
  const [background, light, red, blue] = pngLook(imagePath);
  assert.equal(background[3], 255, `background ${background}`);
  assert.ok(light > 20, `${light} light pixels`);
  assert.ok(red > 1000, `${red} red pixels`);
  assert.equal(blue, 0, 'the toolbar is not in the picture');
  assert.equal(await js("const bar = document.getElementById('blue-bar'); const shown = getComputedStyle(bar).display !== 'none'; bar.remove(); return shown;"), true);
  const box = await js('const r = document.querySelector(".canvas-container").getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)];');
  assert.ok(Math.abs(width - box[0]) <= 1 && Math.abs(height - box[1]) <= 1, `${width}x${height} for ${box}`);

  // "Copy as Image": the clipboard holds the picture and the paste folder nothing.
  await share('Copy as Image');
  await canvasNotice('Copied canvas to clipboard. Paste anywhere to use it.');
  const copied = await desktopPeer('read-image', join(out, 'copied.png'));
  assert.equal(copied, `image ${width}x${height}`);
  const pasteTemp = join(session.dataHome, 'elvora', 'paste-temp');
  assert.deepEqual(existsSync(pasteTemp) ? readdirSync(pasteTemp) : [], []);

  // Free view: the chrome goes, a press on a structure pans instead of selecting it, Escape gives the
  // scroll back.
  await click('.insert-tool');
  await session.waitForElement('.canvas-surface > .inserted-structure');
  // The insertion selects the element; one Escape from the keyboard deselects it.
  await session.waitForElement('.selection-box');
  await js('document.activeElement?.blur?.();');
  pointer.focusWindow();
  pointer.key('Escape');
  await waitFor('no selection', () => js('return !document.querySelector(".selection-box");'));
  const scroll = () => js('const v = document.querySelector(".canvas-viewport"); return [v.scrollLeft, v.scrollTop];');
  const before = await scroll();
  await share('Free View');
  await session.waitForElement('.canvas-view.export-view-mode');
  assert.equal(await js('return !!document.querySelector(".space-header") || !!document.querySelector(".space-footer");'), false);
  const [x, y] = await js(
    'const r = document.querySelector(".canvas-surface > .inserted-structure").getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];',
  );
  await pointer.drag([x, y], [1, 2, 3, 4, 5, 6].map((i) => [-i * 25, -i * 15]));
  await waitFor('the pan', async () => (await scroll())[0] !== before[0]);
  assert.equal(await js('return !!document.querySelector(".selection-box");'), false);
  // Keys: Shift+Up zooms in; letters and undo change nothing.
  const zoomText = () => js('return document.querySelector(".zoom-pill").textContent;');
  const surfaceText = () => js('return document.querySelector(".canvas-surface").textContent;');
  const elementCount = () => js('return document.querySelectorAll(".canvas-surface > .inserted-structure").length;');
  const [zoomBefore, textBefore, countBefore] = [await zoomText(), await surfaceText(), await elementCount()];
  xdotool('key', '--clearmodifiers', 'shift+Up');
  await waitFor('the zoom step', async () => (await zoomText()) !== zoomBefore);
  xdotool('type', 'xy');
  xdotool('key', '--clearmodifiers', 'ctrl+z');
  await sleep(300);
  assert.equal(await surfaceText(), textBefore);
  assert.equal(await elementCount(), countBefore);
  xdotool('key', '--clearmodifiers', 'Escape');
  await waitFor('free view left', () => js('return !document.querySelector(".export-view-mode");'));
  await waitFor('the scroll restored', async () => JSON.stringify(await scroll()) === JSON.stringify(before));

  // "Print": the preview shows the canvas's pages, and saves them as a PDF.
  // A canvas 651 pixels high makes a page of a height in pixels just below a whole number, which the
  // engine's rounding of the paper to points once spilled onto a second, blank page.
  await js('document.querySelector(".canvas-container").style.flex = "0 0 651px";');
  const handles = (await session.windowHandles()).length;
  await share('Print');
  await waitFor('the preview window', async () => (await session.windowHandles()).length > handles);
  await session.switchToLabel('print-preview');
  await waitFor('the preview title', async () => (await texts('[data-testid=print-preview-title]'))[0] === 'Plan: Q1');
  const pages = await waitFor('the preview pages', async () => (await session.elementIds('css selector', '.page-strip img')).length || null);
  await session.clickText('.toolbar button', 'Save PDF');
  const pdf = join(out, 'plan.pdf');
  await answerSave(pdf);
  await waitFor('the saved PDF', () => existsSync(pdf) && pdfPages(pdf) > 0);
  // One page, as the preview shows, named for the canvas.
  assert.deepEqual([pdfPages(pdf), pages], [1, 1]);
  assert.match(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }), /^Title:\s+Plan: Q1$/m);
  // "Close" ends the window it is in: it is pressed once the script that presses it has answered.
  await js(`const close = [...document.querySelectorAll('.toolbar button')].find((b) => b.textContent.trim() === 'Close');
    setTimeout(() => close.click(), 300);`);
  await waitFor('the preview closed', async () => (await session.windowHandles()).length === handles);
  await session.switchToLabel('main');
  await canvasNotice('Opened print preview.');
});

test('with a video card in view, "Save as Image", "Copy as Image" and free view\'s "Save Image" make the picture', async () => {
  if (!session) await start();
  // A video plays from its stored bytes (a source object), which gives the renderer no address to read.
  const attachments = [{ filename: 'clip.mp4', mimeType: 'video/mp4', data: Buffer.alloc(64).toString('base64') }];
  const created = await session.invoke('create_idea', { content: JSON.stringify({ text: '', isSpace: true }), attachments, groupId: null });
  assert.equal(created.ok, true, created.error);
  const { id: attachment, file_path: path } = created.value.attachments[0];
  const card = `<div class="inserted-structure media-structure" contenteditable="false" data-structure-id="video-1" data-attachment-id="${attachment}" data-media-type="video" data-media-subtype="video" data-file-path="${path}" data-base-width="400" data-base-height="225" style="left: 42700px; top: 42700px; width: 400px; height: 225px;"><div class="structure-media-video"><video controls="" draggable="false"></video></div></div>`;
  const content = JSON.stringify({ text: CANVAS_TEXT + card, strokes: [], isSpace: true, spaceName: 'Clip', connectedRegions: [{ id: 'r', blocks: ['50-50'] }] });
  assert.equal((await session.invoke('update_idea', { id: created.value.id, content })).ok, true);
  await js('location.reload();');
  await waitFor('the home page', () => js('return document.readyState === "complete" && !!document.querySelector(".dashboard");'));
  await recordNotices();
  await openCard(created.value.id);
  await waitFor('the video source', () => js('return document.querySelector(".media-structure video")?.srcObject instanceof Blob;'));

  const imagePath = join(out, 'clip.png');
  await share('Save as Image');
  await answerSave(imagePath);
  await canvasNotice(`Image saved to ${imagePath}`);
  assert.ok(pngSize(imagePath)[0] > 100);
  await share('Copy as Image');
  await canvasNotice('Copied canvas to clipboard. Paste anywhere to use it.');
  await share('Free View');
  await session.waitForElement('.canvas-view.export-view-mode');
  await session.clickText('.export-view-footer button', 'Save Image');
  const freePath = join(out, 'clip-free.png');
  await answerSave(freePath);
  await canvasNotice(`Image saved to ${freePath}`);
  assert.ok(pngSize(freePath)[0] > 100);
  // The captures put the page back as it was: the video shown, no still picture left.
  assert.deepEqual(await js('return [document.querySelector(".media-structure video").style.display, document.querySelectorAll(".capture-video-still").length];'), ['', 0]);
});

test('free view draws the strokes over the part of the view that its missing title bar uncovers', async () => {
  if (!session) await start();
  const id = await createCanvas('Strokes');
  await openCard(id);
  // A red stroke just below the bottom of the view, at the opening view's zoom and scroll.
  const line = await js(`const v = document.querySelector('.canvas-viewport'); const s = document.querySelector('.canvas-surface');
    const zoom = Number(getComputedStyle(s).getPropertyValue('--canvas-zoom')); const b = s.getBoundingClientRect(), r = v.getBoundingClientRect();
    const y = (r.bottom + 12 - b.top) / zoom, x0 = (r.left + 100 - b.left) / zoom, x1 = (r.right - 100 - b.left) / zoom;
    return { y, x0, x1 };`);
  const content = (await session.invoke('get_all_ideas')).value.find((idea) => idea.id === id).content;
  const stored = JSON.parse(content);
  stored.strokes = [{ points: [{ x: line.x0, y: line.y }, { x: line.x1, y: line.y }], color: '#ff0000', width: 30, isEraser: false }];
  await page.closeCanvas();
  assert.equal((await session.invoke('update_idea', { id, content: JSON.stringify(stored) })).ok, true);
  await js('location.reload();');
  await waitFor('the home page', () => js('return document.readyState === "complete" && !!document.querySelector(".dashboard");'));
  await recordNotices();
  await openCard(id);
  await share('Free View');
  await session.waitForElement('.canvas-view.export-view-mode');
  const red = () =>
    js(`const c = document.querySelector('.drawing-layer canvas'), v = document.querySelector('.canvas-viewport');
      if (!c) return null; const r = c.getBoundingClientRect(), s = document.querySelector('.canvas-surface').getBoundingClientRect();
      const zoom = Number(getComputedStyle(document.querySelector('.canvas-surface')).getPropertyValue('--canvas-zoom'));
      const y = Math.round(s.top + arguments[0] * zoom - r.top);
      if (y >= c.height) return 'outside ' + y + ' of ' + c.height;
      return c.getContext('2d').getImageData(Math.round(c.width / 2), y, 1, 1).data[0];`, [line.y]);
  await waitFor('the stroke drawn in free view', async () => (await red()) === 255).catch(async (error) => assert.fail(`${error.message}: ${await red()}`));
  xdotool('key', '--clearmodifiers', 'Escape');
  await waitFor('free view left', () => js('return !document.querySelector(".export-view-mode");'));
});

test('a canvas file given at start is offered once, and one handed over by a second start opens', async () => {
  await session.stop();
  session = null;
  await start([vsqPath]);
  // Shown at once, as a neutral question (nothing is deleted); declined, nothing is imported and a new
  // home page does not ask again.
  await waitFor('the import question', async () => (await texts('#confirm-dialog-title')).includes('Import canvas?'));
  const confirmColour = await js('return getComputedStyle(document.querySelector(".overlay .card .confirm")).backgroundColor;');
  assert.notEqual(confirmColour, 'rgb(220, 38, 38)');
  await confirmDialog('Import canvas?', false);
  await js('location.reload();');
  await waitFor('the home page again', () => js('return document.readyState === "complete" && !!document.querySelector(".dashboard");'));
  await recordNotices();
  await sleep(1500);
  assert.deepEqual(await texts('#confirm-dialog-title'), []);
  assert.equal((await session.invoke('get_all_ideas')).value.length, 0);

  // A second start hands the file over: confirmed, a progress toast shows and the canvas opens.
  await js(`window.__toasts = 0;
    new MutationObserver(() => { if (document.querySelector('.vsq-import-progress')) window.__toasts += 1; })
      .observe(document.body, { childList: true, subtree: true });`);
  await run(programPath, [vsqPath], { env: session.env, timeout: 20000 });
  await confirmDialog('Import canvas?', true);
  await waitForCanvas(session, 'the imported canvas on screen');
  await appNotice('Canvas imported.');
  assert.ok((await js('return window.__toasts;')) > 0);
  assert.equal(await js('return !!document.querySelector(".vsq-import-progress");'), false);
  assert.match(await js('return document.querySelector(".canvas-surface").textContent;'), /typed before export/);
  const [stored] = (await session.invoke('get_all_ideas')).value;
  const content = JSON.parse(stored.content);
  assert.equal(content.importWarningAcknowledged, true);
  assert.equal(stored.attachments.length, 1);
  // Its card shows the imported copy of the picture.
  assert.equal(await js('return document.querySelector(".media-structure").dataset.filePath;'), stored.attachments[0].file_path);
  await waitFor('the card picture', () => js('const img = document.querySelector(".media-structure img"); return !!img && img.complete && img.naturalWidth === 64;'));
});

// A loopback peer that records every connection made to it. The page may load images from https
// addresses only, and a TLS handshake with a peer of no certificate fails after it connected: each attempt
// to load from it is seen as a connection.
async function recordingPeer() {
  const connections = [];
  const server = createNetServer((socket) => {
    connections.push(Date.now());
    socket.on('error', () => {});
    socket.destroy();
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { connections, origin: `https://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

// The exported file written again with Python's zip writer, with other canvas text (when given) and a
// large attachment of random bytes (when its size is given).
function craftedCopy(text, path, bigBytes = 0) {
  execFileSync('/usr/bin/python3', [
    '-c',
    `import json, os, sys, uuid, zipfile
src, dst, text, big = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as zout:
    if big:
        name = 'attachments/%s_big.bin' % uuid.uuid4()
        zout.writestr(zipfile.ZipInfo(name), os.urandom(big), compress_type=zipfile.ZIP_STORED)
    for info in zin.infolist():
        data = zin.read(info.filename)
        if info.filename == 'idea.json' and text:
            idea = json.loads(data)
            idea['content']['text'] = text
            data = json.dumps(idea).encode()
        if info.filename == 'attachment-map.json' and big:
            entries = json.loads(data)
            entries.insert(0, {'attachmentId': name[12:48], 'fileType': 'file', 'originalPath': '/x/big.bin', 'zipPath': name})
            data = json.dumps(entries).encode()
        zout.writestr(info.filename, data)`,
    vsqPath,
    path,
    text,
    String(bigBytes),
  ]);
}

// Every file below a folder, as paths relative to it.
function filesBelow(root) {
  if (!existsSync(root)) return [];
  return readdirSync(root, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name).slice(root.length + 1))
    .sort();
}

test('an imported canvas that calls home loads nothing from outside when opened, saved and exported', async () => {
  const peer = await recordingPeer();
  try {
    const o = peer.origin;
    const line = (html) => `<div class="editor-line">${html}</div>`;
    const text = `<div class="initial-content" style="position: absolute; left: 42540px; top: 42540px;">${[
      line(`<img src="${o}/img">`),
      line(`<img srcset="${o}/srcset 2x">`),
      line(`<picture><source srcset="${o}/source"><img src="data:image/png;base64,${PNG}"></picture>`),
      line(`<span style="background-image: url(${o}/url)">a</span>`),
      line(`<span style="background-image: \\75 rl(${o}/escaped)">b</span>`),
      line(`<span style="background: url(${o.replace('https', 'ht\\74ps')}/scheme)">c</span>`),
      line(`<span style="background-image: image-set('${o}/set' 1x)">d</span>`),
      line(`<span style="background-image: -webkit-image-set(url(${o}/wset) 1x)">e</span>`),
      line(`<video src="${o}/video" poster="${o}/poster"></video>`),
      line(`<audio><source src="${o}/audio"></audio>`),
      line(`<table background="${o}/background"><tr><td>f</td></tr></table>`),
      line(`<span data-blocked-src="${o}/smuggled" data-blocked-html="&lt;img src=&quot;${o}/smuggled-html&quot;&gt;">g</span>`),
      line(`<img data-blocked-src="${o}/smuggled-img" alt="h">`),
      line(`<span data-url="${o}/page"><img class="browser-tab-favicon" src="data:image/png;base64,${PNG}"></span>`),
    ].join('')}</div>`;
    const crafted = join(out, 'calls-home.vsq');
    craftedCopy(text, crafted);

    await run(programPath, [crafted], { env: session.env, timeout: 20000 });
    await confirmDialog('Import canvas?', true);
    await waitFor('the crafted canvas on screen', async () => (await canvasShown()) && (await js('return document.querySelectorAll(".blocked-remote-image-placeholder").length;')) > 0);
    await sleep(1500);
    assert.deepEqual(peer.connections, []);

    // Saved (the autosave of an edit), exported, closed and opened again: still nothing from outside.
    await js(`const surface = document.querySelector('.canvas-surface');
      surface.querySelector('.editor-line').append(' edited');
      surface.dispatchEvent(new Event('input', { bubbles: true }));`);
    await share('Save as .vsq File');
    await answerSave(join(out, 'again.vsq'));
    await canvasNotice(`Exported to ${join(out, 'again.vsq')}`);
    execFileSync('unzip', ['-tq', join(out, 'again.vsq')]);
    await sleep(1000);
    assert.deepEqual(peer.connections, []);

    // The probe sees a load the page makes.
    await js('new Image().src = arguments[0];', [`${o}/probe.png`]);
    await waitFor('the probe connection', () => peer.connections.length > 0);
  } finally {
    peer.close();
  }
});

test('Cancel on the progress toast ends the import with the importer\'s text and leaves nothing behind', async () => {
  const big = join(out, 'big.vsq');
  craftedCopy('', big, 64 * 1024 * 1024);
  const attachments = join(session.dataHome, 'elvora', 'attachments');
  const filesBefore = filesBelow(attachments);
  const ideasBefore = (await session.invoke('get_all_ideas')).value.length;

  await run(programPath, [big], { env: session.env, timeout: 20000 });
  await waitFor('the question "Import canvas?"', async () => (await texts('#confirm-dialog-title')).includes('Import canvas?'));
  // Confirmed and cancelled at once: the toast's Cancel is pressed as soon as the toast shows.
  await session.executeAsync(`const done = arguments[0];
    document.querySelector('.overlay .card .confirm').click();
    const press = () => {
      const cancel = document.querySelector('.vsq-import-progress button');
      if (!cancel) return requestAnimationFrame(press);
      cancel.click();
      done(document.querySelector('.vsq-import-progress strong').textContent);
    };
    press();`);
  await appNotice('Import cancelled.');
  await waitFor('the toast gone', () => js('return !document.querySelector(".vsq-import-progress");'));
  assert.equal((await session.invoke('get_all_ideas')).value.length, ideasBefore);
  assert.deepEqual(filesBelow(attachments), filesBefore);
  assert.deepEqual(readdirSync(attachments).filter((name) => name.startsWith('.import-')), []);
});

test('a canvas replaced by an import keeps the view it was left at, also after a restart; a new import its first view', async () => {
  // A data folder of this test's own, kept across its restart.
  const data = join(home, 'view-data');
  const startHere = async () => {
    session = await startAtHome({ env: { HOME: home, XDG_DATA_HOME: data, XDG_CONFIG_HOME: join(data, 'config') } });
    pointer.reset();
    await recordNotices();
  };
  await session.stop();
  await startHere();
  const view = () => js('const v = document.querySelector(".canvas-viewport"); return [v.scrollLeft, v.scrollTop];');
  // The canvas on screen now is one that was not there before `mark` was set.
  const markShown = () => js('const o = document.querySelector(".canvas-overlay"); if (o) o.dataset.before = "1";');
  const newCanvasShown = () => js('return !!document.querySelector(".canvas-overlay.ready:not([data-before])") && !document.querySelector(".editor-overlay");');
  const importedNotice = () => js('return [...document.querySelectorAll(".export-notice, .notice")].some((n) => n.textContent.trim() === "Canvas imported.");');
  async function importOver() {
    // The last import's notice is gone first, so that this one's is seen as new.
    await waitFor('the last notice gone', async () => !(await importedNotice()), { timeoutMs: 15000 });
    await markShown();
    const known = (await session.invoke('get_all_ideas')).value.map((idea) => idea.id);
    await run(programPath, [vsqPath], { env: session.env, timeout: 20000 });
    await confirmDialog('Import canvas?', true);
    await appNotice('Canvas imported.');
    await waitFor('the imported canvas on screen', newCanvasShown);
    return (await session.invoke('get_all_ideas')).value.find((idea) => !known.includes(idea.id)).id;
  }

  const id = await createCanvas('Left here');
  await openCard(id);
  const opening = await view();
  await js('document.querySelector(".canvas-viewport").scrollBy(-700, -300);');
  await waitFor('the view moved', async () => (await view())[0] !== opening[0]);
  const left = await view();

  // Imported while it is open, the new canvas takes its place; that one is replaced in turn by another
  // import before anything moved its view.
  const first = await importOver();
  const firstView = await view();
  await importOver();
  await page.closeCanvas();

  await session.stop();
  await startHere();
  await openCard(id);
  assert.deepEqual(await view(), left, 'the replaced canvas opens where it was left');
  await page.closeCanvas();
  await openCard(first);
  assert.deepEqual(await view(), firstView, 'the replaced import opens on its first view');
  assert.match(await js('return document.querySelector(".canvas-surface").textContent;'), /typed before export/);
  await page.closeCanvas();
});
