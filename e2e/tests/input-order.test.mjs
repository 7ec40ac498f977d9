// A click followed at once by typing keeps every character, in order, with busy loops on the program's
// two cores: on empty canvas right after the canvas opens, and in the Workmate composer sent with Enter.
// Each journey counts what it lost or reordered over its runs before it judges them.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { removeFolder, waitFor, windowInput, xdotool } from '../lib/driver.mjs';
import { canvasPage, startAtHome } from '../lib/canvas.mjs';
import { loadProgramCores } from '../lib/load.mjs';
import { startModelService } from '../../tests/peers/model_service.mjs';

const RUNS = Number(process.env.ELVORA_E2E_INPUT_RUNS ?? 20);
const dataHome = mkdtempSync(join(tmpdir(), 'elvora-input-order-e2e-'));
const pointer = windowInput();
let session;
let peer;
let load;

before(async () => {
  peer = await startModelService();
  session = await startAtHome({ env: { XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(dataHome, 'config'), ELVORA_CLOUD_API_URL: peer.url } });
  pointer.reset();
});

after(async () => {
  load?.stop();
  await session?.stop();
  await peer?.close();
  removeFolder(dataHome);
});

const { js, click, createCanvas, openCard, closeCanvas, storedContent, clientPoint } = canvasPage(() => session);

// Characters of `typed` missing from `got` (by their longest common subsequence), characters of `got` not
// typed, and whether the same characters came in another order.
function compare(typed, got) {
  const rows = Array.from({ length: typed.length + 1 }, () => new Array(got.length + 1).fill(0));
  for (let i = 1; i <= typed.length; i++)
    for (let j = 1; j <= got.length; j++)
      rows[i][j] = typed[i - 1] === got[j - 1] ? rows[i - 1][j - 1] + 1 : Math.max(rows[i - 1][j], rows[i][j - 1]);
  const kept = rows[typed.length][got.length];
  const sameLetters = [...typed].sort().join('') === [...got].sort().join('');
  return { lost: typed.length - kept, extra: got.length - kept, reordered: got !== typed && sameLetters ? 1 : 0 };
}

function report(what, runs) {
  const lost = runs.reduce((sum, run) => sum + run.lost, 0);
  const reordered = runs.reduce((sum, run) => sum + run.reordered, 0);
  const extra = runs.reduce((sum, run) => sum + run.extra, 0);
  const bad = runs.filter((run) => run.got !== run.typed || run.unsent);
  console.log(`${what}: ${runs.length - bad.length} of ${runs.length} runs kept every character; ${lost} characters lost, ${extra} not typed, ${reordered} runs reordered (cores ${load.cores})`);
  for (const run of bad) console.log(`  typed ${JSON.stringify(run.typed)}, got ${JSON.stringify(run.got)}${run.unsent ? ' (not sent)' : ''}`);
  assert.deepEqual(bad, [], `${what}: ${bad.length} of ${runs.length} runs lost or reordered characters`);
}

// Client points on empty canvas, one for each run, away from what the earlier runs wrote.
async function emptySpots(count) {
  const spots = [];
  for (let row = 0; spots.length < count && row < 8; row++) {
    for (let column = 0; spots.length < count && column < 5; column++) {
      const point = await clientPoint('.canvas-viewport', 0.15 + column * 0.17, 0.12 + row * 0.1);
      const empty = await js(
        `const e = document.elementFromPoint(arguments[0], arguments[1]);
         return !!e && !!e.closest('.canvas-viewport') && !e.closest('.editor-line, .initial-content, .inserted-structure, button, .workmate-panel');`,
        point,
      );
      if (empty) spots.push(point);
    }
  }
  return spots;
}

const lineTexts = () => js('return [...document.querySelectorAll(".canvas-surface > .editor-line")].map((l) => l.textContent);');

test('a canvas reopened, clicked on empty canvas and typed into at once keeps every character', async () => {
  const id = await createCanvas('Input order');
  const spots = await emptySpots(RUNS);
  assert.equal(spots.length, RUNS, 'enough empty spots');
  await closeCanvas();
  load = loadProgramCores(session);
  const runs = [];
  for (let run = 0; run < RUNS; run++) {
    const typed = `word${String.fromCharCode(97 + run)}z`;
    await openCard(id);
    // One xdotool run from the move on: the press follows the pointer's arrival, and the first key the
    // release, at once, as a quick user's do.
    xdotool('mousemove', ...pointer.screen(...spots[run]), 'click', '1', 'type', '--delay', '20', typed);
    let got = '';
    try {
      await waitFor(`"${typed}" stored`, async () => (await storedContent(id)).text.includes(typed), { timeoutMs: 20000 });
      got = typed;
    } catch {
      // What the page holds of it: the line with the most of the word's letters.
      const earlier = new Set(runs.map((r) => r.typed));
      const texts = (await lineTexts()).filter((text) => !earlier.has(text));
      got = texts.sort((a, b) => compare(typed, a).lost - compare(typed, b).lost)[0] ?? '';
    }
    runs.push({ typed, got, ...compare(typed, got) });
    await closeCanvas();
  }
  load.stop();
  report('canvas click then type', runs);
});

test('the Workmate composer clicked, typed into and sent at once sends every character', async () => {
  await createCanvas('Composer order');
  await click('.workmate-button');
  await waitFor('the panel', () => js('return !!document.querySelector(".workmate-panel textarea");'));
  const composer = await clientPoint('.workmate-panel textarea');
  const away = await clientPoint('.workmate-panel .messages', 0.5, 0.2);
  load = loadProgramCores(session);
  const sent = () => js('return [...document.querySelectorAll(".workmate-panel .message.user")].map((m) => m.querySelector(".plain")?.textContent ?? m.textContent);');
  const runs = [];
  for (let run = 0; run < RUNS; run++) {
    const typed = `note ${run} kept whole`;
    const before = (await sent()).length;
    // The keyboard is elsewhere until the click.
    await js('document.activeElement?.blur?.();');
    pointer.moveTo(away);
    xdotool('mousemove', ...pointer.screen(...composer), 'click', '1', 'type', '--delay', '20', typed);
    xdotool('key', 'Return');
    let got = '';
    let unsent = false;
    try {
      await waitFor('the message sent', async () => (await sent()).length > before, { timeoutMs: 20000 });
      got = (await sent()).at(-1);
      await waitFor('the answer', () => js('return !document.querySelector(".workmate-panel .live");'));
    } catch {
      // Not sent: what the composer holds is what the keys made of it.
      unsent = true;
      got = await js('return document.querySelector(".workmate-panel textarea").value;');
      await js('const t = document.querySelector(".workmate-panel textarea"); t.value = ""; t.dispatchEvent(new Event("input", { bubbles: true }));');
    }
    runs.push({ typed, got, ...(unsent ? { unsent } : {}), ...compare(typed, got) });
  }
  load.stop();
  report('Workmate composer click, type and send', runs);
  await closeCanvas();
});
