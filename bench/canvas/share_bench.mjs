// Sharing the canvas of 1,000 catalogue elements: "Save as Image" (click to the save dialog, which comes
// once the picture is made) beside the engine's own snapshot of the same window (a WebDriver screenshot),
// and importing and opening a canvas file of that canvas with 100 image cards (the prompt's "Import
// Canvas" to the canvas on screen) beside `import_canvas` alone. Both sides run in the same run.
// Run under a display: xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- node bench/canvas/share_bench.mjs
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { answerFileDialog, programPath, sleep, visibleWindows, waitFor } from '../../e2e/lib/driver.mjs';
import { startAtHome } from '../../e2e/lib/canvas.mjs';
import { closeCanvas, median, openCanvas, ratio, storeBenchCanvas } from './fixture.mjs';

const ELEMENTS = Number(process.env.BENCH_ELEMENTS ?? 1000);
const CARDS = Number(process.env.BENCH_CARDS ?? 100);
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
// A one-pixel picture.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

const run = promisify(execFile);
const out = mkdtempSync(join(tmpdir(), 'elvora-share-bench-'));
const session = await startAtHome();
const js = (script, args = []) => session.execute(script, args);
const now = () => performance.now();

const answerSave = (path) => answerFileDialog(path, { delayMs: 5 });

function cardMarkup(attachment, i) {
  const left = 40000 + (i % 10) * 420;
  const top = 46000 + Math.floor(i / 10) * 320;
  const path = attachment.file_path.replace(/&/g, '&amp;').replace(/"/g, '&quot;');
  return `<div class="inserted-structure media-structure" contenteditable="false" data-structure-id="card-${i}" data-attachment-id="${attachment.id}" data-media-type="image" data-media-subtype="image" data-file-path="${path}" data-base-width="400" data-base-height="300" style="left: ${left}px; top: ${top}px; width: 400px; height: 300px;"><div class="structure-media-image"><img alt="card-${i}.png" draggable="false"></div></div>`;
}

try {
  const { card, markup } = await storeBenchCanvas(session, ELEMENTS);

  // "Save as Image" beside the window's own snapshot.
  await openCanvas(session, card);
  await sleep(1500);
  const captures = [];
  let steps = [];
  const snapshots = [];
  for (let i = 0; i < RUNS; i++) {
    await js('window.__notice = null;');
    const start = now();
    const startedAt = Date.now();
    await session.click(await session.waitForElement('.share-btn'));
    await session.clickText('.share-menu-item', 'Save as Image');
    await waitFor('the save dialog', () => visibleWindows('Save').length > 0, { timeoutMs: 180000, stepMs: 20 });
    captures.push(now() - start);
    const shownAt = Date.now();
    // The capture's own steps, led by the time from the click to its start and followed by the time from
    // the rendered picture to the dialog on screen (wall clock on both sides).
    steps = await js(`const marks = performance.getEntriesByType('mark').filter((m) => m.name.startsWith('elvora:capture-'));
      const last = marks.slice(marks.findLastIndex((m) => m.name === 'elvora:capture-start'));
      performance.clearMarks();
      const at = (m) => performance.timeOrigin + m.startTime;
      return [['to start', at(last[0]) - arguments[0]], ...last.slice(1).map((m, i) => [m.name.slice(15), m.startTime - last[i].startTime]),
        ['to the dialog', arguments[1] - at(last[last.length - 1])]];`, [startedAt, shownAt]);
    await answerSave(join(out, `canvas-${i}.png`));
    await waitFor('saved', async () => (await js('return document.querySelector(".export-notice")?.textContent ?? "";')).startsWith('Image saved'));
    const shot = now();
    await session.request('GET', '/screenshot');
    snapshots.push(now() - shot);
  }
  await closeCanvas(session);

  // A canvas file of that canvas with image cards.
  const attachments = Array.from({ length: CARDS }, (_, i) => ({ filename: `card-${i}.png`, mimeType: 'image/png', data: PNG }));
  const created = await session.invoke('create_idea', { content: JSON.stringify({ text: '', isSpace: true }), attachments, groupId: null });
  if (!created.ok) throw new Error(created.error);
  const cards = created.value.attachments.map(cardMarkup).join('');
  const content = { text: markup + cards, isSpace: true, spaceName: 'Bench', strokes: [], connectedRegions: [{ id: 'r', blocks: ['50-50'] }] };
  const stored = await session.invoke('update_idea', { id: created.value.id, content: JSON.stringify(content) });
  if (!stored.ok) throw new Error(stored.error);
  const file = join(out, 'bench.vsq');
  const exported = await session.invoke('export_canvas', { id: created.value.id, outputPath: file });
  if (!exported.ok) throw new Error(exported.error);

  // `import_canvas` alone, then the same file handed over by a second start, confirmed and opened.
  const alone = [];
  for (let i = 0; i < RUNS; i++) {
    const start = now();
    const imported = await session.invoke('import_canvas', { inputPath: file, groupId: null, importId: null });
    alone.push(now() - start);
    if (!imported.ok) throw new Error(imported.error);
  }
  const opened = [];
  for (let i = 0; i < RUNS; i++) {
    await run(programPath, [file], { env: session.env, timeout: 20000 });
    await waitFor('the prompt', () => js('return [...document.querySelectorAll("#confirm-dialog-title")].some((e) => e.textContent.trim() === "Import canvas?");'));
    const start = now();
    await session.click(await session.waitForElement('.overlay .card .confirm'));
    await waitFor('the canvas on screen', () => js('return !!document.querySelector(".canvas-overlay.ready") && !document.querySelector(".editor-overlay") && document.querySelectorAll(".canvas-surface .media-structure").length > 0;'), { stepMs: 20, timeoutMs: 180000 });
    opened.push(now() - start);
    await closeCanvas(session);
  }

  console.log(`canvas of ${ELEMENTS} elements`);
  console.log(`"Save as Image", click to the save dialog: median ${median(captures).toFixed(0)} ms; the window's own snapshot: median ${median(snapshots).toFixed(0)} ms; ratio ${ratio(median(captures), median(snapshots))}`);
  console.log(`  the last capture's steps: ${steps.map(([name, ms]) => `${name} ${ms.toFixed(0)} ms`).join(', ')}`);
  console.log(`canvas file of it with ${CARDS} image cards: import and open ${median(opened).toFixed(0)} ms; import_canvas alone ${median(alone).toFixed(0)} ms; ratio ${ratio(median(opened), median(alone))}`);
} finally {
  await session.stop();
  rmSync(out, { recursive: true, force: true });
}
