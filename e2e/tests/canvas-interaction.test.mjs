// Working on a canvas with real pointer and key input: selecting, moving, resizing and rotating elements,
// the settings panel and item editing, text lines and the format toolbar, drawing, and zones. Results are
// read back through get_all_ideas, and a restart shows them.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { removeFolder, repoRoot, sleep, waitFor, windowInput, xdotool } from '../lib/driver.mjs';
import { byId, canvasPage, startAtHome } from '../lib/canvas.mjs';

const dataHome = mkdtempSync(join(tmpdir(), 'elvora-canvas-interaction-e2e-'));
let session;
const pointer = windowInput();

async function start() {
  session = await startAtHome({ env: { XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(dataHome, 'config') } });
  pointer.reset();
}

before(start);

const peers = [];
after(async () => {
  for (const peer of peers) peer.kill();
  await session?.stop();
  removeFolder(dataHome);
});

// Helpers ----------------------------------------------------------------------------------------

// A peer that owns the X clipboard with a text, as another program leaves it when text is copied there.
function serveTextOnClipboard(text) {
  const peer = spawn('/usr/bin/python3', [join(repoRoot, 'tests', 'peers', 'x11_file_source.py'), 'clipboard-text', text], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  peers.push(peer);
  return new Promise((resolve, reject) => {
    peer.stdout.on('data', (data) => String(data).includes('ready') && resolve(peer));
    peer.on('exit', (code) => reject(new Error(`peer ended with ${code}`)));
  });
}

const { js, click, shown: canvasShown, storedContent, createCanvas, openCard, closeCanvas, saved, undoLength, selectedId, clientPoint, documentToClient } =
  canvasPage(() => session);
const { moveTo, drag, clickAt, key, focusWindow } = pointer;

// Waits until the stored content passes a check (autosave runs about 2.5 s after a change).
// A timeout names the stored zones and whether the page still counts changes as unsaved.
const stored = async (id, what, check) => {
  let content = null;
  try {
    return await waitFor(what, async () => check((content = await storedContent(id))));
  } catch (error) {
    const zones = JSON.stringify((content?.zones ?? []).map((zone) => [zone.name, zone.blocks, zone.hidden === true]));
    const unsaved = await js('return !!document.querySelector(".pulsing-dot");').catch(() => 'unknown');
    throw new Error(`${error.message}; stored zones ${zones}; unsaved on the page: ${unsaved}`);
  }
};

// Inserts a kind from the sidebar and deselects it (Escape), returning its element's id.
async function insert(title) {
  const known = await js('return [...document.querySelectorAll(".canvas-surface > .inserted-structure")].map((e) => e.dataset.structureId);');
  await click(`.insert-toolbar .insert-tool[title="${title}"]`);
  // The new element is selected a frame after it is placed; until then an earlier one may still be.
  return waitFor('the new element selected', () =>
    js('const id = document.querySelector(".canvas-surface > .inserted-structure.selected")?.dataset.structureId; return id && !arguments[0].includes(id) ? id : null;', [known]),
  );
}

const place = (id) => js('const e = document.querySelector(arguments[0]); return [parseFloat(e.style.left), parseFloat(e.style.top)];', [byId(id)]);
// The page takes a click or key a little later on a loaded machine: the selection is waited for.
async function selectionIs(id, what = `selection ${id}`) {
  let last;
  await waitFor(what, async () => (last = await selectedId()) === id, { timeoutMs: 5000 }).catch(() => assert.equal(last, id, what));
}

async function escape() {
  focusWindow();
  key('Escape');
  await sleep(150);
}

// The journeys -----------------------------------------------------------------------------------

test('elements: select, raise, move past 4 pixels, resize from the west, rotate, the panel and one undo step each', async () => {
  const id = await createCanvas('elements');
  await saved();
  const list = await insert('Checklist');
  assert.equal(await js('return !!document.querySelector(".structure-settings-panel");'), true, 'the panel opens for an inserted element');
  // The panel opens beside the element, inside the viewport.
  const panelBox = await js(`const p = document.querySelector('.structure-settings-panel').getBoundingClientRect();
    const v = document.querySelector('.canvas-viewport').getBoundingClientRect(); const e = document.querySelector(arguments[0]).getBoundingClientRect();
    return { inside: p.left >= v.left && p.top >= v.top && p.right <= v.right && p.bottom <= v.bottom, beside: p.right <= e.left || p.left >= e.right };`, [byId(list)]);
  assert.deepEqual(panelBox, { inside: true, beside: true });
  await escape();
  await selectionIs(null, 'Escape deselects first');
  assert.equal(await canvasShown(), true, 'and leaves the canvas open');

  // A primary click selects nothing; a right click selects the lower element and raises it.
  const chart = await insert('Flow Chart');
  await escape();
  await js('const e = document.querySelector(arguments[0]); e.style.left = "42800px"; e.style.top = "42800px";', [byId(chart)]);
  await js('const e = document.querySelector(arguments[0]); e.style.left = "42800px"; e.style.top = "42800px";', [byId(list)]);
  const onChecklist = await clientPoint(`${byId(list)} .check-item:nth-child(2)`, 0.95, 0.5);
  await clickAt(onChecklist);
  await selectionIs(null);
  await clickAt(await clientPoint(`${byId(chart)} .flow-arrow`), 3);
  await selectionIs(chart);
  assert.equal(await js('return document.querySelector(".canvas-surface").lastElementChild.dataset.structureId;'), chart);
  await escape();

  // 3 pixels do not move the flow chart, 4 do; each move is one undo step.
  const arrow = await clientPoint(`${byId(chart)} .flow-arrow`, 0.2, 0.5);
  const steps = await undoLength();
  const start = await place(chart);
  await drag(arrow, [[1, 0], [2, 0], [3, 0]]);
  assert.deepEqual(await place(chart), start);
  await drag(arrow, [[2, 0], [4, 0], [40, 30]]);
  const zoom = await js('return Number(getComputedStyle(document.querySelector(".canvas-surface")).getPropertyValue("--canvas-zoom"));');
  const moved = await place(chart);
  assert.ok(Math.abs(moved[0] - start[0] - 40 / zoom) < 2 && Math.abs(moved[1] - start[1] - 30 / zoom) < 2, JSON.stringify({ start, moved }));
  assert.equal(await undoLength(), steps + 1);

  // Undo puts it back and the item menus still work on the new elements.
  focusWindow();
  key('ctrl+z');
  await waitFor('the undo', async () => JSON.stringify(await place(chart)) === JSON.stringify(start));
  await clickAt(await clientPoint(`${byId(chart)} .flow-node.process`), 3);
  await session.waitForElement('.item-context-menu');
  assert.match(await js('return document.querySelector(".item-context-menu").textContent;'), /Mark for swap.*Move.*Delete/);
  await escape();
  assert.equal(await js('return !!document.querySelector(".item-context-menu");'), false, 'Escape closes the item menu');

  // Resizing the checklist from its west edge far to the right stops at scale 0.1 with the east side fixed,
  // and the element is not selected afterwards.
  await js('document.querySelector(arguments[0]).style.left = "43300px";', [byId(list)]);
  const eastBefore = await js('return document.querySelector(arguments[0]).firstElementChild.getBoundingClientRect().right;', [byId(list)]);
  const west = await js(`const r = [...document.querySelector(arguments[0]).querySelectorAll('.check-item')].map((e) => e.getBoundingClientRect());
    const left = Math.min(...r.map((b) => b.left)); const top = Math.min(...r.map((b) => b.top)); const bottom = Math.max(...r.map((b) => b.bottom));
    return [left + 1, (top + bottom) / 2];`, [byId(list)]);
  const resizeSteps = await undoLength();
  await drag(west, [[20, 0], [100, 0], [400, 0], [600, 0]]);
  // A busy page may take the press after a script read: wait for the gesture to land.
  const readScale = () => js('const r = document.querySelector(arguments[0]).firstElementChild; return [r.dataset.scaleX, r.getBoundingClientRect().right];', [byId(list)]);
  let scaled = await readScale();
  await waitFor('the resize', async () => (scaled = await readScale())[0] === '0.1').catch((error) => assert.fail(`${error.message}: scale ${scaled[0]}`));
  assert.ok(Math.abs(scaled[1] - eastBefore) < 2, JSON.stringify({ eastBefore, scaled }));
  await selectionIs(null, 'deselected on release');
  assert.equal(await undoLength(), resizeSteps + 1);

  // Rotating a star by 370 degrees stores 10 with its centre fixed.
  const star = await insertShape('Star');
  const centreOf = () => js('const r = document.querySelector(arguments[0]).firstElementChild.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];', [byId(star)]);
  await sleep(300);
  const handle = await clientPoint('.selection-box .rotate-handle');
  const c = await js('const r = document.querySelector(".selection-box").getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];');
  const before = await centreOf();
  const radius = Math.hypot(handle[0] - c[0], handle[1] - c[1]);
  const a0 = Math.atan2(handle[1] - c[1], handle[0] - c[0]);
  const turn = [];
  for (let deg = 10; deg <= 370; deg += 10) {
    const a = a0 + (deg * Math.PI) / 180;
    turn.push([c[0] + radius * Math.cos(a) - handle[0], c[1] + radius * Math.sin(a) - handle[1]]);
  }
  await drag(handle, turn);
  const rotation = await js('return Number(document.querySelector(arguments[0]).firstElementChild.dataset.rotation);', [byId(star)]);
  assert.ok(Math.abs(rotation - 10) < 1, `rotation ${rotation}`);
  const after = await centreOf();
  assert.ok(Math.hypot(after[0] - before[0], after[1] - before[1]) < 3, JSON.stringify({ before, after }));

  await saved();
  const text = (await storedContent(id)).text;
  assert.match(text, /data-scale-x="0.1"/);
  await closeCanvas();
});

// Opens the shapes panel. On a loaded two-core machine a click on "Shapes" right after a resize sometimes
// leaves no panel (cause not found): the panel is asked for again then, and the journey says so.
async function openShapes() {
  const open = () => js('return !!document.querySelector(".insert-subpanel .subpanel-item");');
  for (let attempt = 1; attempt <= 3; attempt += 1) {
    if (await open()) return;
    await click('.insert-toolbar .insert-tool[title="Shapes"]');
    try {
      await waitFor('the shapes panel', open, { timeoutMs: 5000 });
      return;
    } catch {
      console.log(`the shapes panel did not open after click ${attempt}`);
    }
  }
  assert.fail('the shapes panel does not open');
}

async function insertShape(title) {
  await openShapes();
  const before = await js('return document.querySelectorAll(".canvas-surface > .inserted-structure").length;');
  await click(`.insert-subpanel .subpanel-item[title="${title}"]`);
  await waitFor('the shape', async () => (await js('return document.querySelectorAll(".canvas-surface > .inserted-structure").length;')) > before);
  await waitFor('its selection', () => js('return !!document.querySelector(".canvas-surface > .inserted-structure.selected");'));
  return js('return document.querySelector(".canvas-surface > .inserted-structure.selected").dataset.structureId;');
}

test('the panel and items: Blue, Duplicate, Reset, swap, move mode, inline edits, and Escape before closing', async () => {
  const id = await createCanvas('panel');
  const chart = await insert('Flow Chart');
  await click('.structure-settings-panel .swatch[title="Blue"]');
  assert.equal(await js('return document.querySelector(arguments[0]).dataset.structureColor;', [byId(chart)]), '#3b82f6');

  // Duplicate places a copy 20 pixels off with a new id, selected.
  const at = await place(chart);
  await click('.structure-settings-panel .panel-actions button:nth-child(1)');
  const copy = await selectedId();
  assert.notEqual(copy, chart);
  assert.deepEqual(await place(copy), [at[0] + 20, at[1] + 20]);
  await escape();
  await selectionIs(null, 'Escape with the panel focused deselects');

  // An inline edit: emptying the text and Enter keeps the old text; Escape cancels; Ctrl+Z stays there.
  await clickAt(await clientPoint(`${byId(copy)} .flow-node.process`));
  await session.waitForElement(`${byId(copy)} .flow-node.process textarea.inline-edit-input`);
  const steps = await undoLength();
  key('ctrl+a', 'BackSpace', 'Return');
  await waitFor('the editor closed', () => js('return !document.querySelector(".inline-edit-input");'));
  assert.equal(await js('return document.querySelector(arguments[0]).textContent;', [`${byId(copy)} .flow-node.process`]), 'Process');
  await clickAt(await clientPoint(`${byId(copy)} .flow-node.process`));
  await session.waitForElement('.inline-edit-input');
  xdotool('type', '--delay', '30', 'Step');
  key('ctrl+z');
  await sleep(200);
  assert.equal(await js('return !!document.querySelector(".inline-edit-input");'), true, 'Ctrl+Z stays in the editor');
  assert.equal(await js('return !!document.querySelector(arguments[0]);', [byId(copy)]), true);
  key('Escape');
  await waitFor('cancelled', () => js('return !document.querySelector(".inline-edit-input");'));
  assert.equal(await js('return document.querySelector(arguments[0]).textContent;', [`${byId(copy)} .flow-node.process`]), 'Process');
  await clickAt(await clientPoint(`${byId(copy)} .flow-node.start`));
  await session.waitForElement('.inline-edit-input');
  key('ctrl+a');
  xdotool('type', '--delay', '30', 'Begin');
  key('Return');
  await waitFor('committed', async () => (await js('return document.querySelector(arguments[0]).textContent;', [`${byId(copy)} .flow-node.start`])) === 'Begin');
  assert.ok((await undoLength()) > steps);

  // Reset brings the catalogue's flow chart back in #6d66d3.
  await clickAt(await clientPoint(`${byId(copy)} .flow-arrow`), 3);
  await click('.structure-settings-panel .panel-actions button:nth-child(2)');
  await waitFor('the reset', async () => (await js('return [...document.querySelectorAll(arguments[0] + " .flow-node")].map((n) => n.textContent).join();', [byId(copy)])) === 'Start,Process,Decision?,End');
  assert.equal(await js('return document.querySelector(arguments[0]).dataset.structureColor;', [byId(copy)]), '#6d66d3');
  await escape();

  // Two checklist items swap through the mark.
  const list = await insert('Checklist');
  await escape();
  const checkTexts = () => js('return [...document.querySelectorAll(arguments[0] + " .check-text")].map((n) => n.textContent);', [byId(list)]);
  await clickAt(await clientPoint(`${byId(list)} .check-item:nth-child(1)`, 0.9, 0.5), 3);
  await click('.item-context-menu .context-menu-item:nth-child(1)');
  await clickAt(await clientPoint(`${byId(list)} .check-item:nth-child(3)`, 0.9, 0.5), 3);
  await waitFor('the swap entry', () => js('return /Swap with marked/.test(document.querySelector(".item-context-menu")?.textContent ?? "");'));
  await click('.item-context-menu .context-menu-item:nth-child(1)');
  assert.deepEqual((await checkTexts()).slice(0, 3), ['Item 3', 'Item 2', 'Item 1']);

  // Move mode: three steps and Escape put the item back; a step and Enter keep it.
  const moveFirst = async () => {
    await clickAt(await clientPoint(`${byId(list)} .check-item:nth-child(1)`, 0.9, 0.5), 3);
    await waitFor('the menu', () => js('return !!document.querySelector(".item-context-menu");'));
    await js('[...document.querySelectorAll(".item-context-menu .context-menu-item")].find((b) => b.textContent === "Move").click();');
    await session.waitForElement('.move-mode-handle');
  };
  await moveFirst();
  key('Down', 'Down', 'Down');
  await waitFor('three steps', async () => (await checkTexts())[3] === 'Item 3');
  key('Escape');
  await waitFor('put back', async () => (await checkTexts())[0] === 'Item 3');
  assert.equal(await js('return !!document.querySelector(".move-mode-handle");'), false);
  await moveFirst();
  key('Down', 'Return');
  await waitFor('kept', async () => (await checkTexts())[1] === 'Item 3');

  // Escape: the selection goes first; with nothing left open the canvas closes (saving first).
  await clickAt(await clientPoint(`${byId(copy)} .flow-arrow`), 3);
  await selectionIs(copy);
  await escape();
  await selectionIs(null);
  assert.equal(await canvasShown(), true);
  await clickAt(await clientPoint('.canvas-viewport', 0.8, 0.8));
  await escape();
  await waitFor('the canvas closed', () => js('return !document.querySelector(".canvas-overlay");'));
  const text = (await storedContent(id)).text;
  assert.match(text, /#3b82f6/);
  assert.match(text, /Item 3<\/span>.*Item 2|Item 2.*Item 3/s);
});

test('text: new lines, bold before typing, font size, the bullet, selections kept in their block, and the toolbar follows the caret', async () => {
  const id = await createCanvas('first words');
  await saved();
  const lines = () => js('return [...document.querySelectorAll(".canvas-surface > .editor-line")].map((l) => [l.style.left, l.style.top, l.textContent]);');
  await clickAt(await clientPoint('.canvas-viewport', 0.3, 0.3));
  await clickAt(await clientPoint('.canvas-viewport', 0.7, 0.3));
  const second = await js('const s = document.querySelector(".canvas-surface").getBoundingClientRect(); const v = document.querySelector(".canvas-viewport").getBoundingClientRect(); const z = Number(getComputedStyle(document.querySelector(".canvas-surface")).getPropertyValue("--canvas-zoom")); return Math.round((v.x + v.width * 0.7 - s.x) / z);');
  // The second click's line replaces the first, empty one (a loaded machine may take a while).
  let two = [];
  await waitFor('one line, at the second click', async () => {
    two = await lines();
    return two.length === 1 && Math.abs(parseFloat(two[0][0]) - second) <= 2;
  }).catch((error) => assert.fail(`${error.message}: ${JSON.stringify({ two, second })}`));

  // Bold on the empty line shows active at once, and the typed text is bold.
  await click('.toolbar .tool-btn[title="Bold (Ctrl+B)"]');
  assert.equal(await js('return document.querySelector(".tool-btn[title=\'Bold (Ctrl+B)\']").classList.contains("active");'), true);
  focusWindow();
  xdotool('type', '--delay', '40', 'heavy');
  await waitFor('the text', async () => (await lines())[0]?.[2] === 'heavy');
  assert.ok(Number(await js('return getComputedStyle(document.querySelector(".canvas-surface > .editor-line")).fontWeight;')) >= 600);

  // The bullet on and off.
  await click('.toolbar .tool-btn[title="List"]');
  await waitFor('the bullet', async () => (await lines())[0][2] === '• heavy');
  await click('.toolbar .tool-btn[title="List"]');
  await waitFor('no bullet', async () => (await lines())[0][2] === 'heavy');

  // Down to 10 and no further; then 11.
  for (let i = 0; i < 4; i++) await click('.toolbar .tool-btn[title="Decrease font size"]');
  await waitFor('size 10', () => js('return document.querySelector(".font-size-display").textContent === "10";'));
  assert.equal(await js('return document.querySelector(".tool-btn[title=\'Decrease font size\']").disabled;'), true);
  await click('.toolbar .tool-btn[title="Increase font size"]');
  await waitFor('size 11', () => js('return document.querySelector(".canvas-surface > .editor-line").style.fontSize === "11px";'));

  // The toolbar follows the caret: into the note's plain text, bold is off.
  await clickAt(await clientPoint('.canvas-surface .initial-content .editor-line', 0.5, 0.5));
  await waitFor('bold off', () => js('return !document.querySelector(".tool-btn[title=\'Bold (Ctrl+B)\']").classList.contains("active");'));
  await clickAt(await clientPoint('.canvas-surface > .editor-line', 0.5, 0.5));
  focusWindow();
  key('End');
  await waitFor('bold on', () => js('return document.querySelector(".tool-btn[title=\'Bold (Ctrl+B)\']").classList.contains("active");'));

  // A drag selection from the note's text to far outside ends at its block's end.
  const from = await clientPoint('.canvas-surface .initial-content .editor-line', 0.05, 0.5);
  await drag(from, [[50, 0], [200, 100], [400, 200]]);
  let selection = null;
  await waitFor('the selection in its block', async () => {
    selection = await js(`const s = getSelection(); const block = document.querySelector('.canvas-surface .initial-content');
      return { inside: block.contains(s.anchorNode) && block.contains(s.focusNode), text: s.toString() };`);
    return selection.inside;
  }, { timeoutMs: 10000 }).catch((error) => assert.fail(`${error.message}: ${JSON.stringify(selection)}`));

  // A 10-pixel drag on empty canvas pans and creates nothing.
  const count = (await lines()).length;
  await drag(await clientPoint('.canvas-viewport', 0.5, 0.8), [[5, 0], [10, 0]]);
  assert.equal((await lines()).length, count);

  await saved();
  assert.match((await storedContent(id)).text, /heavy/);
  await closeCanvas();
});

// The zoom field takes a level: 70 is zoom 0.5, 140 is 0.99.
async function zoomToLevel(level) {
  await clickAt(await clientPoint('.zoom-pill'));
  key('ctrl+a');
  xdotool('type', '--delay', '30', String(level));
  key('Return');
  await waitFor(`level ${level}`, () => js('return document.querySelector(".zoom-pill").textContent === arguments[0];', [String(level)]));
  await sleep(300);
}

// Painted rows of the drawing bitmap in one column, and the column's painted alpha in total.
const paintedColumn = (x) =>
  js(`const c = document.querySelector('.drawing-layer canvas'); const box = c.getBoundingClientRect();
      const col = Math.round(arguments[0] - box.x); const data = c.getContext('2d').getImageData(col, 0, 1, c.height).data;
      let rows = 0; for (let i = 3; i < data.length; i += 4) if (data[i] > 127) rows++; return rows;`, [x]);

test('text typed while no line holds the caret lands at the click, and the view stays', async () => {
  await createCanvas('typed late');
  const at = await clientPoint('.canvas-viewport', 0.6, 0.6);
  await clickAt(at);
  await waitFor('the new line', () => js('return document.querySelectorAll(".canvas-surface > .editor-line").length === 1;'));
  // The caret leaves the line for the surface itself, as when the keys of a click come before its release.
  await js('const range = document.createRange(); range.setStart(document.querySelector(".canvas-surface"), 0); window.getSelection().removeAllRanges(); window.getSelection().addRange(range);');
  const scroll = () => js('const v = document.querySelector(".canvas-viewport"); return [v.scrollLeft, v.scrollTop];');
  const before = await scroll();
  focusWindow();
  xdotool('type', '--delay', '40', 'late');
  const line = () => js(`const line = [...document.querySelectorAll('.canvas-surface > .editor-line')].find((l) => l.textContent.includes('late'));
    if (!line) return document.querySelector('.canvas-surface').textContent;
    const r = line.getBoundingClientRect(); return [line.textContent, Math.round(r.left), Math.round(r.top)];`);
  const landed = await waitFor('the typed text', async () => {
    const value = await line();
    return Array.isArray(value) && value[0] === 'late' ? value : null;
  }).catch(async (error) => assert.fail(`${error.message}: ${JSON.stringify(await line())}`));
  assert.ok(Math.abs(landed[1] - at[0]) <= 3 && Math.abs(landed[2] - at[1]) <= 3, `at ${landed} for the click at ${at}`);
  assert.deepEqual(await scroll(), before);
});

test('a click on empty canvas deselects, and a drag there pans without selecting the app\'s text', async () => {
  await createCanvas('clicks');
  await click('.insert-toolbar .insert-tool[title="Checklist"]');
  await waitFor('the new checklist selected', async () => (await selectedId()) !== null);
  await clickAt(await clientPoint('.canvas-viewport', 0.85, 0.8));
  await waitFor('nothing selected', async () => (await selectedId()) === null && !(await js('return !!document.querySelector(".structure-settings-panel");')));
  // A drag from empty canvas out over the footer.
  const from = await clientPoint('.canvas-viewport', 0.8, 0.7);
  const footer = await clientPoint('.space-footer');
  await drag(from, [[-20, 10], [-60, 40], [footer[0] - from[0], footer[1] - from[1]], [footer[0] - from[0] - 200, footer[1] - from[1] + 5]]);
  assert.equal(await js('return window.getSelection().toString();'), '');
});

test('drawing: a stroke at zoom 0.5 is stored 4 wide and painted 2, the eraser removes paint only, undo and reopening', async () => {
  const id = await createCanvas('drawing');
  await saved();
  await zoomToLevel(70);
  const list = await insert('Checklist');
  await escape();
  await click('.toolbar .tool-btn[title="Draw"]');
  await session.waitForElement('.drawing-layer.drawing canvas');
  await sleep(200);
  const [x0, y0] = await clientPoint('.canvas-viewport', 0.3, 0.25);
  await drag([x0, y0], [[20, 0], [60, 0], [120, 0], [200, 0]]);
  // The change mark shows only until the autosave, which a slow poll can miss: wait for the stored stroke.
  await stored(id, 'the stroke', (c) => c.strokes.length === 1);
  await saved();
  let strokes = (await storedContent(id)).strokes;
  assert.equal(strokes.length, 1);
  assert.equal(strokes[0].width, 4);
  assert.equal(strokes[0].color, '#f4f4f5');
  const rowsAtHalf = await paintedColumn(x0 + 100);
  assert.ok(rowsAtHalf >= 1 && rowsAtHalf <= 3, `painted ${rowsAtHalf} rows at zoom 0.5`);

  // The eraser crosses the stroke and the checklist: the paint goes, the checklist stays.
  await click('.drawing-tools .eraser-btn');
  const listBox = await clientPoint(byId(list), 0.5, 0.5);
  await drag([x0 + 100, y0 - 30], [[0, 10], [0, 30], [0, 60]]);
  await drag(listBox, [[5, 5], [10, 10]]);
  assert.equal(await paintedColumn(x0 + 100), 0, 'the eraser removed the paint it crossed');
  assert.ok((await paintedColumn(x0 + 40)) > 0, 'paint elsewhere stays');
  assert.equal(await js('return !!document.querySelector(arguments[0] + " .check-item");', [byId(list)]), true);
  await saved();
  strokes = (await storedContent(id)).strokes;
  assert.deepEqual(strokes.map((s) => s.isEraser), [false, true, true]);

  // Undo takes the last eraser stroke away.
  focusWindow();
  key('ctrl+z');
  await saved();
  assert.equal((await storedContent(id)).strokes.length, 2);

  // Reopened at about zoom 1, the stroke comes back painted about twice as wide.
  await click('.toolbar .tool-btn[title="Draw"]');
  await closeCanvas();
  await openCard(id);
  await zoomToLevel(140);
  await session.waitForElement('.drawing-layer canvas');
  await sleep(300);
  const at = await documentToClient(strokes[0].points[0].x + 40, strokes[0].points[0].y);
  const rowsAtOne = await paintedColumn(at[0]);
  assert.ok(rowsAtOne >= 3 && rowsAtOne <= 5, `painted ${rowsAtOne} rows at zoom 0.99`);
  await closeCanvas();
});

test('zones: blocks selected with Shift and the secondary button, Connect and Reconnect, a connected zone, labels, hide, manage, delete and undo', async () => {
  const id = await createCanvas('zones');
  await stored(id, "the note's region", (c) => c.connectedRegions.length === 1);
  await zoomToLevel(20);
  const blockPoint = async (row, col) => documentToClient(col * 850 + 425, row * 850 + 425);
  const a = await blockPoint(49, 52);
  const b = await blockPoint(49, 53);
  await drag(a, [[(b[0] - a[0]) / 2, 0], [b[0] - a[0], 0]], { button: 3, keys: ['shift'] });
  await waitFor('the bar', () => js('return document.querySelector(".block-selection-bar")?.textContent.includes("2 blocks selected");'));
  const barButton = (label) => js('[...document.querySelectorAll(".block-selection-bar button")].find((b) => b.textContent === arguments[0]).click();', [label]);
  const before = 1;
  await barButton('Connect');
  await stored(id, 'the region', (c) => c.connectedRegions.length === before + 1);
  const steps = await undoLength();
  await barButton('Connect');
  assert.equal(await undoLength(), steps, 'connecting again changes nothing');
  await barButton('Reconnect');
  await stored(id, 'the region gone', (c) => c.connectedRegions.length === before);

  // A zone with Connect: no grid lines inside it, its outline on the outside only.
  await barButton('Create Zone');
  await session.waitForElement('.zone-panel');
  await click('.zone-panel .zone-name');
  await waitFor('the name field focused', () => js('return document.activeElement?.classList.contains("zone-name") === true;'));
  xdotool('type', '--delay', '30', 'Plan');
  await waitFor('the name typed', () => js('return document.querySelector(".zone-panel .zone-name").value === arguments[0];', ['Plan']));
  await js('document.querySelector(".zone-panel .connect input").click();');
  await js('[...document.querySelectorAll(".zone-panel .actions button")].find((b) => b.textContent === "Create").click();');
  const content = await stored(id, 'the zone', (c) => c.zones.length === 1 && c);
  const plan = content.zones.find((zone) => zone.name === 'Plan');
  assert.deepEqual(plan.blocks, ['49-52', '49-53']);
  assert.ok(content.connectedRegions.some((region) => region.blocks.join() === '49-52,49-53'));
  const inner = await js('return [...document.querySelectorAll(".connected-block")].map((c) => [c.style.left, c.style.width]);');
  assert.ok(inner.some(([left, width]) => left === `${53 * 850}px` && width === '850px'), JSON.stringify(inner));

  // A zone of two apart blocks shows two labels in manage mode, until one is moved.
  for (const [row, col] of [[52, 52], [52, 55]]) {
    moveTo(await blockPoint(row, col));
    xdotool('keydown', 'shift');
    xdotool('click', '3');
    xdotool('keyup', 'shift');
    await sleep(150);
  }
  await waitFor('the bar', () => js('return document.querySelector(".block-selection-bar")?.textContent.includes("2 blocks selected");'));
  await barButton('Create Zone');
  await click('.zone-panel .zone-name');
  await waitFor('the name field focused', () => js('return document.activeElement?.classList.contains("zone-name") === true;'));
  xdotool('type', '--delay', '30', 'Split');
  await waitFor('the name typed', () => js('return document.querySelector(".zone-panel .zone-name").value === arguments[0];', ['Split']));
  await js('[...document.querySelectorAll(".zone-panel .actions button")].find((b) => b.textContent === "Create").click();');
  await clickAt(await blockPoint(52, 52), 3);
  await session.waitForElement('.zone-context-menu');
  await js('[...document.querySelectorAll(".zone-context-menu button")].find((b) => b.textContent === "Manage Zones").click();');
  await session.waitForElement('.manage-zones-bar');
  const splitLabels = () => js('return [...document.querySelectorAll(".zone-label")].filter((l) => l.textContent === "Split").length;');
  assert.equal(await splitLabels(), 2);
  const label = await clientPoint('.zone-label:last-of-type');
  const labels = await js('return [...document.querySelectorAll(".zone-label")].map((l) => l.textContent);');
  const splitIndex = labels.lastIndexOf('Split');
  const splitCss = `.zone-label-layer .zone-label:nth-of-type(${splitIndex + 1})`;
  const labelAt = await clientPoint(splitCss);
  moveTo([labelAt[0] - 30, labelAt[1]]);
  moveTo(labelAt);
  await session.waitForElement('.zone-label-box .label-strip.top');
  // Away from the strip's middle, where the top scaling handle sits.
  const grip = await clientPoint('.zone-label-box .label-strip.top', 0.25);
  await drag(grip, [[10, 10], [40, 30]]);
  await waitFor('one label', async () => (await splitLabels()) === 1);
  // Escape clears the active label, if the move left one active (the moved label's box may go with the
  // second label), then leaves manage mode, and keeps the canvas open.
  await escape();
  assert.equal(await js('return !!document.querySelector(".zone-label-box");'), false);
  if (await js('return !!document.querySelector(".manage-zones-bar");')) await escape();
  assert.equal(await js('return !!document.querySelector(".manage-zones-bar");'), false);
  assert.equal(await canvasShown(), true);

  // The zone menu hides the zone; deleting asks, the box is kept, undo brings the zone back.
  await clickAt(await blockPoint(49, 52), 3);
  await session.waitForElement('.zone-context-menu');
  await js('[...document.querySelectorAll(".zone-context-menu button")].find((b) => b.textContent === "Hide Zone").click();');
  await stored(id, 'the zone hidden', (c) => c.zones.find((zone) => zone.name === 'Plan')?.hidden === true);
  await clickAt(await blockPoint(49, 52), 3);
  await session.waitForElement('.zone-context-menu');
  await js('[...document.querySelectorAll(".zone-context-menu button")].find((b) => b.textContent === "Delete Zone").click();');
  await waitFor('the question', () => js('return document.body.textContent.includes("Delete this zone from the canvas? This action can be undone.");'));
  await js('[...document.querySelectorAll(".overlay .card label")].find((l) => l.textContent.includes("Don\'t show this confirmation again")).querySelector("input").click();');
  await click('.overlay .card .actions .confirm');
  await stored(id, 'the zone deleted', (c) => !c.zones.some((zone) => zone.name === 'Plan'));
  assert.equal(await js('return localStorage.getItem("elvora:canvas:skip-zone-delete-confirm");'), 'true');
  focusWindow();
  key('ctrl+z');
  await stored(id, 'the zone back', (c) => c.zones.some((zone) => zone.name === 'Plan'));

  // The zone menu's Paste inserts the text another program put on the clipboard (the page itself may
  // not read it).
  const source = await serveTextOnClipboard('copied words');
  await clickAt(await blockPoint(49, 52), 3);
  await session.waitForElement('.zone-context-menu');
  await js('[...document.querySelectorAll(".zone-context-menu button")].find((b) => b.textContent === "Paste").click();');
  await waitFor('the pasted text', () => js('return document.querySelector(".canvas-surface").textContent.includes("copied words");'));
  source.kill();
  await closeCanvas();
});

test('the List button keeps the caret where it was and makes every line of a selection a list; undo, save and reopen', async () => {
  const id = await createCanvas('Alpha\nBeta\nGamma');
  await saved();
  const line = (n) => `.canvas-surface .initial-content .editor-line:nth-child(${n})`;
  const texts = () => js('return [...document.querySelectorAll(".canvas-surface .initial-content .editor-line")].map((l) => l.textContent);');
  const list = async () => clickAt(await clientPoint('.toolbar .tool-btn[title="List"]'));

  // The caret at the end of "Alpha": the bullet goes in front, and typing goes on where the caret was.
  await clickAt(await clientPoint(line(1), 0.5, 0.5));
  focusWindow();
  key('End');
  await list();
  await waitFor('the bullet', async () => (await texts())[0] === '• Alpha');
  xdotool('type', '--delay', '30', 'X');
  await waitFor('the typing after the text', async () => (await texts())[0] !== '• Alpha');
  assert.equal((await texts())[0], '• AlphaX');

  // "Beta" and "Gamma" selected: both become list lines, the selection stays on them, and off again.
  await clickAt(await clientPoint(line(2), 0.5, 0.5));
  await js(`const range = document.createRange();
    range.setStart(document.querySelector(arguments[0]).firstChild, 0);
    range.setEnd(document.querySelector(arguments[1]).firstChild, 5);
    getSelection().removeAllRanges(); getSelection().addRange(range);`, [line(2), line(3)]);
  await waitFor('both lines selected', async () => /Beta\s*Gamma/.test(await js('return String(getSelection());')));
  await list();
  await waitFor('both lines listed', async () => JSON.stringify(await texts()) === JSON.stringify(['• AlphaX', '• Beta', '• Gamma']));
  assert.match(await js('return String(getSelection());'), /Beta\s*• Gamma/);
  await list();
  await waitFor('both lines plain', async () => JSON.stringify(await texts()) === JSON.stringify(['• AlphaX', 'Beta', 'Gamma']));
  assert.match(await js('return String(getSelection());'), /^Beta\s*Gamma$/);

  // One undo step each: Ctrl+Z brings the list back; it is stored and comes back on reopening.
  key('ctrl+z');
  await waitFor('the list back', async () => JSON.stringify(await texts()) === JSON.stringify(['• AlphaX', '• Beta', '• Gamma']));
  await saved();
  await closeCanvas();
  await openCard(id);
  assert.deepEqual(await texts(), ['• AlphaX', '• Beta', '• Gamma']);
  await clickAt(await clientPoint(line(3), 0.5, 0.5));
  focusWindow();
  key('End');
  await list();
  await waitFor('the bullet off', async () => (await texts())[2] === 'Gamma');
  await saved();
  assert.match((await storedContent(id)).text, />Gamma</);
  await closeCanvas();
});
