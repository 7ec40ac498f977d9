// What a canvas shows on a real screen: an audio card's length before it is played, a Gantt chart's panel
// inside its selection box, and a mind map placed within the view, with real pointer input.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { sleep, waitFor, windowInput } from '../lib/driver.mjs';
import { canvasPage, startAtHome } from '../lib/canvas.mjs';

const dataHome = mkdtempSync(join(tmpdir(), 'elvora-canvas-look-e2e-'));
const files = join(dataHome, 'picked');
let session;
const pointer = windowInput();

async function start() {
  session = await startAtHome({ env: { XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(dataHome, 'config') } });
  pointer.reset();
}

before(async () => {
  mkdirSync(files, { recursive: true });
  await start();
});

after(async () => {
  await session?.stop();
  rmSync(dataHome, { recursive: true, force: true });
});

const page = canvasPage(() => session);
const { js, clientPoint, createCanvas, closeCanvas, openCard } = page;
const { clickAt } = pointer;
const textOf = (css) => js('return document.querySelector(arguments[0])?.textContent.trim() ?? null;', [css]);
const rectOf = (css) =>
  js('const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r ? [r.left, r.top, r.right, r.bottom] : null;', [css]);
const inside = (inner, outer, slack = 1) =>
  inner[0] >= outer[0] - slack && inner[1] >= outer[1] - slack && inner[2] <= outer[2] + slack && inner[3] <= outer[3] + slack;

async function clickOn(css, fx = 0.5, fy = 0.5) {
  await clickAt(await clientPoint(css, fx, fy));
}

// A mono 16-bit WAV of a 440 Hz tone.
function toneWav(seconds, rate = 2000) {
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

// Inserts a kind from the sidebar with the real pointer; answers the new element's selector.
async function insert(title) {
  const before = await js('return document.querySelectorAll(".canvas-surface > .inserted-structure").length;');
  await clickOn(`.insert-toolbar .insert-tool[title="${title}"]`);
  await waitFor(title, async () => (await js('return document.querySelectorAll(".canvas-surface > .inserted-structure").length;')) > before);
  const id = await js('return document.querySelector(".canvas-surface > .inserted-structure:last-child").dataset.structureId;');
  return `.canvas-surface > [data-structure-id="${id}"]`;
}

test('an audio card shows its length before it is first played, also after a reopen', async () => {
  const ideaId = await createCanvas('audio');
  const wav = join(files, 'tone.wav');
  writeFileSync(wav, toneWav(30));
  await clickOn('.insert-toolbar .insert-tool[title="Media Insert"]');
  const input = await session.waitForElement('.media-insert-panel input[type=file]');
  await session.request('POST', `/element/${input}/value`, { text: wav });
  const audio = '.canvas-surface > .media-structure .structure-media-audio';
  await session.waitForElement(audio);
  await waitFor('the length shown', async () => (await textOf(`${audio} .audio-time`)) === '0:00 / 0:30');
  assert.equal(await js(`return document.querySelector('${audio} audio').paused;`), true);

  await page.saved();
  await closeCanvas();
  await openCard(ideaId);
  await session.waitForElement(audio);
  await waitFor('the length shown after the reopen', async () => (await textOf(`${audio} .audio-time`)) === '0:00 / 0:30');
  await closeCanvas();
});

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
