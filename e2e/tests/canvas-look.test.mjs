// What a canvas shows on a real screen: a Gantt chart's panel inside its selection box, a mind map placed
// within the view, and a picture of the canvas that shows a browser tile's page, with real pointer input.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { answerFileDialog, removeFolder, sleep, waitFor, windowInput } from '../lib/driver.mjs';
import { canvasPage, startAtHome } from '../lib/canvas.mjs';

const dataHome = mkdtempSync(join(tmpdir(), 'elvora-canvas-look-e2e-'));
let session;
const pointer = windowInput();

async function start() {
  session = await startAtHome({ env: { XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(dataHome, 'config') } });
  pointer.reset();
}

// A loopback page painted green all over.
let site;
before(async () => {
  site = createServer((_request, response) => {
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end('<!doctype html><html><body style="margin:0;background:#00c000"></body></html>');
  });
  await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
  await start();
});

after(async () => {
  await session?.stop();
  site?.close();
  removeFolder(dataHome);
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

// How many opaque, plainly green pixels a PNG holds.
const greenPixels = (path) =>
  Number(
    execFileSync('/usr/bin/python3', ['-c', `import sys, gi
gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf
p = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
if not p.get_has_alpha(): p = p.add_alpha(False, 0, 0, 0)
data, stride = p.get_pixels(), p.get_rowstride()
print(sum(1 for y in range(p.get_height()) for x in range(p.get_width()) if (lambda q: q[3] == 255 and q[1] > 150 and q[0] < 60 and q[2] < 60)(data[y * stride + x * 4:y * stride + x * 4 + 4])))`, path], { encoding: 'utf8' }).trim(),
  );

test("\"Save as Image\" shows a browser tile's page as the window does", async () => {
  await createCanvas('tile picture');
  await clickOn('.insert-toolbar .resources-tool');
  await clickOn('.tools-sidebar .tools-item[title="Google Chrome"]');
  const tile = '.canvas-surface > .browser-structure';
  const field = await session.waitForElement(`${tile} .browser-url-input`);
  await session.click(field);
  await js(`document.querySelector('${tile} .browser-url-input').value = '';`);
  await session.request('POST', `/element/${field}/value`, { text: `http://127.0.0.1:${site.address().port}/\uE007` });
  await waitFor('the page shown', () => js(`return document.querySelector('${tile} .browser-tab.active')?.dataset.tabTitle === '127.0.0.1';`));
  await sleep(1500);
  const path = join(dataHome, 'tile.png');
  await clickOn('.share-btn');
  await session.clickText('.share-menu-item', 'Save as Image');
  await answerFileDialog(path);
  await waitFor('saved', async () => (await js('return document.querySelector(".export-notice")?.textContent ?? "";')).startsWith('Image saved'));
  const [w, h] = await js(`const r = document.querySelector('${tile} .browser-viewport').getBoundingClientRect(); return [r.width, r.height];`);
  const green = greenPixels(path);
  assert.ok(green > w * h * 0.5, `${green} green pixels for a page of ${Math.round(w)}x${Math.round(h)}`);
  await closeCanvas();
});
