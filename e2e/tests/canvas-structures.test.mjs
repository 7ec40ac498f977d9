// The structure kinds on a real canvas with real pointer and keys: items added, edited, moved and removed,
// drags of handles, the special selections, one undo step per change, and the results after a restart.
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { after, before, test } from 'node:test';

import { removeFolder, sleep, waitFor, windowInput, xdotool } from '../lib/driver.mjs';
import { byId, canvasPage, firstViewPainted, startAtHome } from '../lib/canvas.mjs';

const dataHome = mkdtempSync(join(tmpdir(), 'elvora-canvas-structures-e2e-'));
let session;
const pointer = windowInput();

async function start() {
  session = await startAtHome({ env: { XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(dataHome, 'config') } });
  pointer.reset();
}

before(start);

after(async () => {
  await session?.stop();
  removeFolder(dataHome);
});

// Helpers ----------------------------------------------------------------------------------------

const page = canvasPage(() => session);
const { js, click, storedContent, openCard, closeCanvas, saved, undoLength, selectedId, clientPoint } = page;
const { moveTo, drag, clickAt, key, focusWindow } = pointer;
const count = (css) => js('return document.querySelectorAll(arguments[0]).length;', [css]);
const textsOf = (css) => js('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);', [css]);

// What real input changes is read once the page has handled it: under load a click's events come later
// than the X server takes them. `settles` answers the last value read, for the caller to judge;
// `settlesTo` fails with it.
async function settles(read, holds, message) {
  let last;
  try {
    await waitFor(message ?? 'the input handled', async () => holds((last = await read())), { timeoutMs: 5000 });
  } catch {
    // The caller's assertion reports the last value read.
  }
  return last;
}

async function settlesTo(read, expected, message) {
  assert.deepEqual(await settles(read, (value) => isDeepStrictEqual(value, expected), message), expected, message);
}

async function createCanvas(text) {
  centre = null;
  parking = null;
  return page.createCanvas(text);
}

async function reopen(id) {
  await closeCanvas();
  await session.stop();
  await start();
  await openCard(id);
}

// Inserts a kind from the sidebar (or a sub-panel) and answers its element's id; it stays selected.
async function insert(title, panel = null) {
  const before = await count('.canvas-surface > .inserted-structure');
  const known = await js('return [...document.querySelectorAll(".canvas-surface > .inserted-structure")].map((e) => e.dataset.structureId);');
  if (panel) {
    // The sidebar's own clicking is covered by the canvas journeys; here it only opens the panel.
    await js('document.querySelector(arguments[0]).click();', [`.insert-toolbar .insert-tool[title="${panel}"]`]);
    await session.waitForElement(`.insert-subpanel .subpanel-item[title="${title}"]`);
    await js('document.querySelector(arguments[0]).click();', [`.insert-subpanel .subpanel-item[title="${title}"]`]);
  } else {
    await click(`.insert-toolbar .insert-tool[title="${title}"]`);
  }
  await waitFor('the element', async () => (await count('.canvas-surface > .inserted-structure')) > before);
  // The new element is selected a frame later; until then an earlier one may still be.
  const newSelected = () => js('const id = document.querySelector(".canvas-surface > .inserted-structure.selected")?.dataset.structureId; return id && !arguments[0].includes(id) ? id : null;', [known]);
  await waitFor('its selection', newSelected);
  return newSelected();
}

// The document point at the middle of the viewport, from which the journeys lay their elements out.
let centre = null;
const viewCentre = () =>
  js(`const v = document.querySelector('.canvas-viewport').getBoundingClientRect(); const s = document.querySelector('.canvas-surface');
      const zoom = Number(getComputedStyle(s).getPropertyValue('--canvas-zoom')); const b = s.getBoundingClientRect();
      return [Math.round((v.x + v.width / 2 - b.x) / zoom), Math.round((v.y + v.height / 2 - b.y) / zoom)];`);

// Inserts a kind in the middle of the view, where it is worked on; when the next kind comes (or `park()` is
// called), it moves to its place at an offset from the middle, so that the kinds end up side by side.
let parking = null;
async function park() {
  if (!parking) return;
  const [id, dx, dy] = parking;
  parking = null;
  if (await selectedId()) await escape();
  await js('const e = document.querySelector(arguments[0]); e.style.left = arguments[1] + "px"; e.style.top = arguments[2] + "px";', [byId(id), centre[0] + dx, centre[1] + dy]);
  await sleep(100);
}

async function insertAt(title, dx, dy, panel = null) {
  centre ??= await viewCentre();
  await park();
  const id = await insert(title, panel);
  parking = [id, dx, dy];
  await sleep(200);
  return id;
}

// Presses a button of the settings panel's kind section by its text, with the real pointer.
async function panelButton(label) {
  await waitFor(`the panel button ${label}`, () =>
    js('return [...document.querySelectorAll(".structure-settings-panel .kind-section button")].some((b) => b.textContent.trim() === arguments[0]);', [label]),
  );
  const point = await js(
    'const b = [...document.querySelectorAll(".structure-settings-panel .kind-section button")].find((b) => b.textContent.trim() === arguments[0]); const r = b.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];',
    [label],
  );
  await clickAt(point);
}

async function typeInEditor(text) {
  await session.waitForElement('.inline-edit-input');
  key('ctrl+a');
  xdotool('type', '--delay', '30', text);
  key('Return');
  await waitFor('the editor closed', () => js('return !document.querySelector(".inline-edit-input");'));
}

async function shot(name) {
  await sleep(600);
  const result = await session.request('GET', '/screenshot');
  const data = typeof result === 'string' ? result : result.value;
  writeFileSync(join(process.env.ELVORA_SHOTS ?? tmpdir(), `${name}.png`), Buffer.from(data, 'base64'));
}

// Sets the zoom through the footer's field (100 is the opening zoom).
async function zoomLevel(level) {
  await clickAt(await clientPoint('.zoom-controls .zoom-level'));
  key('ctrl+a');
  xdotool('type', '--delay', '30', String(level));
  key('Return');
  await sleep(400);
}

async function escape() {
  focusWindow();
  key('Escape');
  await sleep(150);
}

// The journeys -----------------------------------------------------------------------------------

test('lists, boards and charts: checklist, timeline, Kanban, Gantt, flow chart and matrix items, one undo step each, kept after a restart', async () => {
  const id = await createCanvas('structures');

  // Checklist: "Add Item" appends an item whose text is edited at once: one undo step for the item and
  // one for its text.
  const list = await insertAt('Checklist', -920, -465);
  let steps = await undoLength();
  await panelButton('Add Item');
  await typeInEditor('Milk');
  assert.deepEqual((await textsOf(`${byId(list)} .check-text`)).slice(-1), ['Milk']);
  assert.equal(await undoLength(), steps + 2, 'the item and its text: one undo step each');
  // Still selected, at 50 % where the selection's left band reaches over the boxes: a box takes its own
  // press, and a drag from the bottom band still resizes.
  await zoomLevel(50);
  assert.equal(await selectedId(), list);
  const box = `${byId(list)} .check-item:nth-child(2) .checkbox`;
  const inset = await js('return document.querySelector(arguments[0]).getBoundingClientRect().left - document.querySelector(".selection-box").getBoundingClientRect().left;', [box]);
  assert.ok(inset < 6, `the box ${inset} px inside the edge, within the band`);
  steps = await undoLength();
  await clickAt(await clientPoint(box));
  await waitFor('the box ticked', async () => (await textsOf(`${byId(list)} .checkbox`))[1] === '☑');
  assert.equal(await undoLength(), steps + 1);
  const scaleY = async () => Number(await js('return document.querySelector(arguments[0]).dataset.scaleY ?? 1;', [`${byId(list)} .structure-checklist`]));
  const bottom = await js('const r = document.querySelector(".selection-box").getBoundingClientRect(); return [r.x + r.width / 2, r.bottom + 2];');
  await drag(bottom, [[0, 8], [0, 14], [0, 20]]);
  await waitFor('the checklist resized', async () => (await scaleY()) > 1.1);
  assert.equal(await undoLength(), steps + 2);
  await zoomLevel(100);

  // Timeline: two phases make six and widen it to 580; the orientation toggles.
  const line = await insertAt('Timeline', -680, -465);
  await panelButton('Add Phase');
  await typeInEditor('Launch');
  await panelButton('Add Phase');
  key('Escape');
  await waitFor('six phases', async () => (await count(`${byId(line)} .timeline-item`)) === 6);
  assert.equal(await js('return document.querySelector(arguments[0]).style.width;', [byId(line)]), '580px');
  await panelButton('Toggle Orientation');
  await settlesTo(() => js('return document.querySelector(arguments[0] + " .structure-timeline").dataset.orientation;', [byId(line)]), 'vertical');

  // Kanban: a card added, then moved to the next column by dragging move mode's handle.
  const board = await insertAt('Kanban Board', -920, -190);
  await escape();
  await clickAt(await clientPoint(`${byId(board)} .kanban-col:nth-child(1) .kanban-add-card`));
  await typeInEditor('Write tests');
  assert.deepEqual(await textsOf(`${byId(board)} .kanban-col:nth-child(1) .kanban-card > span`), ['Task 1', 'Task 2', 'Write tests']);
  await clickAt(await clientPoint(`${byId(board)} .kanban-col:nth-child(1) .kanban-card:nth-child(3) > span`, 0.5, 0.5), 3);
  await waitFor('the item menu', () => js('return !!document.querySelector(".item-context-menu");'));
  await js('[...document.querySelectorAll(".item-context-menu .context-menu-item")].find((b) => b.textContent === "Move").click();');
  const handle = await clientPoint('.move-mode-handle');
  steps = await undoLength();
  await drag(handle, [[30, 0], [60, 0], [100, 0], [130, 0]]);
  focusWindow();
  key('Return');
  await waitFor('the card in the second column', async () => (await textsOf(`${byId(board)} .kanban-col:nth-child(2) .kanban-card > span`)).includes('Write tests'));
  assert.equal(await undoLength(), steps + 1);

  // Gantt: the right handle widens the first bar, the left handle moves its start with its end kept.
  const chart = await insertAt('Gantt Chart', -120, -465);
  await escape();
  const bar = `${byId(chart)} .gantt-row:nth-child(1) .gantt-bar`;
  const trackWidth = await js('return document.querySelector(arguments[0]).parentElement.getBoundingClientRect().width;', [bar]);
  steps = await undoLength();
  await drag(await clientPoint(`${bar} .gantt-handle.right`), [[10, 0], [trackWidth * 0.2, 0]]);
  const widened = await settles(() => js('return parseFloat(document.querySelector(arguments[0]).style.width);', [bar]), (width) => Math.abs(width - 50) < 2);
  assert.ok(Math.abs(widened - 50) < 2, `width ${widened}`);
  await drag(await clientPoint(`${bar} .gantt-handle.left`), [[10, 0], [trackWidth * 0.1, 0]]);
  const startAndWidth = () => js('const b = document.querySelector(arguments[0]).style; return [parseFloat(b.marginLeft), parseFloat(b.width)];', [bar]);
  const movedRight = ([start, width]) => Math.abs(start - 10) < 2 && Math.abs(start + width - widened) < 0.5;
  const moved = await settles(startAndWidth, movedRight);
  assert.ok(movedRight(moved), JSON.stringify(moved));
  assert.equal(await undoLength(), steps + 2, 'one undo step per drag');

  // Flow chart: a step goes before the end, "⟳" turns a step, a removal takes its arrow.
  const flow = await insertAt('Flow Chart', 560, -465);
  await panelButton('Add Step');
  await typeInEditor('Review');
  const nodes = async () => textsOf(`${byId(flow)} .flow-node`);
  assert.deepEqual(await nodes(), ['Start', 'Process', 'Decision?', 'Review', 'End']);
  assert.equal(await count(`${byId(flow)} .flow-arrow`), 4);
  await escape();
  moveTo(await clientPoint(`${byId(flow)} .flow-step:nth-child(3) .flow-node`));
  await sleep(300);
  await clickAt(await clientPoint(`${byId(flow)} .flow-step:nth-child(3) .flow-rotate`));
  await waitFor('the step turned', () => js('return document.querySelector(arguments[0]).dataset.rotation === "45";', [`${byId(flow)} .flow-step:nth-child(3)`]), { timeoutMs: 5000 });
  assert.equal(await js('return document.querySelector(arguments[0]).dataset.rotation;', [`${byId(flow)} .flow-step:nth-child(3)`]), '45');
  await clickAt(await clientPoint(`${byId(flow)} .flow-step:nth-child(1) .flow-remove`));
  await settlesTo(nodes, ['Process', 'Decision?', 'Review', 'End']);
  assert.equal(await count(`${byId(flow)} .flow-arrow`), 3);

  // Matrix: a fifth cell makes three columns; Shift with the secondary button selects, removal keeps one.
  const grid = await insertAt('2×2 Matrix', -480, -150);
  await panelButton('Add Cell');
  await typeInEditor('Later');
  assert.equal(await js('return document.querySelector(arguments[0] + " .structure-matrix").dataset.cols;', [byId(grid)]), '3');
  await escape();
  for (let n = 1; n <= 5; n++) {
    moveTo(await clientPoint(`${byId(grid)} .matrix-cell:nth-child(${n})`));
    xdotool('keydown', 'shift');
    xdotool('click', 3);
    xdotool('keyup', 'shift');
    await sleep(100);
  }
  assert.equal(await count(`${byId(grid)} .selected-for-removal`), 5);
  await clickAt(await clientPoint(`${byId(grid)} .matrix-cell:nth-child(1)`), 3);
  await waitFor('the item menu', () => js('return !!document.querySelector(".item-context-menu");'));
  await js('[...document.querySelectorAll(".item-context-menu .context-menu-item")].find((b) => b.textContent.startsWith("Remove Selected")).click();');
  await waitFor('one cell left', async () => (await count(`${byId(grid)} .matrix-cell`)) === 1);

  await park();
  await shot('lists-100');
  await zoomLevel(50);
  await shot('lists-50');
  await zoomLevel(100);
  await saved();

  await reopen(id);
  assert.deepEqual((await textsOf(`${byId(list)} .check-text`)).slice(-1), ['Milk']);
  assert.equal(await js('return document.querySelector(arguments[0]).style.width;', [byId(line)]), '580px');
  assert.ok((await textsOf(`${byId(board)} .kanban-col:nth-child(2) .kanban-card > span`)).includes('Write tests'));
  assert.deepEqual(await nodes(), ['Process', 'Decision?', 'Review', 'End']);
  assert.equal(await count(`${byId(grid)} .matrix-cell`), 1);
  const text = (await storedContent(id)).text;
  assert.match(text, /class="check-item checked"|check-item checked/);
  assert.match(text, /data-orientation="vertical"/);
  await shot('lists-reopened');
});

test('maps, trees, diagrams, shapes and connectors: branch drag, toggles, causes and links, Venn labels, Background and layers', async () => {
  const id = await createCanvas('diagrams');

  // Mind map: the stored form has offsets, and a branch dragged by its handle keeps its new place.
  // A mind map lays itself out once the canvas's first view has painted.
  await firstViewPainted(session);
  const map = await insertAt('Mind Map', -920, -465);
  const branch = `${byId(map)} .mind-branch-wrapper:nth-child(2)`;
  const offsetX = () => js('return parseFloat(document.querySelector(arguments[0]).style.getPropertyValue("--offset-x"));', [branch]);
  const startX = await offsetX();
  moveTo(await clientPoint(`${branch} .mind-branch`));
  await sleep(200);
  const zoom = await js('return Number(getComputedStyle(document.querySelector(".canvas-surface")).getPropertyValue("--canvas-zoom"));');
  await drag(await clientPoint(`${branch} .mind-drag-handle`), [[10, 0], [40, 0], [70, 0]]);
  await settlesTo(() => js('return document.querySelector(arguments[0]).dataset.manualPosition;', [branch]), 'true');
  assert.ok(Math.abs((await offsetX()) - (startX + 70 / zoom)) < 3, `offset ${await offsetX()}`);
  assert.equal(await js('return document.querySelector(arguments[0]).dataset.manualPosition;', [branch]), 'true');

  // Hierarchy: "▼" collapses a node.
  const tree = await insertAt('Hierarchy', -380, -250);
  await escape();
  const child = `${byId(tree)} .hier-node-container:nth-child(1)`;
  moveTo(await clientPoint(`${child} .hier-node`));
  await sleep(200);
  const toggleAt = await clientPoint(`${child} .hier-toggle`);
  await clickAt(toggleAt);
  await settlesTo(() => js('return document.querySelector(arguments[0]).dataset.expanded;', [child]), 'false');
  assert.equal(await js('return document.querySelector(arguments[0] + " .hier-toggle").textContent;', [child]), '\u25B6');

  // Fishbone: a cause from the panel; two causes Shift-clicked, Shift released: the menu connects them.
  const fish = await insertAt('Fishbone Diagram', -20, -465);
  await panelButton('Add Cause');
  await typeInEditor('Staff');
  await escape();
  assert.deepEqual(await js('return [...document.querySelectorAll(arguments[0] + " .bone-wrapper")].map((b) => b.dataset.position);', [byId(fish)]), ['top', 'top', 'bottom', 'bottom', 'top']);
  moveTo(await clientPoint(`${byId(fish)} .bone-wrapper:nth-child(1) .bone`));
  xdotool('keydown', 'shift');
  xdotool('click', 1);
  await sleep(100);
  moveTo(await clientPoint(`${byId(fish)} .bone-wrapper:nth-child(3) .bone`));
  xdotool('click', 1);
  await sleep(100);
  xdotool('keyup', 'shift');
  await waitFor('the selection menu', () => js('return document.querySelector(".fishbone-selection-menu")?.textContent.includes("2 causes selected") ?? false;'));
  await clickAt(await js('const b = [...document.querySelectorAll(".fishbone-selection-item")].find((b) => b.textContent === "Connect Selected"); const r = b.getBoundingClientRect(); return [r.x + 5, r.y + 5];'));
  await waitFor('the link line', async () => (await count(`${byId(fish)} .fishbone-link-line`)) === 1);

  // Venn: a label is selected and grows by one pixel; the left circle stops at -20.
  const venn = await insertAt('Venn Diagram', 470, -465);
  await escape();
  await clickAt(await clientPoint(`${byId(venn)} .venn-circle.left .venn-label`));
  await waitFor('the selected label in the panel', () => js('return document.querySelector(".structure-settings-panel")?.textContent.includes("Selected: A") ?? false;'));
  // The label is drawn at 13 pixels; one press makes 14.
  await panelButton('A+');
  await settlesTo(() => js('return document.querySelector(arguments[0]).style.fontSize;', [`${byId(venn)} .venn-circle.left .venn-label`]), '14px');
  await drag(await clientPoint(`${byId(venn)} .venn-circle.left`, 0.3, 0.25), [[-10, 0], [-200, 0], [-400, 0]]);
  await settlesTo(() => js('return document.querySelector(arguments[0]).style.left;', [`${byId(venn)} .venn-circle.left`]), '-20px');

  // A rectangle moves from a press in its middle and loses its fill with "Background".
  const rect = await insertAt('Rectangle', -920, -60, 'Shapes');
  await escape();
  const left = await js('return parseFloat(document.querySelector(arguments[0]).style.left);', [byId(rect)]);
  await drag(await clientPoint(byId(rect)), [[10, 0], [40, 0]]);
  await settlesTo(async () => (await js('return parseFloat(document.querySelector(arguments[0]).style.left);', [byId(rect)])) > left + 20, true, 'the rectangle moved');
  await clickAt(await clientPoint(byId(rect)), 3);
  await waitFor('the Background check', () => js('return !!document.querySelector(".structure-settings-panel .kind-section input[type=checkbox]");'));
  await clickAt(await clientPoint('.structure-settings-panel .kind-section input[type=checkbox]'));
  await settlesTo(() => js('return document.querySelector(arguments[0] + " .structure-shape").style.backgroundColor;', [byId(rect)]), 'transparent');

  // A dotted connector gets a layer and a dot.
  const dots = await insertAt('Dotted', -500, 200, 'Connectors');
  await panelButton('Add Layer');
  await panelButton('Add Dot');
  await settlesTo(() => count(`${byId(dots)} .connector-stack > .connector-layer`), 2);
  await settlesTo(() => count(`${byId(dots)} .connector-layer:nth-child(2) .dot-segment`), 7);

  await park();
  await shot('diagrams-100');
  await zoomLevel(50);
  await shot('diagrams-50');
  await zoomLevel(100);
  await saved();

  await reopen(id);
  assert.equal(await js('return document.querySelector(arguments[0]).dataset.manualPosition;', [branch]), 'true');
  assert.equal(await js('return document.querySelector(arguments[0]).dataset.expanded;', [child]), 'false');
  assert.equal(await count(`${byId(fish)} .bone-wrapper.linked`), 2);
  await waitFor('the link redrawn', async () => (await count(`${byId(fish)} .fishbone-link-line`)) === 1);
  assert.equal(await js('return document.querySelector(arguments[0]).style.fontSize;', [`${byId(venn)} .venn-circle.left .venn-label`]), '14px');
  assert.equal(await count(`${byId(dots)} .connector-stack > .connector-layer`), 2);
  const text = (await storedContent(id)).text;
  assert.doesNotMatch(text, /--angle/);
  await shot('diagrams-reopened');
});

test('every connector kind takes a layer with the page still answering; one undo step each, kept after a restart', async () => {
  const id = await createCanvas('connectors');
  const kinds = [['Line', -700], ['Arrow', -100], ['Dotted', 500], ['Double Arrow', -700]];
  const ids = [];
  for (const [title, dx] of kinds) {
    const connector = await insertAt(title, dx, ids.length === 3 ? 300 : -300, 'Connectors');
    ids.push(connector);
    const steps = await undoLength();
    await panelButton('Add Layer');
    await settlesTo(() => count(`${byId(connector)} .connector-stack > .connector-layer`), 2, `${title}: two layers`);
    // A page caught in a loop answers neither a script nor a frame.
    const answered = await session.executeAsync('const done = arguments[0]; const t = setTimeout(() => done(false), 1500); requestAnimationFrame(() => { clearTimeout(t); done(true); });');
    assert.equal(answered, true, `${title}: frames still come`);
    assert.equal(await undoLength(), steps + 1, `${title}: one undo step`);
    assert.ok(await js('return !!document.querySelector(".structure-settings-panel .kind-section");'), `${title}: the panel stays`);
  }
  // The last layer is undone; the others stay through a save and a restart.
  await park();
  const steps = await undoLength();
  focusWindow();
  key('ctrl+z');
  await settlesTo(() => count(`${byId(ids[3])} .connector-layer`), 1, 'the undone layer');
  assert.equal(await undoLength(), steps - 1);
  await saved();
  await reopen(id);
  assert.deepEqual(await Promise.all(ids.map((e) => count(`${byId(e)} .connector-layer`))), [2, 2, 2, 1]);
});

test('Kanban: a drag from a card selects no text, and no drag moves board markup into a column; the board works on', async () => {
  const id = await createCanvas('plan the board');
  const board = await insert('Kanban Board');
  await escape();
  const markup = () =>
    js(`const b = document.querySelector(arguments[0]);
      return { columns: [...b.querySelectorAll('.kanban-header')].map((h) => h.textContent),
               cards: [...b.querySelectorAll('.kanban-card')].map((c) => c.textContent),
               text: b.textContent };`, [byId(board)]);
  const before = await markup();
  const firstCard = await clientPoint(`${byId(board)} .kanban-card > span`, 0.4, 0.5);
  const doneColumn = await clientPoint(`${byId(board)} .kanban-col:nth-child(3) .kanban-cards`, 0.5, 0.9);
  const toDone = [doneColumn[0] - firstCard[0], doneColumn[1] - firstCard[1]];
  const selected = () => js('return String(getSelection());');
  // A native drag needs the press held and a steady stream of moves before the toolkit starts it.
  const dragSlowly = async (from, to) => {
    moveTo(from);
    xdotool('mousedown', 1);
    await sleep(250);
    for (let step = 1; step <= 12; step += 1) {
      xdotool('mousemove', '--sync', ...pointer.screen(from[0] + ((to[0] - from[0]) * step) / 12, from[1] + ((to[1] - from[1]) * step) / 12));
      await sleep(60);
    }
    await sleep(300);
    xdotool('mouseup', 1);
    await sleep(500);
  };

  const selectAcross = (css) =>
    js('const range = document.createRange(); range.selectNodeContents(document.querySelector(arguments[0])); getSelection().removeAllRanges(); getSelection().addRange(range);', [css]);

  // From a card's text to another column: no text selected, nothing moved.
  await drag(firstCard, [[12, 0], [toDone[0] / 2, toDone[1] / 2], toDone]);
  await sleep(300);
  assert.equal(await selected(), '', 'a drag from a card selects no text');
  assert.deepEqual(await markup(), before);

  // With the board's text selected, a drag from inside it moves none of its markup into a column.
  await selectAcross(`${byId(board)} .kanban-layer`);
  await dragSlowly(firstCard, doneColumn);
  assert.deepEqual(await markup(), before);

  // The note's text selected and dragged into a column: nothing drops there, and the note keeps its text.
  const note = '.canvas-surface .initial-content .editor-line';
  const noteText = await clientPoint(note, 0.3, 0.5);
  await selectAcross(note);
  await waitFor('the note selected', async () => (await selected()) === 'plan the board');
  await dragSlowly(noteText, doneColumn);
  assert.deepEqual(await markup(), before);
  assert.equal(await js('return document.querySelector(arguments[0]).textContent;', [note]), 'plan the board');

  // The board still takes its own edits, and they are stored and come back.
  await clickAt(await clientPoint(`${byId(board)} .kanban-col:nth-child(2) .kanban-add-card`));
  await waitFor('the new card', async () => (await markup()).cards.length === before.cards.length + 1);
  await escape();
  await saved();
  await closeCanvas();
  await openCard(id);
  assert.deepEqual((await markup()).cards, ['Task 1', 'Task 2', 'Task 3', 'New task', 'Task 4'].map((t) => `${t}×`));
  await closeCanvas();
});
