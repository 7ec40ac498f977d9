// Printing the main page to a PDF, its print-preview window with "Save PDF" (its dialog opening in the
// documents folder, then in the folder saved into last), "Print" (GTK's print dialog through the file
// printer) and "Close", and a second preview replacing the first.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { after, before, test } from 'node:test';

import { Session, removeFolder, visibleWindows, waitFor, xdotool } from '../lib/driver.mjs';

let session;
let home;
const documents = () => join(home, 'Documents');

before(async () => {
  // A home with a documents folder: GTK's file printer writes there, named for the job, and a save
  // dialog opens there until the user saves elsewhere.
  home = mkdtempSync(join(tmpdir(), 'elvora-print-home-'));
  mkdirSync(documents());
  mkdirSync(join(home, 'config'));
  writeFileSync(join(home, 'config', 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
  session = await Session.start({ env: { HOME: home, XDG_CONFIG_HOME: join(home, 'config') } });
  await session.waitForMaximizedMain();
});

after(async () => {
  await session?.stop();
  if (home) removeFolder(home);
});

// PDFs through poppler ------------------------------------------------------------------------------

const pdfPages = (pdf) => Number(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }).match(/Pages:\s+(\d+)/)[1]);

// The grey levels of each page at a low resolution: a blank page has a single level.
function pageLevels(pdf) {
  const out = mkdtempSync(join(tmpdir(), 'elvora-pages-'));
  try {
    execFileSync('pdftoppm', ['-r', '20', '-gray', pdf, join(out, 'page')]);
    return readdirSync(out).sort().map((name) => {
      const bytes = readFileSync(join(out, name));
      const header = bytes.toString('latin1', 0, 64).match(/^P5\s+(\d+)\s+(\d+)\s+255\s/);
      return new Set(bytes.subarray(header[0].length)).size;
    });
  } finally {
    removeFolder(out);
  }
}

// The page's and the dialogs' windows -----------------------------------------------------------------

// Types into the visible native dialog with this title: focus, keys, then Enter.
async function answerDialog(title, keys) {
  const [id] = await waitFor(`the "${title}" dialog`, () => visibleWindows(title).length > 0 && visibleWindows(title));
  xdotool('windowfocus', '--sync', id);
  for (const step of keys) {
    if (step.type) xdotool('type', '--delay', '20', step.type);
    else xdotool('key', '--clearmodifiers', step.key);
  }
}

const pdfFolder = () => join(session.dataHome, 'com.elvora.elvora', 'webview-pdfs');
const texts = (css) => session.execute('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());', [css]);
const statusLine = async () => (await texts('.status-line'))[0] ?? '';

async function clickButton(text) {
  const id = await waitFor(`the "${text}" button`, async () => {
    for (const button of await session.elementIds('css selector', '.toolbar button'))
      if ((await session.request('GET', `/element/${button}/text`)) === text) return button;
    return null;
  });
  await session.click(id);
}

// "Close" ends the window it is in, so the click is made after the script that makes it has answered.
async function clickClose() {
  await session.execute(`const close = [...document.querySelectorAll('.toolbar button')].find((b) => b.textContent.trim() === 'Close');
    setTimeout(() => close.click(), 0);`);
}

async function printMain() {
  await session.switchToLabel('main');
  const printed = await session.invoke('webview_print_to_pdf', { label: 'main' });
  assert.equal(printed.ok, true, printed.error);
  return printed.value;
}

async function openPreview(path, title) {
  await session.switchToLabel('main');
  const opened = await session.invoke('open_print_preview_window', { path, title });
  assert.equal(opened.ok, true, opened.error);
  return opened.value;
}

// The journeys ----------------------------------------------------------------------------------------

test('a preview of the main page shows every page, saves a copy, prints through the file printer and closes', async () => {
  const created = await session.invoke('create_idea', { content: JSON.stringify({ text: 'print me' }), attachments: [], groupId: null });
  assert.equal(created.ok, true, created.error);
  await session.click(await session.waitForElement(`.idea-card-shell[data-idea-id="${created.value.id}"] .note-text`));
  await session.waitForElement('.editor-overlay');

  const path = await printMain();
  assert.match(basename(path), /^main-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.pdf$/);
  assert.equal(dirname(path), pdfFolder());
  const pages = pdfPages(path);
  assert.ok(pages >= 1);

  const handles = (await session.windowHandles()).length;
  const token = await openPreview(path, '  Road map  ');
  assert.equal(token.length, 36);
  assert.equal((await session.windowHandles()).length, handles + 1);
  await session.switchToLabel('print-preview');
  assert.equal(await session.execute('return location.pathname + location.search;'), `/print-preview?token=${token}`);
  await waitFor('the preview title', async () => (await texts('[data-testid=print-preview-title]'))[0] === 'Road map');
  await waitFor('one image per page', async () => (await session.elementIds('css selector', '.page-strip img')).length === pages);

  // "Save PDF" to a name typed without its extension; a name alone goes into the documents folder first,
  // then into the folder saved into last.
  const saveAs = async (typed, saved) => {
    await clickButton('Save PDF');
    await answerDialog('Save', [{ key: 'ctrl+a' }, { type: typed }, { key: 'Return' }]);
    await waitFor(`${saved} saved`, async () => existsSync(saved) && (await statusLine()) === 'PDF saved.');
  };
  const saveDir = mkdtempSync(join(tmpdir(), 'elvora-saved-'));
  try {
    await saveAs('first-copy', join(documents(), 'first-copy.pdf'));
    const saved = join(saveDir, 'road-map.pdf');
    await saveAs(join(saveDir, 'road-map'), saved);
    const levels = pageLevels(saved);
    assert.equal(levels.length, pages);
    assert.ok(levels.every((count) => count > 1), `a blank page among ${levels}`);
    await saveAs('second-copy', join(saveDir, 'second-copy.pdf'));
  } finally {
    removeFolder(saveDir);
  }

  // "Print": GTK's dialog comes up, and Enter prints the preview's PDF through the file printer.
  await clickButton('Print');
  await waitFor('the status "Print dialog opened."', async () => (await statusLine()) === 'Print dialog opened.');
  await answerDialog('Print', [{ key: 'Return' }]);
  const output = join(documents(), 'Road map.pdf');
  await waitFor('the printed file', () => existsSync(output) && pdfPages(output) === pages);
  await waitFor('the print dialog to end', () => visibleWindows('Print').length === 0);

  // "Close" ends the preview, a print dialog that is open and the PDF.
  await clickButton('Print');
  await waitFor('a second print dialog', () => visibleWindows('Print').length > 0);
  await clickClose();
  await waitFor('the preview window to go', async () => (await session.windowHandles()).length === handles);
  await waitFor('the print dialog to go', () => visibleWindows('Print').length === 0);
  assert.equal(existsSync(path), false);
});

test('a second preview replaces the first, and the page\'s own close ends it', async () => {
  const handles = (await session.windowHandles()).length;
  const first = await printMain();
  const firstToken = await openPreview(first, 'First');
  await session.switchToLabel('print-preview');
  await waitFor('the first preview', async () => (await texts('[data-testid=print-preview-title]'))[0] === 'First');

  const second = await printMain();
  const secondToken = await openPreview(second, 'Second');
  assert.equal(existsSync(first), false);
  await session.switchToLabel('print-preview');
  await waitFor('the second preview', async () => (await texts('[data-testid=print-preview-title]'))[0] === 'Second');
  assert.equal((await session.windowHandles()).length, handles + 1);

  const stale = await session.invoke('get_print_preview_pdf', { token: firstToken });
  assert.equal(stale.ok, true, stale.error);
  assert.deepEqual(stale.value, { token: firstToken, path: null, title: 'Canvas Print', error: 'Print preview is no longer available.' });
  // No close request reached the hook: the second preview is still recorded.
  const current = await session.invoke('get_print_preview_pdf', { token: secondToken });
  assert.equal(current.value.path, second);

  // The close comes after the script's answer; a loaded machine may still lose that answer with the window.
  await session
    .execute('setTimeout(() => document.dispatchEvent(new CustomEvent("elvora:req", { detail: JSON.stringify({ id: 1, cmd: "plugin:window|close", args: {} }) })), 100);')
    .catch((error) => {
      if (!/Could not parse script result|no such window/.test(error.message)) throw error;
    });
  await session.switchToLabel('main');
  await waitFor('the preview window to go', async () => (await session.windowHandles()).length === handles);
  await waitFor('the PDF to go', () => !existsSync(second));
  assert.deepEqual(readdirSync(pdfFolder()), []);
});
