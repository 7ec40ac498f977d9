// The canvas editor on the real program: a note becomes a canvas and keeps its view; every catalogue kind
// lands at the viewport centre and survives a restart; a mind map far from the opening view is laid out as
// one in it; typing makes undo steps that the footer's menu walks; autosave, the settings menu, Ctrl+wheel
// zoom and deleting.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { removeFolder, sleep, waitFor, windowInput, xdotool } from '../lib/driver.mjs';
import { canvasPage, firstViewPainted, startAtHome } from '../lib/canvas.mjs';

// One data folder for every start of this file, so that a restart shows what was stored.
const dataHome = mkdtempSync(join(tmpdir(), 'elvora-canvas-e2e-'));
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

const { js, click, storedContent, createCanvas, openCard, closeCanvas, saved, clientPoint } = canvasPage(() => session);
const mainWindow = pointer.window;
const ideasInStore = async () => (await session.invoke('get_all_ideas')).value;

// Moves the pointer to a spot in an element (fractions of its box); answers its screen point.
// Saves the open canvas with Ctrl+S in its surface, closes it and opens it again, its first view painted.
async function savedAndReopened(id) {
  await click('.canvas-surface .initial-content .editor-line');
  pointer.focusWindow();
  xdotool('key', '--clearmodifiers', 'ctrl+s');
  await saved();
  await closeCanvas();
  await openCard(id);
  await firstViewPainted(session);
}

async function pointerAt(css, fx = 0.5, fy = 0.5) {
  const point = await clientPoint(css, fx, fy);
  pointer.moveTo(point);
  return pointer.screen(...point);
}

// The view as the page has it: zoom, scroll and the document point at the viewport's centre.
const view = () =>
  js(`const v = document.querySelector('.canvas-viewport');
      const zoom = Number(getComputedStyle(document.querySelector('.canvas-surface')).getPropertyValue('--canvas-zoom'));
      const off = (size) => Math.max((size - 85000 * zoom) / 2, 0);
      return { zoom, left: v.scrollLeft, top: v.scrollTop, w: v.clientWidth, h: v.clientHeight,
               cx: (v.scrollLeft + v.clientWidth / 2 - off(v.clientWidth)) / zoom,
               cy: (v.scrollTop + v.clientHeight / 2 - off(v.clientHeight)) / zoom };`);

// The journeys -----------------------------------------------------------------------------------

test('a note with two lines and a drawing becomes a canvas that keeps its view', async () => {
  const stroke = { points: [{ x: 10, y: 20 }, { x: 30, y: 40 }], color: '#f4f4f5', width: 4, isEraser: false };
  const id = await createCanvas('first line\nsecond line', [stroke]);

  const blocks = await js(
    `return [...document.querySelectorAll('.canvas-surface > .initial-content')].map((b) => [b.style.left, b.style.top, b.querySelectorAll('.editor-line').length]);`,
  );
  assert.deepEqual(blocks, [['42540px', '42540px', 2]]);
  const first = await view();
  assert.equal(first.zoom, 0.7);
  assert.ok(Math.abs(first.cx - 42925) < 1 && Math.abs(first.cy - 42925) < 1, JSON.stringify(first));
  assert.equal(await js('return document.querySelector(".zoom-pill").textContent;'), '100');

  // The new region is a change: autosave stores it.
  await saved();
  const content = await storedContent(id);
  assert.equal(content.isSpace, true);
  assert.deepEqual(content.strokes[0].points[0], { x: 42550, y: 42560 });
  assert.equal(content.connectedRegions.length, 1);
  assert.deepEqual(content.connectedRegions[0].blocks, ['50-50']);

  // A pan moves the view; close and reopen give it back exactly.
  const [x, y] = await pointerAt('.canvas-viewport', 0.7, 0.3);
  xdotool('mousedown', '1');
  for (let i = 1; i <= 6; i++) xdotool('mousemove', '--sync', String(x - i * 20), String(y + i * 10));
  xdotool('mouseup', '1');
  await waitFor('the pan', async () => (await view()).left !== first.left);
  // Frames may trail the pointer, and a pan's newest view is written in the next frame: the view is read
  // after two frames, once it stopped moving.
  const framesPassed = () =>
    session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  await framesPassed();
  let panned = await view();
  await waitFor('the pan to settle', async () => {
    await sleep(300);
    await framesPassed();
    const now = await view();
    const still = now.left === panned.left && now.top === panned.top;
    panned = now;
    return still;
  });
  assert.equal(await js('return document.querySelectorAll(".canvas-surface .editor-line").length;'), 2, 'a pan creates nothing');
  await closeCanvas();
  await openCard(id);
  const reopened = await view();
  assert.deepEqual([reopened.zoom, reopened.left, reopened.top], [panned.zoom, panned.left, panned.top]);

  // Input from the moment the canvas shows is kept: a click on empty canvas and keys typed at once.
  await pointerAt('.canvas-viewport', 0.3, 0.7);
  xdotool('click', '1');
  xdotool('type', '--delay', '20', 'at once');
  await waitFor('the typed line stored', async () => (await storedContent(id)).text.includes('at once'));
  assert.equal(await js('return [...document.querySelectorAll(".canvas-surface > .editor-line")].some((l) => l.textContent === "at once");'), true);

  // Keys that change nothing leave the canvas saved: moving the caret, and Ctrl held for a
  // wheel zoom (the zoom's resting view, drawn once the keys before it were taken, shows they came).
  await saved();
  const zoomed = (await view()).zoom;
  await pointerAt('.canvas-viewport', 0.5, 0.5);
  xdotool('key', 'Left', 'shift+End');
  xdotool('keydown', 'ctrl');
  xdotool('click', '5');
  xdotool('keyup', 'ctrl');
  await waitFor('the wheel zoom', async () => (await view()).zoom < zoomed);
  await framesPassed();
  assert.equal(await js('return !!document.querySelector(".pulsing-dot");'), false, 'no unsaved change');

  await closeCanvas();
});

test('every catalogue kind lands at the viewport centre and comes back after a restart', async () => {
  const id = await createCanvas('catalogue');
  const kinds = [];
  for (const title of ['Flow Chart', 'Mind Map', 'Venn Diagram', 'Decision Tree', 'Hierarchy', 'Timeline', '2×2 Matrix', 'Kanban Board', 'Gantt Chart', 'Fishbone Diagram', 'Storyboard', 'Checklist']) {
    await click(`.insert-toolbar .insert-tool[title="${title}"]`);
  }
  for (const [panel, titles] of [
    ['Shapes', ['Rectangle', 'Circle', 'Diamond', 'Triangle', 'Star', 'Arrow']],
    ['Connectors', ['Line', 'Arrow', 'Dotted', 'Double Arrow']],
  ]) {
    for (const title of titles) {
      await click(`.insert-toolbar .insert-tool[title="${panel}"]`);
      // The settings panel of the element inserted last may lie over the sub-panel.
      await session.waitForElement(`.insert-subpanel .subpanel-item[title="${title}"]`);
      await js('document.querySelector(arguments[0]).click();', [`.insert-subpanel .subpanel-item[title="${title}"]`]);
    }
  }
  const centre = await view();
  const placed = await js(`return [...document.querySelectorAll('.canvas-surface > .inserted-structure')].map((e) => ({
      kind: e.dataset.structureType, cx: parseFloat(e.style.left) + e.offsetWidth / 2,
      cy: parseFloat(e.style.top) + e.offsetHeight / 2 }));`);
  assert.equal(placed.length, 22);
  for (const element of placed) {
    kinds.push(element.kind);
    assert.ok(Math.abs(element.cx - centre.cx) <= 1 && Math.abs(element.cy - centre.cy) <= 1, JSON.stringify({ element, centre }));
  }

  // Ctrl+S in the surface saves at once.
  await click('.canvas-surface .initial-content .editor-line');
  pointer.focusWindow();
  xdotool('key', '--clearmodifiers', 'ctrl+s');
  await saved();

  await session.stop();
  await start();
  await openCard(id);
  const back = await js(`const s = document.querySelector('.canvas-surface');
    return { kinds: [...s.querySelectorAll(':scope > .inserted-structure')].map((e) => e.dataset.structureType),
             star: s.querySelector('[data-structure-type="shape-star"] polygon')?.getAttribute('points'),
             arrows: [...s.querySelectorAll('[data-structure-type="connector-double"] svg polygon')].length,
             arrowLine: !!s.querySelector('[data-structure-type="shape-arrow"] svg line'),
             dots: s.querySelectorAll('[data-structure-type="connector-dotted"] .dot-segment').length };`);
  assert.deepEqual(back.kinds, kinds);
  assert.equal(back.star, '50,5 61,35 95,35 68,57 79,90 50,70 21,90 32,57 5,35 39,35');
  assert.equal(back.arrows, 2);
  assert.equal(back.arrowLine, true);
  assert.equal(back.dots, 6);
  await closeCanvas();
});

test('a mind map far from the opening view lays itself out on open as one in view does', async () => {
  const id = await createCanvas('far maps');
  await click('.insert-toolbar .insert-tool[title="Mind Map"]');
  await click('.insert-toolbar .insert-tool[title="Mind Map"]');
  // Long ideas lay the maps out wider than their least size. The second map is put far outside the view,
  // past the elements drawn around it.
  await js(`const maps = document.querySelectorAll('.canvas-surface > .inserted-structure');
    for (const map of maps) for (const idea of map.querySelectorAll('.mind-branch, .mind-central-idea, .mind-center'))
      idea.textContent = 'an idea long enough to need a wider map than its least size';
    maps[1].style.left = parseFloat(maps[1].style.left) + 30000 + 'px';`);
  await savedAndReopened(id);
  const maps = await js(`return [...document.querySelectorAll('.canvas-surface > .inserted-structure')].map((e) => ({
      width: e.style.width, height: e.style.height,
      offsets: [...e.querySelectorAll('.mind-branch-wrapper, .mind-central-wrapper')]
        .map((w) => w.style.getPropertyValue('--offset-x') + ',' + w.style.getPropertyValue('--offset-y')) }));`);
  assert.equal(maps.length, 2);
  // Wider than a map of short ideas (492 pixels): the ideas were measured.
  assert.ok(maps[0].offsets.length > 0 && parseFloat(maps[0].width) > 600, JSON.stringify(maps[0]));
  assert.deepEqual(maps[1], maps[0]);
  await closeCanvas();
});

test('a checklist taller than its box, far below the opening view, shows every item once the wheel brings it in', async () => {
  const id = await createCanvas('far list');
  await click('.insert-toolbar .insert-tool[title="Checklist"]');
  // Seven items in a box made for five, placed well past the area drawn around the view.
  await js(`const list = document.querySelector('.canvas-surface > .inserted-structure');
    const items = list.querySelector('.structure-checklist');
    for (let i = 0; i < 2; i++) items.appendChild(items.lastElementChild.cloneNode(true));
    list.style.top = parseFloat(list.style.top) + 4000 + 'px';`);
  await savedAndReopened(id);
  const last = '.canvas-surface > .inserted-structure .check-item:last-child';
  const inView = () =>
    js(`const r = document.querySelector(arguments[0]).getBoundingClientRect(), v = document.querySelector('.canvas-viewport').getBoundingClientRect();
        return r.top > v.top + 20 && r.bottom < v.bottom - 20;`, [last]);
  pointer.moveTo(await clientPoint('.canvas-viewport', 0.5, 0.3));
  for (let i = 0; i < 40 && !(await inView()); i++) {
    xdotool('click', '--repeat', 5, '--delay', 30, 5);
    await sleep(100);
  }
  assert.ok(await inView(), 'the wheel brought the list in');
  // Wheel turns still on their way carry the list further, up to under the format toolbar: once the view
  // has come to rest, the list is centred in it, clear of the toolbars, and the view left to rest again.
  const listPlace = () =>
    js(`const r = document.querySelector('.canvas-surface > .inserted-structure').getBoundingClientRect();
        return [r.left, r.top, r.width, r.height].map(Math.round).join(' ');`);
  const settled = async (what) => {
    let last = null;
    let same = 0;
    await waitFor(what, async () => {
      const now = await listPlace();
      same = now === last ? same + 1 : 0;
      last = now;
      return same >= 5;
    });
  };
  await settled('the view at rest after the wheel');
  await js(`const v = document.querySelector('.canvas-viewport'), vr = v.getBoundingClientRect();
    const r = document.querySelector('.canvas-surface > .inserted-structure').getBoundingClientRect();
    v.scrollTop += r.top + r.height / 2 - (vr.top + vr.height / 2);
    v.scrollLeft += r.left + r.width / 2 - (vr.left + vr.width / 2);`);
  await settled('the centred list at rest');
  // The pointer leaves the list, so that no hover mark of the item under it takes the hit test.
  pointer.moveTo(await clientPoint('.canvas-viewport', 0.95, 0.5));
  await sleep(300);
  // Every item is drawn and takes the pointer: nothing cuts the list off at its box.
  const hits = await js(`return [...document.querySelectorAll('.canvas-surface > .inserted-structure .check-item')].map((item) => {
      const r = item.getBoundingClientRect();
      return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)?.closest('.check-item') === item; });`);
  assert.deepEqual(hits, Array(7).fill(true));
  await closeCanvas();
});

test('a new Workbench is 1440 by 900, kept 36 pixels inside the view and not selected; one click switches insert panels', async () => {
  await createCanvas('panels');
  // With the shapes panel open, one click on "Connectors" opens that panel: the backdrop leaves the sidebar.
  const tool = (title) => clientPoint(`.insert-toolbar .insert-tool[title="${title}"]`);
  await pointer.clickAt(await tool('Shapes'));
  await session.waitForElement('.insert-subpanel.shapes-panel');
  await pointer.clickAt(await tool('Connectors'));
  await waitFor('the connectors panel', () => js('return !!document.querySelector(".insert-subpanel.connectors-panel") && !document.querySelector(".shapes-panel");'));
  await pointer.clickAt(await clientPoint('.subpanel-backdrop', 0.7, 0.5));
  await waitFor('the panels closed', () => js('return !document.querySelector(".insert-subpanel");'));

  await click('.insert-toolbar .resources-tool');
  await click('.tools-sidebar .tools-item[title="Workbench"]');
  await session.waitForElement('.canvas-surface > .workbench-structure');
  await sleep(300);
  const placed = await js(`const e = document.querySelector('.canvas-surface > .workbench-structure'), v = document.querySelector('.canvas-viewport').getBoundingClientRect();
    const r = e.getBoundingClientRect();
    return { size: [e.style.width, e.style.height], selected: e.classList.contains('selected'), inset: [r.left - v.left, r.top - v.top, v.right - r.right, v.bottom - r.bottom], fits: [r.width + 72 <= v.width, r.height + 72 <= v.height] };`);
  assert.deepEqual(placed.size, ['1440px', '900px']);
  assert.equal(placed.selected, false);
  // Centred where it fits with 36 pixels to spare, else its top or left edge 36 pixels inside.
  const [left, top, right, bottom] = placed.inset.map(Math.round);
  if (placed.fits[0]) assert.ok(left >= 35 && right >= 35 && Math.abs(left - right) <= 2, JSON.stringify(placed));
  else assert.ok(Math.abs(left - 36) <= 1, JSON.stringify(placed));
  if (placed.fits[1]) assert.ok(top >= 35 && bottom >= 35 && Math.abs(top - bottom) <= 2, JSON.stringify(placed));
  else assert.ok(Math.abs(top - 36) <= 1, JSON.stringify(placed));
  await closeCanvas();
});

test('panels draw dark drop-downs and check boxes, the zoom field the interface font, and a document card a line icon', async () => {
  const id = await createCanvas('look');
  await click('.insert-toolbar .insert-tool[title="Kanban Board"]');
  await session.waitForElement('.structure-settings-panel .kind-section select');
  const look = await js(`const select = document.querySelector('.structure-settings-panel .kind-section select');
    const zoom = document.querySelector('.zoom-controls .zoom-level');
    return { select: getComputedStyle(select).backgroundColor, appearance: getComputedStyle(select).webkitAppearance ?? getComputedStyle(select).appearance,
      zoomFont: getComputedStyle(zoom).fontFamily };`);
  const [r, g, b] = look.select.match(/\d+/g).map(Number);
  assert.ok(r < 80 && g < 80 && b < 80, `the drop-down's background ${look.select}`);
  assert.equal(look.appearance, 'none');
  assert.doesNotMatch(look.zoomFont, /mono/i);
  // A document card, as stored with the page glyph that no font here has: the glyph is hidden and a
  // line icon drawn in its place.
  await js(`const card = document.createElement('div'); card.className = 'inserted-structure media-structure'; card.dataset.structureId = 'doc-1';
    card.style.cssText = 'left: 42600px; top: 42600px; width: 180px; height: 120px;';
    card.innerHTML = '<div class="structure-media-doc"><div class="doc-icon"><span class="doc-symbol">\u{1F4C4}</span><span class="doc-type-label">File</span></div></div>';
    document.querySelector('.canvas-surface').append(card);`);
  const symbol = await js(`const style = getComputedStyle(document.querySelector('.media-structure .doc-symbol'));
    return [style.fontSize, style.width, style.webkitMaskImage ?? style.maskImage];`);
  assert.deepEqual(symbol.slice(0, 2), ['0px', '34px']);
  assert.match(symbol[2], /svg/);
  await closeCanvas();
});

test('typing makes undo steps, autosave and the settings menu store, Ctrl+wheel zooms about the pointer, delete removes', async () => {
  const id = await createCanvas('notes');
  await saved();
  const undoLength = () => js('return Number(document.querySelector(".footer-undo-redo").dataset.undoLength);');

  // Two bursts of typing, apart by more than the burst's 500 ms, are two undo steps.
  await click('.canvas-surface .initial-content .editor-line');
  pointer.focusWindow();
  xdotool('key', '--clearmodifiers', 'End');
  const before = await undoLength();
  const lineText = () => js('return document.querySelector(".canvas-surface .initial-content .editor-line").textContent;');
  // Each burst's keys go out at once: a loaded page taking them 500 ms apart would count two steps.
  xdotool('type', '--delay', '1', ' abc');
  // The pause counts from when the page took the last key, which a loaded machine delays.
  await waitFor('the first burst', async () => (await lineText()) === 'notes abc');
  await sleep(800);
  xdotool('type', '--delay', '1', ' def');
  await waitFor('two steps', async () => (await undoLength()) === before + 2);
  // The second step is taken at the burst's first key; the page may still be taking the others.
  await waitFor('the typed text', async () => (await lineText()) === 'notes abc def');

  // "all-edits" stores the typing about 2.5 s after the first change.
  await saved();
  assert.match((await storedContent(id)).text, /notes abc def/);

  // Undo from the keyboard, redo, then the footer's menu: "Undo All".
  xdotool('key', '--clearmodifiers', 'ctrl+z');
  await waitFor('one undo', async () => (await lineText()) === 'notes abc');
  xdotool('key', '--clearmodifiers', 'ctrl+y');
  await waitFor('redo', async () => (await lineText()) === 'notes abc def');
  await pointerAt('.undo-redo-btn[title^="Undo"]');
  xdotool('click', '3');
  await session.waitForElement('.undo-redo-context-menu');
  await click('.undo-redo-context-menu .context-menu-item:nth-child(1)');
  await session.waitForElement('.trail-counter-value');
  await click('.undo-redo-context-menu .context-menu-item');
  await waitFor('one undo from the trail', async () => (await lineText()) === 'notes abc').catch(async (error) => {
    const [text, steps, menu] = [await lineText(), await undoLength(), await js('return document.querySelector(".undo-redo-context-menu")?.textContent ?? null;')];
    assert.fail(`${error.message}: the line holds ${JSON.stringify(text)}, ${steps} undo steps, the menu ${JSON.stringify(menu)}`);
  });
  // A change after undo empties redo.
  await click('.canvas-surface .initial-content .editor-line');
  xdotool('key', '--clearmodifiers', 'End');
  xdotool('type', '--delay', '40', 'X');
  await waitFor('the change', async () => (await lineText()) === 'notes abcX');
  assert.equal(await js('return Number(document.querySelector(".footer-undo-redo").dataset.redoLength);'), 0);

  // Ctrl+Z in the name field is the field's own.
  await click('.header-title-input');
  xdotool('type', '--delay', '40', 'Plan');
  const steps = await undoLength();
  xdotool('key', '--clearmodifiers', 'ctrl+z');
  await sleep(300);
  assert.equal(await undoLength(), steps);
  assert.equal(await lineText(), 'notes abcX');

  // Ctrl+wheel keeps the document point under the pointer.
  const [px, py] = await pointerAt('.canvas-viewport', 0.25, 0.6);
  const docUnder = () =>
    js(`const [x, y] = arguments; const v = document.querySelector('.canvas-viewport'); const r = v.getBoundingClientRect();
        const zoom = Number(getComputedStyle(document.querySelector('.canvas-surface')).getPropertyValue('--canvas-zoom'));
        return [(x - r.x + v.scrollLeft) / zoom, (y - r.y + v.scrollTop) / zoom, zoom];`, [px - mainWindow().x, py - mainWindow().y]);
  const [bx, by, bz] = await docUnder();
  xdotool('keydown', 'ctrl');
  xdotool('click', '4');
  xdotool('click', '4');
  xdotool('keyup', 'ctrl');
  // The zoom variable follows each step once it rests: wait for both steps.
  let az = bz;
  await waitFor('the zoom of both steps', async () => {
    az = (await docUnder())[2];
    return az >= bz + 0.035 - 1e-6;
  }).catch((error) => assert.fail(`${error.message}: zoom ${az}`));
  const [ax, ay] = await docUnder();
  assert.ok(Math.abs(az - (bz + 0.035)) < 1e-6, `zoom ${az}`);
  assert.ok(Math.abs(ax - bx) < 2 && Math.abs(ay - by) < 2, JSON.stringify({ bx, by, ax, ay }));

  // The settings menu: hiding the grid and switching autosave off store canvasSettings.
  await click('.settings-btn');
  await click('.settings-toggle-btn[data-setting-hint="Hide the grid."]');
  assert.equal(await js('return !!document.querySelector(".grid-layer");'), false);
  await saved();
  await click('.settings-toggle-btn[data-setting-hint="Autosave is disabled."]');
  await waitFor('the settings stored', async () => (await storedContent(id)).canvasSettings.autoSaveMode === 'off');
  const settings = (await storedContent(id)).canvasSettings;
  assert.equal(settings.showGridVisible, false);

  // With autosave off a change waits; closing asks first, Enter in the name field saves.
  await click('.canvas-surface .initial-content .editor-line');
  xdotool('key', '--clearmodifiers', 'End');
  xdotool('type', '--delay', '40', 'Y');
  await sleep(3000);
  assert.doesNotMatch((await storedContent(id)).text, /abcXY/);
  await click('.space-header .close-btn');
  await waitFor('the question', () => js('return document.body.textContent.includes("You have unsaved changes. Close without saving?");'));
  await click('.overlay .card .actions .cancel');
  await click('.header-title-input');
  xdotool('key', '--clearmodifiers', 'Return');
  await saved();
  assert.match((await storedContent(id)).text, /abcXY/);

  // The zoom-in button is disabled at the top zoom.
  await closeCanvas();
  await js('localStorage.setItem(arguments[0], JSON.stringify({ scrollLeft: 100, scrollTop: 100, zoomLevel: 3 }));', [`elvora-viewport-${id}`]);
  await openCard(id);
  assert.equal(await js('return document.querySelector(".zoom-btn[title=\'Zoom In\']").disabled;'), true);
  assert.equal(await js('return document.querySelector(".zoom-btn[title=\'Zoom Out\']").disabled;'), false);

  // "Delete", the home page's confirmation, and the idea is gone.
  await click('.action-btn.delete');
  await waitFor('the confirmation', () => js('return document.body.textContent.includes("Delete this idea?");'));
  await click('.overlay .card .actions .confirm');
  await waitFor('the idea gone', async () => !(await ideasInStore()).some((idea) => idea.id === id));
  assert.equal(await js('return !!document.querySelector(".canvas-overlay");'), false);
});

test('a reopened canvas has no undo step that puts back nothing; Ctrl+Z undoes what was changed since', async () => {
  const id = await createCanvas('undo from here');
  await saved();
  const line = '.canvas-surface .initial-content .editor-line';
  const lineText = () => js('return document.querySelector(arguments[0]).textContent;', [line]);
  const steps = () => js('const d = document.querySelector(".footer-undo-redo").dataset; return [Number(d.undoLength), Number(d.redoLength)];');
  const typeAtEnd = async (text, expected) => {
    await click(line);
    pointer.focusWindow();
    xdotool('key', '--clearmodifiers', 'End');
    xdotool('type', '--delay', '20', text);
    await waitFor(`"${expected}" typed`, async () => (await lineText()) === expected);
  };
  const undoKey = async () => {
    xdotool('key', '--clearmodifiers', 'ctrl+z');
    await session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    await sleep(300);
  };
  await typeAtEnd(' one', 'undo from here one');
  await saved();
  await closeCanvas();
  await openCard(id);
  await firstViewPainted(session);

  assert.deepEqual(await steps(), [0, 0], 'nothing to undo after a reopen');
  await click(line);
  pointer.focusWindow();
  await undoKey();
  assert.deepEqual(await steps(), [0, 0]);
  assert.equal(await lineText(), 'undo from here one');
  assert.equal(await js('return !document.querySelector(".pulsing-dot");'), true, 'an undo of nothing leaves the canvas saved');

  // A change made now is the one Ctrl+Z undoes, and the next one finds nothing more.
  await typeAtEnd(' two', 'undo from here one two');
  await undoKey();
  await waitFor('the typing undone', async () => (await lineText()) === 'undo from here one');
  await undoKey();
  assert.equal(await lineText(), 'undo from here one');
  assert.deepEqual(await steps(), [0, 1]);
  await saved();
  await closeCanvas();
  await openCard(id);
  await typeAtEnd(' three', 'undo from here one three');
  await saved();
  assert.match((await storedContent(id)).text, /undo from here one three/);
  await closeCanvas();
});

test('"Create Canvas" takes the note editor away when its canvas shows, so that no click lands in the note', async () => {
  const created = await session.invoke('create_idea', { content: JSON.stringify({ text: 'a note to grow', strokes: [] }), attachments: [], groupId: null });
  assert.equal(created.ok, true, created.error);
  await click(`.idea-card-shell[data-idea-id="${created.value.id}"]`);
  await session.waitForElement('.editor-overlay .create-canvas-btn');
  await js(`window.__editorOverCanvas = false;
    const both = () => { if (document.querySelector('.canvas-overlay.ready') && document.querySelector('.editor-overlay')) window.__editorOverCanvas = true; };
    window.__overCanvasWatch?.disconnect();
    window.__overCanvasWatch = new MutationObserver(both);
    window.__overCanvasWatch.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });`);
  await click('.create-canvas-btn');
  await waitFor('the canvas on screen', async () => js('return !!document.querySelector(".canvas-overlay.ready");'));
  await waitFor('the note editor gone', async () => js('return !document.querySelector(".editor-overlay");'));
  assert.equal(await js('window.__overCanvasWatch.disconnect(); return window.__editorOverCanvas;'), false, 'the editor was drawn over the ready canvas');

  // A click at once goes to the canvas: a new line at the click, not the note's text.
  const [x, y] = await clientPoint('.canvas-viewport', 0.3, 0.7);
  pointer.moveTo([x, y]);
  xdotool('click', '1');
  xdotool('type', '--delay', '20', 'here');
  await waitFor('the new line', () => js('return [...document.querySelectorAll(".canvas-surface > .editor-line")].some((l) => l.textContent === "here");'));
  await saved();
  assert.match((await storedContent(created.value.id)).text, /here/);
  await closeCanvas();
});
