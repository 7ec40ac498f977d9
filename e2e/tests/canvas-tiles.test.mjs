// Browser tiles on a canvas as a user works with them: inserted from the resources panel, driven by
// their address bar, tabs and buttons, kept over their viewport through canvas zoom and scroll, and
// restored when the canvas opens again. Tile pages are read through the site's log and X screen pixels
// (WebDriver reaches only the main page).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { removeFolder, repoRoot, sleep, waitFor, windowInput, xdotool } from '../lib/driver.mjs';
import { canvasPage, startAtHome } from '../lib/canvas.mjs';
import { startBrowserSite } from '../../tests/peers/browser_site.mjs';

const dataHome = mkdtempSync(join(tmpdir(), 'elvora-canvas-tiles-e2e-'));
let session;
let site;
// The search-suggestion service: two suggestions for any query, and the query itself.
let suggestions;
const suggestionQueries = [];
const pointer = windowInput();

// The scriptable Codex App Server stands in for Codex, for the Workbench placed from the panel.
const work = join(dataHome, 'work');
const triple = process.arch === 'arm64' ? 'aarch64-unknown-linux-musl' : 'x86_64-unknown-linux-musl';
function fakeCodex() {
  const platform = join(work, 'resources', 'codex', triple);
  mkdirSync(join(platform, 'bin'), { recursive: true });
  mkdirSync(join(platform, 'codex-path'), { recursive: true });
  mkdirSync(join(work, 'state'), { recursive: true });
  const executable = join(platform, 'bin', 'codex');
  writeFileSync(executable, `#!/bin/sh\nexec node "${join(repoRoot, 'tests', 'peers', 'fake_codex_app_server.mjs')}" "$@"\n`);
  chmodSync(executable, 0o755);
  const reply = (value) => ({ reply: value });
  const notify = (method, params) => ({ notify: method, params });
  const on = {
    initialize: [reply({})],
    'account/read': [reply({ account: { type: 'chatgpt', email: 'ada@example.com', planType: 'plus' }, requiresOpenaiAuth: true })],
    'thread/start': [reply({ thread: { id: 'thr-1' } })],
    'turn/start': [
      reply({ turn: { id: 'turn-1' } }),
      notify('turn/started', { turn: { id: 'turn-1' } }),
      notify('item/agentMessage/delta', { delta: 'Hello from the canvas. ' }),
      notify('item/agentMessage/delta', { delta: 'Done.' }),
      notify('turn/completed', { turn: { id: 'turn-1', status: 'completed' } }),
    ],
  };
  writeFileSync(join(work, 'state', 'script.json'), JSON.stringify({ on, responses: {} }));
}

async function start() {
  fakeCodex();
  session = await startAtHome({
    env: {
      XDG_DATA_HOME: dataHome,
      XDG_CONFIG_HOME: join(dataHome, 'config'),
      ELVORA_RESOURCE_DIR: join(work, 'resources'),
      FAKE_CODEX_DIR: join(work, 'state'),
      CODEX_HOME: join(work, 'home'),
      ELVORA_SEARCH_SUGGESTIONS_URL: `http://127.0.0.1:${suggestions.address().port}`,
    },
  });
  pointer.reset();
  // The page's warnings and errors, for the message of a failed wait.
  await session.execute(`window.__log = [];
    for (const kind of ['warn', 'error']) {
      const original = console[kind];
      console[kind] = (...parts) => {
        window.__log.push(kind + ': ' + parts.map((p) => { try { return typeof p === 'string' ? p : JSON.stringify(p) ?? String(p); } catch { return String(p); } }).join(' '));
        original.apply(console, parts);
      };
    }`);
}

// After a failed test, the canvas it left open is closed so the next test starts on the home page.
const closeLeftCanvas = () => closeLeftover().catch(() => {});

async function pageLog() {
  return (await session.execute('return window.__log ?? [];').catch(() => [])).filter((line) => !line.includes('suggestions')).slice(-15).join('\n');
}

before(async () => {
  site = await startBrowserSite();
  suggestions = createServer((request, response) => {
    const q = new URL(request.url, 'http://x').searchParams.get('q') ?? '';
    suggestionQueries.push(q);
    response.setHeader('content-type', 'application/json');
    response.end(JSON.stringify([q, [`${q} alpha`, q, `${q} beta`]]));
  });
  await new Promise((ok) => suggestions.listen(0, '127.0.0.1', ok));
  await start();
});

after(async () => {
  await session?.stop();
  await site?.close();
  suggestions?.close();
  removeFolder(dataHome);
});

const { js, click, createCanvas, closeCanvas, closeLeftover, openCard } = canvasPage(() => session);

// The colours of client points of the main page, read from the X screen.
const pixels = (...points) =>
  JSON.parse(
    execFileSync('/usr/bin/python3', [join(repoRoot, 'tests/peers/x11_pixels.py'), ...points.map(([x, y]) => pointer.screen(x, y).join(','))], {
      encoding: 'utf8',
    }),
  );

async function tileLabels() {
  const reply = await session.invoke('plugin:webview|get_all_webviews');
  assert.equal(reply.ok, true, reply.error);
  return reply.value.filter((view) => view.label.startsWith('bw-')).map((view) => view.label);
}

const tile = '.canvas-surface > .browser-structure';
const tabs = () => js(`return [...document.querySelectorAll('${tile} .browser-tab')].map((t) => ({ url: t.dataset.tabUrl, title: t.dataset.tabTitle, active: t.classList.contains('active') }));`);
const activeTab = async () => (await tabs()).find((t) => t.active);
const disabled = (css) => js(`return document.querySelector('${tile} ${css}').disabled;`);
// The tile viewport's rectangle in client pixels.
const viewportBox = () => js(`const r = document.querySelector('${tile} .browser-viewport').getBoundingClientRect(); return [r.x, r.y, r.width, r.height];`);

async function typeAddress(text) {
  const field = await session.waitForElement(`${tile} .browser-url-input`);
  await session.click(field);
  await js(`document.querySelector('${tile} .browser-url-input').value = '';`);
  await session.request('POST', `/element/${field}/value`, { text: `${text}\uE007` });
}

// The colour the tile page paints at the centre of the viewport (and just inside its corners).
async function paintsViewport(colour) {
  let seen = null;
  await waitFor(`the tile page ${colour} over its viewport`, async () => {
    const [x, y, w, h] = await viewportBox();
    const inside = pixels([x + w / 2, y + h / 2], [x + 6, y + 6], [x + w - 6, y + h - 6]);
    seen = { box: [x, y, w, h], inside };
    return inside.every((c) => c === colour);
  }).catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify(seen)}`);
  });
}

// Escape clears the selection, so the selected tile's settings panel does not cover it.
async function deselect() {
  if (!(await js('return !!document.querySelector(".canvas-surface > .selected");'))) return;
  // The address field keeps Escape to itself.
  await js('document.activeElement?.blur?.();');
  pointer.focusWindow();
  pointer.key('Escape');
  await waitFor('nothing selected', () => js('return !document.querySelector(".canvas-surface > .selected");'));
}

test('a plain tile from the resources panel browses, keeps its tabs and follows the canvas', async (t) => {
  t.after(async () => {
    if (t.passed === false) console.log('page log:\n' + (await pageLog()) + '\ntabs: ' + JSON.stringify(await tabs().catch(() => null)));
    if (t.passed === false) await closeLeftCanvas();
  });
  const id = await createCanvas('Tiles');
  await click('.insert-toolbar .resources-tool');
  await click('.tools-sidebar .tools-item[title="Google Chrome"]');
  await waitFor('the tile', () => js(`return !!document.querySelector('${tile}');`));
  assert.equal(await js('return document.querySelector(".tools-sidebar") === null;'), true, 'the panel closes');
  // Offline, the default home page cannot be resolved: the tile waits with its placeholder.
  await waitFor('the placeholder', () => js(`return document.querySelector('${tile} .browser-webview-placeholder').dataset.placeholderState === 'loading';`));

  // Address bar: the peer's address and Enter load the page; the tab takes the host as its title.
  await typeAddress(`${site.origin}/links`);
  await waitFor('the links page at the site', () => site.requests('/links').length >= 1);
  await waitFor('the host as the tab title', async () => (await activeTab())?.title === '127.0.0.1');
  await waitFor('its web view', async () => (await tileLabels()).length === 1);
  const [label] = await tileLabels();

  // A link in the page loads the second page; Back returns, Forward is then possible.
  const reply = await session.invoke('browser_eval', { label, js: "document.getElementById('next').click()" });
  assert.equal(reply.ok, true, reply.error);
  await waitFor('the second page', async () => (await activeTab())?.url === `${site.origin}/colour?c=00ff00`);
  await deselect();
  await paintsViewport('00ff00');
  assert.equal(await disabled('.browser-back'), false);
  await click(`${tile} .browser-back`);
  await waitFor('back on the links page', async () => (await activeTab())?.url === `${site.origin}/links`);
  await waitFor('Forward enabled', async () => (await disabled('.browser-forward')) === false);
  await click(`${tile} .browser-forward`);
  await waitFor('forward on the second page', async () => (await activeTab())?.url === `${site.origin}/colour?c=00ff00`);

  // Tabs: "+" adds and activates one with its own web view; closing it goes back to the first.
  await click(`${tile} .browser-tab-new`);
  await waitFor('two tabs, the new one active', async () => {
    const list = await tabs();
    return list.length === 2 && list[1].active;
  });
  await waitFor('a second web view', async () => (await tileLabels()).length === 2);
  await click(`${tile} .browser-tab:nth-of-type(2) .browser-tab-close`);
  await waitFor('one tab again', async () => (await tabs()).length === 1 && (await activeTab())?.url.endsWith('c=00ff00'));
  await waitFor('the closed tab\'s web view gone', async () => (await tileLabels()).length === 1);
  await deselect();
  await paintsViewport('00ff00');

  // Canvas zoom: the page still fills the viewport exactly.
  const zoomBefore = await js('return getComputedStyle(document.querySelector(".canvas-surface")).getPropertyValue("--canvas-zoom");');
  await click('.zoom-controls .zoom-btn[title="Zoom Out"]');
  await waitFor('the canvas zoomed out', async () =>
    (await js('return getComputedStyle(document.querySelector(".canvas-surface")).getPropertyValue("--canvas-zoom");')) !== zoomBefore);
  await deselect();
  await paintsViewport('00ff00');

  // The picture that stands in for the page is a PNG of it, compressed away from the main thread.
  await waitFor('the tile\'s picture', () =>
    js('return (document.querySelector(".browser-freeze-image")?.getAttribute("src") ?? "").startsWith("data:image/png;base64,iVBORw0KGgo");'));
  // Scrolling: the web view is parked behind its picture while the canvas scrolls and back after it.
  await js('const v = document.querySelector(".canvas-viewport"); v.scrollTop += 40; v.scrollLeft += 40;');
  await paintsViewport('00ff00');

  // Closing and reopening restores the tab and loads it again.
  await waitFor('the canvas saved', () => js('return !document.querySelector(".pulsing-dot");'));
  await closeCanvas();
  await waitFor('no tile web views left', async () => (await tileLabels()).length === 0);
  // The unsaved-changes mark may come and go between two looks: an observer notes that it showed.
  const watchUnsaved = () => js(`window.__unsavedShown = false; window.__unsavedWatch?.disconnect();
    window.__unsavedWatch = new MutationObserver(() => { if (document.querySelector('.pulsing-dot')) window.__unsavedShown = true; });
    window.__unsavedWatch.observe(document.body, { childList: true, subtree: true });`);
  await watchUnsaved();
  await openCard(id);
  await waitFor('the restored tab', async () => (await activeTab())?.url === `${site.origin}/colour?c=00ff00`);
  await waitFor('its web view again', async () => (await tileLabels()).length === 1);
  await paintsViewport('00ff00');

  // Reloading the stored page is no change; a navigation inside the page is one.
  await sleep(2000);
  assert.equal(await js('return window.__unsavedShown || !!document.querySelector(".pulsing-dot");'), false, 'no unsaved mark after the reopen');
  const [reopened] = await tileLabels();
  const away = await session.invoke('browser_eval', { label: reopened, js: "location.href = '/links'" });
  assert.equal(away.ok, true, away.error);
  await waitFor('the links page after the reopen', async () => (await activeTab())?.url === `${site.origin}/links`);
  await waitFor('the unsaved mark after a navigation', () => js('return window.__unsavedShown === true;'));
  await js('window.__unsavedWatch.disconnect();');

  // The reopened tile keeps its address bar, and so does it after an undo brings the markup back.
  await typeAddress(`${site.origin}/colour?c=0000ff`);
  await waitFor('the blue page after the reopen', async () => (await activeTab())?.url === `${site.origin}/colour?c=0000ff`);
  await click('.insert-toolbar .resources-tool');
  await click('.tools-sidebar .tools-item[title="Google Chrome"]');
  await waitFor('a second tile', () => js(`return document.querySelectorAll('${tile}').length === 2;`));
  await js('document.activeElement?.blur?.();');
  pointer.focusWindow();
  pointer.key('ctrl+z');
  await waitFor('the insert undone', () => js(`return document.querySelectorAll('${tile}').length === 1;`));
  await typeAddress(`${site.origin}/colour?c=ff0000`);
  await waitFor('the red page after the undo', async () => (await activeTab())?.url === `${site.origin}/colour?c=ff0000`);
  await deselect();
  await paintsViewport('ff0000');

  // A drag at the tile's corner resizes it and leaves the canvas where it was.
  const size = () => js(`const e = document.querySelector('${tile}'); return [e.offsetWidth, e.offsetHeight];`);
  const scroll = () => js('const v = document.querySelector(".canvas-viewport"); return [v.scrollLeft, v.scrollTop];');
  const [width, height] = await size();
  const scrolled = await scroll();
  const corner = await js(`const r = document.querySelector('${tile}').getBoundingClientRect(); return [r.right - 2, r.bottom - 2];`);
  await pointer.drag(corner, [[10, 10], [30, 20], [60, 40]]);
  await waitFor('the tile resized', async () => (await size())[0] > width && (await size())[1] > height);
  assert.deepEqual(await scroll(), scrolled);
  await deselect();

  // A page that cannot load shows the app's card and adds one history entry, its own.
  const closed = createServer();
  await new Promise((ok) => closed.listen(0, '127.0.0.1', ok));
  const nowhere = `http://127.0.0.1:${closed.address().port}/gone`;
  await new Promise((ok) => closed.close(ok));
  await typeAddress(nowhere);
  await waitFor('the failed address in its tab', async () => (await activeTab())?.url === nowhere);
  await sleep(1500);
  await waitFor('the canvas saved', () => js('return !document.querySelector(".pulsing-dot");'));
  const history = await js(`const inner = document.querySelector('${tile} .structure-browser');
    return [JSON.parse(inner.dataset.browserHistory), JSON.parse(inner.dataset.browserHistoryIndex)];`);
  const [entries, positions] = history;
  const active = entries.findIndex((list) => list.includes(nowhere));
  assert.deepEqual(entries[active].slice(-2), [`${site.origin}/colour?c=ff0000`, nowhere], JSON.stringify(history));
  assert.equal(positions[active], entries[active].length - 1);
  await closeCanvas();
});

test('a custom embed opens locked in its own profile, refuses other hosts with the card, and goes with its folder', async (t) => {
  t.after(async () => {
    if (t.passed === false) console.log('page log:\n' + (await pageLog()));
    if (t.passed === false) await closeLeftCanvas();
  });
  await createCanvas('Embeds');
  await click('.insert-toolbar .resources-tool');
  await click('.tools-sidebar .tools-item-add');
  const fields = await session.elementIds('css selector', '.custom-embed-form .custom-embed-input');
  const away = `http://localhost:${new URL(site.origin).port}/colour?c=0000ff`;
  await session.type(fields[0], 'Peer');
  await session.type(fields[1], `${site.origin.replace('http://', '')}/links?away=${encodeURIComponent(away)}`);
  await click('.custom-embed-save-btn');
  const linksBefore = site.requests('/links').length;
  await click('.tools-sidebar .tools-item-custom-embed[title="Peer"]');
  await waitFor('the locked tile', () => js(`return document.querySelector('${tile}')?.dataset.browserMode === 'locked-app';`));
  const profileId = await js(`return document.querySelector('${tile}').dataset.browserProfileId;`);
  assert.match(profileId, /^locked-custom-[0-9a-f-]{36}$/);
  assert.equal(await js(`return document.querySelector('${tile} .browser-url-input');`), null, 'no address bar');
  await waitFor('the embed page at the site', () => site.requests('/links').length > linksBefore);
  await waitFor('the embed page shown', () => js(`return document.querySelector('${tile} .browser-webview-placeholder').dataset.placeholderState !== 'loading';`));
  const folder = join(dataHome, 'com.elvora.elvora', 'webview-profiles', profileId);
  await waitFor('its profile folder', () => existsSync(folder));
  const [label] = await tileLabels();

  // A link to another host is refused by the lock: the card shows the whole address and offers the trust button.
  const reply = await session.invoke('browser_eval', { label, js: "document.getElementById('away').click()" });
  assert.equal(reply.ok, true, reply.error);
  await waitFor('the blocked card', () => js('return !!document.querySelector(".blocked-nav-overlay");'));
  assert.equal(await js('return document.querySelector(".blocked-nav-host").textContent;'), away);
  assert.equal(await js('return !!document.querySelector(".blocked-nav-actions .trust");'), true);
  assert.equal((await session.invoke('browser_get_url', { label })).value, `${site.origin}/links?away=${encodeURIComponent(away)}`);
  await click('.blocked-nav-actions .cancel');
  await waitFor('the card gone', () => js('return !document.querySelector(".blocked-nav-overlay");'));

  // Closing the canvas ends the tile and keeps the app's folder; removing the embed deletes it.
  await closeCanvas();
  await waitFor('no tile web views left', async () => (await tileLabels()).length === 0);
  assert.equal(existsSync(folder), true);
  await createCanvas('No tiles');
  await click('.insert-toolbar .resources-tool');
  await click('.tools-sidebar .tools-item-custom-embed[title="Peer"] .tools-item-remove');
  await waitFor('the embed gone', () => js('return !document.querySelector(".tools-item-custom-embed");'));
  await waitFor('its profile folder deleted', () => !existsSync(folder));
  await closeCanvas();
});

test('the panel places a Workbench whose view links a folder and streams an answer', async (t) => {
  t.after(async () => {
    if (t.passed === false) console.log('page log:\n' + (await pageLog()));
    if (t.passed === false) await closeLeftCanvas();
  });
  const repo = join(work, 'repo');
  mkdirSync(repo, { recursive: true });
  const git = (...args) => execFileSync('git', args, { cwd: repo, env: { ...process.env, GIT_CONFIG_GLOBAL: '/dev/null' } });
  git('init', '-q', '-b', 'main');
  writeFileSync(join(repo, 'README.md'), 'hello\n');
  git('add', '.');
  git('-c', 'user.name=E2E', '-c', 'user.email=e2e@example.com', 'commit', '-q', '-m', 'start');

  const ideaId = await createCanvas('Bench');
  await click('.insert-toolbar .resources-tool');
  await click('.tools-sidebar .tools-item[title="Workbench"]');
  const element = '.canvas-surface > .workbench-structure';
  await session.waitForElement(`${element} .workbench-panel`);
  const id = await js(`return document.querySelector('${element}').dataset.structureId;`);
  const listed = await session.invoke('get_workbenches', { ideaId });
  assert.deepEqual(listed.value.map((record) => record.id), [id]);
  const linked = await session.invoke('relink_workbench', { id, folderPath: repo });
  assert.equal(linked.ok, true, linked.error);

  // Opened again, the view shows the linked folder; a message streams the fake Codex's answer.
  await waitFor('the canvas saved', () => js('return !document.querySelector(".pulsing-dot");'));
  await closeCanvas();
  await openCard(ideaId);
  await waitFor('the linked folder', async () => (await js(`return document.querySelector('${element} .folder-name')?.textContent;`)) === 'repo');
  // The panel sends once it knows the account signed in, as its button shows.
  await waitFor('the signed-in account', async () => (await js(`return document.querySelector('${element} .account-button .identity')?.textContent.trim() ?? null;`)) === 'ada@example.com');
  await session.type(await session.waitForElement(`${element} .draft`), 'Say hello');
  await click(`${element} .send`);
  await waitFor('the streamed answer', async () =>
    (await js(`return [...document.querySelectorAll('${element} .assistant-reply')].at(-1)?.textContent ?? '';`)).includes('Hello from the canvas. Done.'));
  await closeCanvas();
});

test('typing lists history then suggestions, the menu zooms within its limits, and a panel shrinks the page', async (t) => {
  t.after(async () => {
    if (t.passed === false) console.log('page log:\n' + (await pageLog()));
    if (t.passed === false) await closeLeftCanvas();
  });
  await createCanvas('Typing');
  await click('.insert-toolbar .resources-tool');
  await click('.tools-sidebar .tools-item[title="Google Chrome"]');
  await typeAddress(`${site.origin}/colour?c=ff0000`);
  await waitFor('the red page', async () => (await activeTab())?.title === '127.0.0.1');
  await deselect();
  await paintsViewport('ff0000');

  // The visit is in the history: typing shows it first, then the service's suggestions without the typed text.
  const field = await session.waitForElement(`${tile} .browser-url-input`);
  await session.click(field);
  await js(`document.querySelector('${tile} .browser-url-input').value = '';`);
  await session.request('POST', `/element/${field}/value`, { text: '127' });
  await waitFor('the suggestion list', () => js(`return document.querySelector('${tile} .browser-url-suggestions')?.classList.contains('open');`));
  const items = await js(`return [...document.querySelectorAll('${tile} .browser-url-suggestion')].map((row) => [row.dataset.kind, row.querySelector('.browser-url-suggestion-label').textContent]);`);
  // The earlier journeys' visits of this host are in the shared history too: all strong, all first.
  const kinds = items.map(([kind]) => kind);
  assert.ok(kinds.indexOf('search') > 0 && kinds.slice(kinds.indexOf('search')).every((kind) => kind === 'search'), JSON.stringify(items));
  assert.deepEqual(items.filter(([kind]) => kind === 'search').map(([, label]) => label), ['127 alpha', '127 beta']);
  assert.ok(items.length <= 8);
  assert.ok(suggestionQueries.includes('127'));
  await session.request('POST', `/element/${field}/value`, { text: '\uE015' });
  assert.equal(await js(`return document.querySelector('${tile} .browser-url-input').value;`), `${site.origin}/colour`);
  await session.request('POST', `/element/${field}/value`, { text: '\uE00C' });
  await waitFor('the list closed', async () => !(await js(`return document.querySelector('${tile} .browser-url-suggestions').classList.contains('open');`)));
  await deselect();
  await paintsViewport('ff0000');

  // The menu's zoom stops at 500 % and resets to 100 %.
  await click(`${tile} .browser-hamburger`);
  await session.waitForElement('.browser-hamburger-menu');
  const zoomIn = await session.waitForElement('.browser-hamburger-menu .browser-menu-zoom-btn[title="Zoom in (Ctrl++)"]');
  for (let i = 0; i < 45; i++) await session.click(zoomIn);
  assert.equal(await js('return document.querySelector(".browser-menu-zoom-value").textContent;'), '500%');
  await click('.browser-hamburger-menu .browser-menu-zoom-btn[title="Reset zoom (Ctrl+0)"]');
  assert.equal(await js('return document.querySelector(".browser-menu-zoom-value").textContent;'), '100%');
  await click(`${tile} .browser-hamburger`);
  await waitFor('the menu closed', () => js('return !document.querySelector(".browser-hamburger-menu");'));

  // Ctrl+wheel up over the tile's header zooms its page, not the canvas.
  const canvasZoom = () => js('return getComputedStyle(document.querySelector(".canvas-surface")).getPropertyValue("--canvas-zoom");');
  const zoomBefore = await canvasZoom();
  const [hx, hy, hw, hh] = await js(`const r = document.querySelector('${tile} .browser-header').getBoundingClientRect(); return [r.x, r.y, r.width, r.height];`);
  pointer.moveTo([hx + hw - 4, hy + hh / 2]);
  xdotool('keydown', 'ctrl');
  xdotool('click', '4');
  xdotool('keyup', 'ctrl');
  await sleep(400);
  await click(`${tile} .browser-hamburger`);
  await session.waitForElement('.browser-hamburger-menu');
  assert.equal(await js('return document.querySelector(".browser-menu-zoom-value").textContent;'), '110%');
  assert.equal(await canvasZoom(), zoomBefore);
  await click('.browser-hamburger-menu .browser-menu-zoom-btn[title="Reset zoom (Ctrl+0)"]');
  await click(`${tile} .browser-hamburger`);
  await waitFor('the menu closed', () => js('return !document.querySelector(".browser-hamburger-menu");'));

  // A panel over part of the tile: the page gives way to it and comes back when it closes.
  await deselect();
  await paintsViewport('ff0000');
  await click('.insert-toolbar .resources-tool');
  await session.waitForElement('.tools-sidebar');
  const [px, py, pw] = await js('const r = document.querySelector(".tools-sidebar").getBoundingClientRect(); return [r.x, r.y + r.height / 2, r.width];');
  const [vx, vy, vw, vh] = await viewportBox();
  const under = [px + pw - 10, Math.min(Math.max(py, vy + 20), vy + vh - 20)];
  assert.ok(under[0] > vx, 'the panel reaches into the tile');
  await waitFor('the panel drawn over the tile', () => pixels(under)[0] !== 'ff0000');
  assert.equal(pixels([vx + vw / 2, vy + vh / 2])[0], 'ff0000');
  await click('.tools-sidebar .tools-back-btn');
  await waitFor('the page under the panel again', () => pixels(under)[0] === 'ff0000');
  await closeCanvas();
});

test('the first click on a header control of an unselected tile reaches it, and a locked tile is taken and moved by its frame', async (t) => {
  t.after(async () => {
    if (t.passed === false) console.log('page log:\n' + (await pageLog()) + '\ntabs: ' + JSON.stringify(await tabs().catch(() => null)));
    if (t.passed === false) await closeLeftCanvas();
  });
  await createCanvas('Clicks');
  await click('.insert-toolbar .resources-tool');
  await click('.tools-sidebar .tools-item[title="Google Chrome"]');
  await typeAddress(`${site.origin}/colour?c=00ff00`);
  await waitFor('the green page', async () => (await activeTab())?.title === '127.0.0.1');
  // A click on empty canvas beside it is where the next tile lands, its top-left corner at the click.
  await deselect();
  const plainBox = await js(`const r = document.querySelector('${tile}').getBoundingClientRect(); return [r.right, r.top];`);
  const landing = [Math.round(plainBox[0] + 60), Math.round(plainBox[1] + 40)];
  await pointer.clickAt(landing);
  await click('.insert-toolbar .resources-tool');
  await click('.tools-sidebar .tools-item-add');
  const fields = await session.elementIds('css selector', '.custom-embed-form .custom-embed-input');
  await session.type(fields[0], 'Frame');
  await session.type(fields[1], `${site.origin.replace('http://', '')}/colour?c=0000ff`);
  await click('.custom-embed-save-btn');
  await click('.tools-sidebar .tools-item-custom-embed[title="Frame"]');
  const locked = `${tile}[data-browser-mode="locked-app"]`;
  await waitFor('the locked tile', () => js(`return !!document.querySelector('${locked}');`));
  const plain = `${tile}:not([data-browser-mode="locked-app"])`;
  const newTab = () => js(`const r = document.querySelector('${plain} .browser-tab-new').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];`);
  const plainTabs = () => js(`return document.querySelectorAll('${plain} .browser-tab').length;`);
  // The locked tile's frame: its box and the widths of its top strip and left side at the canvas zoom.
  const frame = () => js(`const r = document.querySelector('${locked}').getBoundingClientRect(); const p = document.querySelector('${locked} .browser-viewport').getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height, strip: p.top - r.top, side: p.left - r.left };`);
  const isSelected = (css) => js(`return document.querySelector('${css}').classList.contains('selected');`);
  const landed = await frame();
  assert.deepEqual([Math.round(landed.left), Math.round(landed.top)], landing, 'the locked tile landed at the click');

  // Each round the other tile is drawn on top: a press that brings a tile forward must keep its click.
  for (let round = 1; round <= 3; round++) {
    await deselect();
    const before = await plainTabs();
    await pointer.clickAt(await newTab());
    await waitFor(`round ${round}: one click on "+" of the unselected tile adds a tab`, async () => (await plainTabs()) === before + 1);
    assert.equal(await isSelected(plain), true, 'and selects the tile');

    // A click on the locked tile's thin side frame selects it and keeps it selected, with its settings panel.
    await deselect();
    const box = await frame();
    await pointer.clickAt([box.left + box.side * 0.6, box.top + box.height / 2]);
    await waitFor(`round ${round}: the locked tile's settings panel`, () => js('return !!document.querySelector(".structure-settings-panel");'));
    assert.equal(await isSelected(locked), true, `round ${round}: the locked tile stays selected after the release`);
    assert.equal(await js('return document.querySelector(".canvas-surface > .browser-structure:last-of-type").dataset.browserMode;'), 'locked-app', 'drawn on top');
  }

  // A drag from the middle of its top strip (its left part is in view) moves it and keeps its size.
  await deselect();
  const at = await frame();
  await pointer.drag([at.left + 100, at.top + at.strip / 2], [[-10, 10], [-40, 30], [-60, 40]]);
  const moved = await frame();
  assert.deepEqual(
    [Math.round(moved.left - at.left), Math.round(moved.top - at.top), Math.round(moved.width), Math.round(moved.height)],
    [-60, 40, Math.round(at.width), Math.round(at.height)],
    `moved by the drag, its size kept (top strip ${at.strip.toFixed(1)} px)`,
  );
  await closeCanvas();
});

test('Ctrl+T inside the page opens a tab, the tab menu reopens a closed one, and Refresh reloads behind the spinner', async (t) => {
  t.after(async () => {
    if (t.passed === false) console.log('page log:\n' + (await pageLog()) + '\ntabs: ' + JSON.stringify(await tabs().catch(() => null)));
    if (t.passed === false) await closeLeftCanvas();
  });
  await createCanvas('Keys');
  await click('.insert-toolbar .resources-tool');
  await click('.tools-sidebar .tools-item[title="Google Chrome"]');
  await typeAddress(`${site.origin}/colour?c=0000ff`);
  await waitFor('the blue page', async () => (await activeTab())?.title === '127.0.0.1');
  await deselect();
  await paintsViewport('0000ff');

  // Keys pressed inside the tile's own page come back as its accelerators.
  const [x, y, w, h] = await viewportBox();
  await pointer.clickAt([x + w / 2, y + h / 2]);
  await sleep(150);
  xdotool('key', 'ctrl+t');
  await waitFor('a new tab from Ctrl+T', async () => (await tabs()).length === 2);
  await click(`${tile} .browser-tab:nth-of-type(2) .browser-tab-close`);
  await waitFor('one tab again', async () => (await tabs()).length === 1);

  // The tab menu's "Reopen closed tab" brings the closed one back.
  const [tx, ty] = await js(`const r = document.querySelector('${tile} .browser-tab').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];`);
  await pointer.clickAt([tx, ty], 3);
  await session.waitForElement('.browser-tab-menu');
  // Escape closes the menu first: the selection and the canvas stay.
  const selected = () => js(`return document.querySelector('${tile}').classList.contains('selected');`);
  const selectedWithMenu = await selected();
  pointer.key('Escape');
  await waitFor('Escape closes the tab menu', () => js('return !document.querySelector(".browser-tab-menu");'));
  assert.equal(await selected(), selectedWithMenu, 'the selection stays');
  assert.equal(await js('return !!document.querySelector(".canvas-overlay");'), true, 'the canvas stays open');
  await pointer.clickAt([tx, ty], 3);
  await session.waitForElement('.browser-tab-menu');
  assert.equal(await js('return [...document.querySelectorAll(".browser-tab-menu-item")].find((b) => b.textContent === "Close tab").disabled;'), false);
  await js('[...document.querySelectorAll(".browser-tab-menu-item")].find((b) => b.textContent === "Reopen closed tab").click();');
  await waitFor('the closed tab reopened', async () => (await tabs()).length === 2);
  await click(`${tile} .browser-tab:nth-of-type(1)`);
  await waitFor('the first tab active', async () => (await activeTab())?.url === `${site.origin}/colour?c=0000ff`);
  await deselect();
  await paintsViewport('0000ff');

  // Refresh: the page is covered, reloaded at the site, and shown again.
  const before = site.requests('/colour?c=0000ff').length;
  // The mark may come and go between two looks on a quick reload: an observer notes that it was set.
  await js(`window.__refreshMarked = false; const element = document.querySelector('${tile}');
    new MutationObserver(() => { if (element.dataset.browserRefreshing === 'true') window.__refreshMarked = true; })
      .observe(element, { attributes: true, attributeFilter: ['data-browser-refreshing'] });`);
  await click(`${tile} .browser-refresh`);
  await waitFor('the refreshing mark', () => js('return window.__refreshMarked === true;'));
  await waitFor('a reload at the site', () => site.requests('/colour?c=0000ff').length > before);
  await waitFor('the spinner gone', () => js(`return document.querySelector('${tile} .browser-refresh-loading').dataset.refreshState === 'hidden' && !document.querySelector('${tile}').dataset.browserRefreshing;`));
  await deselect();
  await paintsViewport('0000ff');

  // After a click on a header control the tile's keys still work.
  const centreOf = (css) => js(`const r = document.querySelector('${tile} ${css}').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];`);
  const tabsBefore = (await tabs()).length;
  await pointer.clickAt(await centreOf('.browser-refresh'));
  await waitFor('the refresh done', () => js(`return !document.querySelector('${tile}').dataset.browserRefreshing;`));
  xdotool('key', 'ctrl+t');
  await waitFor('a new tab from Ctrl+T after a header click', async () => (await tabs()).length === tabsBefore + 1);

  // Escape closes the tile menu, and the canvas stays open.
  await pointer.clickAt(await centreOf('.browser-hamburger'));
  await session.waitForElement('.browser-hamburger-menu');
  pointer.key('Escape');
  await waitFor('the menu closed', () => js('return !document.querySelector(".browser-hamburger-menu");'));
  assert.equal(await js('return !!document.querySelector(".canvas-overlay");'), true, 'the canvas stays open');

  // "Find in page" takes the keyboard: typed text goes to the find bar, not onto the canvas.
  await pointer.clickAt(await centreOf('.browser-hamburger'));
  const find = await js(`const r = document.querySelector('.browser-hamburger-menu [data-action="find"]').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];`);
  await pointer.clickAt(find);
  await sleep(600);
  xdotool('type', '--delay', '40', 'zqxj');
  await sleep(600);
  assert.equal(await js('return document.querySelector(".canvas-surface").textContent.includes("zqxj");'), false, 'the typed word stays off the canvas');
  await closeCanvas();
});

test('the settings card lists a blocked permission and revokes it, and a profile change reloads the tile', async (t) => {
  t.after(async () => {
    if (t.passed === false) console.log('page log:\n' + (await pageLog()));
    if (t.passed === false) await closeLeftCanvas();
  });
  await createCanvas('Settings');
  await click('.insert-toolbar .resources-tool');
  await click('.tools-sidebar .tools-item[title="Google Chrome"]');
  await typeAddress(`${site.origin}/ask`);
  await waitFor('the asking page', async () => (await activeTab())?.title === '127.0.0.1');
  const [label] = await tileLabels();
  const state = async () => JSON.parse((await session.invoke('browser_eval_with_result', { label, js: "document.getElementById('state').textContent" })).value);
  await waitFor('the page asking', async () => (await state()) === 'waiting');
  const [x, y, w, h] = await viewportBox();
  pointer.moveTo([x + w / 2, y + h / 2]);
  xdotool('key', 'Return'); // the prompt's Block has the focus
  await waitFor('the page told no', async () => (await state()) === 'denied');
  // The keyboard focus is in the tile's page: a real press in the main page takes it back.
  const [ux, uy] = await js(`const r = document.querySelector('${tile} .browser-url-input').getBoundingClientRect(); return [r.x + 20, r.y + r.height / 2];`);
  await pointer.clickAt([ux, uy]);
  await sleep(150);
  await deselect();

  const openSettings = async () => {
    await click(`${tile} .browser-hamburger`);
    await click('.browser-hamburger-menu .browser-menu-item[data-action="tile-settings"]');
    await session.waitForElement(`${tile} .browser-tile-settings-modal`);
  };
  await openSettings();
  await waitFor('the blocked entry', async () =>
    (await js(`return [...document.querySelectorAll('${tile} .browser-permission-row')].map((r) => [r.querySelector('.browser-permission-kind').textContent, r.querySelector('.browser-permission-badge').textContent]);`))
      .some(([kind, badge]) => kind === 'Geolocation' && badge === 'Blocked'));
  await click(`${tile} .browser-permission-revoke`);
  await waitFor('the list emptied', async () =>
    (await js(`return document.querySelector('${tile} .browser-settings-permissions').textContent;`)) === 'No per-site permissions have been set for this profile.');

  // Shared → isolated asks, reloads the tile in a new profile; isolated → shared deletes that profile's folder.
  await click(`${tile} .browser-settings-radio input[value="isolated"]`);
  await click(`${tile} .browser-confirm-ok`);
  await waitFor('an isolated profile', () => js(`return document.querySelector('${tile}').dataset.browserProfileMode === 'isolated';`));
  const profileId = await js(`return document.querySelector('${tile}').dataset.browserProfileId;`);
  const folder = join(dataHome, 'com.elvora.elvora', 'webview-profiles', profileId);
  await waitFor('its folder', () => existsSync(folder));
  await waitFor('the page again', async () => (await tileLabels()).length === 1);
  await deselect();
  await openSettings();
  await click(`${tile} .browser-settings-radio input[value="shared"]`);
  await click(`${tile} .browser-confirm-ok`);
  await waitFor('the shared profile', () => js(`return document.querySelector('${tile}').dataset.browserProfileMode === 'shared';`));
  await waitFor('the isolated folder deleted', () => !existsSync(folder));
  await closeCanvas();
});
