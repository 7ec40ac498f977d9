// What a canvas shows on a real screen: a Gantt chart's panel inside its selection box and a mind map
// placed within the view, with real pointer input.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { sleep, waitFor, windowInput } from '../lib/driver.mjs';
import { canvasPage, startAtHome } from '../lib/canvas.mjs';

const dataHome = mkdtempSync(join(tmpdir(), 'elvora-canvas-look-e2e-'));
let session;
const pointer = windowInput();

async function start() {
  session = await startAtHome({ env: { XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(dataHome, 'config') } });
  pointer.reset();
}

before(start);

after(async () => {
  await session?.stop();
  rmSync(dataHome, { recursive: true, force: true });
});

const page = canvasPage(() => session);
const { js, clientPoint, createCanvas, closeCanvas } = page;
const { clickAt } = pointer;
const rectOf = (css) =>
  js('const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r ? [r.left, r.top, r.right, r.bottom] : null;', [css]);
const inside = (inner, outer, slack = 1) =>
  inner[0] >= outer[0] - slack && inner[1] >= outer[1] - slack && inner[2] <= outer[2] + slack && inner[3] <= outer[3] + slack;

async function clickOn(css, fx = 0.5, fy = 0.5) {
  await clickAt(await clientPoint(css, fx, fy));
}

// Inserts a kind from the sidebar with the real pointer; answers the new element's selector.
async function insert(title) {
  const before = await js('return document.querySelectorAll(".canvas-surface > .inserted-structure").length;');
  await clickOn(`.insert-toolbar .insert-tool[title="${title}"]`);
  await waitFor(title, async () => (await js('return document.querySelectorAll(".canvas-surface > .inserted-structure").length;')) > before);
  const id = await js('return document.querySelector(".canvas-surface > .inserted-structure:last-child").dataset.structureId;');
  return `.canvas-surface > [data-structure-id="${id}"]`;
}

test('a Gantt chart paints its panel inside its selection box', async () => {
  await createCanvas('gantt');
  const chart = await insert('Gantt Chart');
  await session.waitForElement('.selection-box');
  await sleep(200);
  const [panel, box] = [await rectOf(`${chart} > .structure-gantt`), await rectOf('.selection-box')];
  assert.ok(inside(panel, box), `panel ${panel} within the selection ${box}`);
  await closeCanvas();
});

test('a mind map inserted at a click near the view\'s edge lands inside the view', async () => {
  await createCanvas('mind map');
  const view = await rectOf('.canvas-viewport');
  // A click on empty canvas near the right edge sets where the next element goes.
  await clickAt([view[2] - 160, (view[1] + view[3]) / 2]);
  const map = await insert('Mind Map');
  await waitFor('the map laid out', async () => (await js(`return document.querySelector('${map}').style.width;`)) !== '350px');
  await sleep(200);
  const placed = await rectOf(map);
  assert.ok(inside(placed, view), `map ${placed} within the view ${view}`);
  await closeCanvas();
});
