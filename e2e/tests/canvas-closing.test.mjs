// Closing the canvas under real X input: Escape closes an open menu, popover or card first (the footer's
// settings, the resources panel, a colour picker, the Workmate button's menu, a Workbench's git menu) and
// only then the canvas; a press and release that are not both on the backdrop leave it open; the Workmate
// button's menu opens whole at the window's edge.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { removeFolder, sleep, waitFor, windowInput } from '../lib/driver.mjs';
import { canvasPage } from '../lib/canvas.mjs';
import { linkFolder, newRepo, placeWorkbench, inPanel, startWorkbenchProgram } from '../lib/workbench.mjs';

const pointer = windowInput();
let session;
let work;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'elvora-e2e-canvas-closing-'));
  session = await startWorkbenchProgram(work);
  pointer.reset();
});

after(async () => {
  await session?.stop();
  removeFolder(work);
});

const { js, createCanvas, openCard, clientPoint, shown: canvasShown } = canvasPage(() => session);
const { clickAt, drag, key, focusWindow } = pointer;
const exists = (css) => js('return !!document.querySelector(arguments[0]);', [css]);
const canvasOpen = () => exists('.canvas-overlay');

async function escape() {
  focusWindow();
  key('Escape');
  // A page that would close the canvas has done so by the next frames.
  await session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  await sleep(300);
}

// Opens what `open` opens, waits for `css`, and presses Escape: it closes and the canvas stays.
async function escapeCloses(what, css, open) {
  await open();
  await waitFor(what, () => exists(css));
  await escape();
  await waitFor(`${what} closed by Escape`, async () => !(await exists(css)));
  assert.equal(await canvasOpen(), true, `Escape with ${what} open closes only it`);
}

test('Escape closes an open menu, popover or card before it closes the canvas', async () => {
  const id = await createCanvas('Escape order');
  await escapeCloses('the settings menu', '.settings-menu', async () => clickAt(await clientPoint('.space-footer .settings-btn')));
  await escapeCloses('the resources panel', '.tools-sidebar', async () => clickAt(await clientPoint('.insert-toolbar .resources-tool')));
  await escapeCloses('the text colour picker', '.popover[aria-label="Pick color"]', async () =>
    clickAt(await clientPoint('.toolbar .toolbar-font-color-trigger')),
  );
  await escapeCloses('the Workmate button menu', '.workmate-button-menu', async () => clickAt(await clientPoint('.workmate-button'), 3));

  // With nothing open, Escape closes the canvas, as before.
  await escape();
  await waitFor('the canvas closed by Escape', async () => !(await canvasOpen()));

  // A Workbench's git menu, inside the element's own panel.
  await openCard(id);
  const wb = await placeWorkbench(session);
  await linkFolder(session, wb, newRepo(join(work, 'repo')));
  await escapeCloses('the git menu', inPanel(wb, '.git-popover'), async () => clickAt(await clientPoint(inPanel(wb, '.git-menu-toggle'))));
  // Its commit field has the focus: Escape there closes the menu too, and the canvas stays.
  await clickAt(await clientPoint(inPanel(wb, '.git-menu-toggle')));
  await clickAt(await clientPoint(inPanel(wb, '.git-popover .commit-message')));
  await escape();
  await waitFor('the git menu closed from its field', async () => !(await exists(inPanel(wb, '.git-popover'))));
  assert.equal(await canvasOpen(), true);
});

test('a press and a release not both on the backdrop leave the canvas open; a click on the backdrop closes it', async () => {
  const id = await createCanvas('Backdrop');
  await clickAt(await clientPoint('.workmate-button'));
  await waitFor('the Workmate panel', () => exists('.workmate-panel textarea'));
  const canvasPoint = await clientPoint('.canvas-viewport', 0.3, 0.5);

  // Text of the panel selected by a drag that ends over the canvas.
  const panelText = await clientPoint('.workmate-panel .empty', 0.5, 0.5);
  await drag(panelText, [[-40, 0], [canvasPoint[0] - panelText[0], canvasPoint[1] - panelText[1]]]);
  await sleep(300);
  assert.equal(await canvasShown(), true, 'a drag from the panel to the canvas keeps it open');

  // The panel's header dragged past the window's edge: the pointer leaves the panel, kept inside.
  const title = await clientPoint('.workmate-panel .panel-title', 0.2, 0.5);
  await drag(title, [[200, 0], [600, 0], [900, 0]]);
  await sleep(300);
  assert.equal(await canvasShown(), true, 'a header drag past the edge keeps it open');

  // Pressed on the backdrop and released on the canvas: still open. Both on the backdrop: closed.
  const backdrop = [2, canvasPoint[1]];
  await drag(backdrop, [[100, 0], [canvasPoint[0] - backdrop[0], 0]]);
  await sleep(300);
  assert.equal(await canvasShown(), true, 'a press on the backdrop released on the canvas keeps it open');
  await clickAt(backdrop);
  await waitFor('the canvas closed by its backdrop', async () => !(await canvasOpen()));
  await openCard(id);
});

test('the Workmate button\'s menu opens whole at the window\'s edge', async () => {
  await createCanvas('Edge menu');
  await clickAt(await clientPoint('.workmate-button', 0.8, 0.5), 3);
  await waitFor('the menu', () => exists('.workmate-button-menu'));
  const menu = await js(`const menu = document.querySelector('.workmate-button-menu');
    const r = menu.getBoundingClientRect();
    const words = document.createRange();
    words.selectNodeContents(menu.querySelector('button'));
    const lines = new Set([...words.getClientRects()].map((line) => Math.round(line.top)));
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, lines: lines.size, text: menu.textContent.trim() };`);
  assert.equal(menu.text, 'Hide Workmate Button');
  assert.equal(menu.lines, 1, `the item on one line: ${JSON.stringify(menu)}`);
  const size = await js('return [innerWidth, innerHeight];');
  assert.ok(menu.left >= 0 && menu.top >= 0 && menu.right <= size[0] && menu.bottom <= size[1], `inside the window: ${JSON.stringify(menu)}`);
  await clickAt(await clientPoint('.workmate-button-menu button'));
  await waitFor('the button hidden', async () => !(await exists('.workmate-button')));
});
