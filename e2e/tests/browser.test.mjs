// Browser tiles driven from the main page: a tile paints at its rectangle and reports its navigations,
// find, shortcuts, downloads, permissions, pop-ups, profiles, upload and printing. WebDriver reaches only the
// main page; tiles are read through the tile commands, the site's log, files and X screen pixels.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Session, repoRoot, sleep, waitFor } from '../lib/driver.mjs';
import { startBrowserSite } from '../../tests/peers/browser_site.mjs';

let session;
let site;
let downloads;
const A = 'bw-0000000a-00000001';

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' });
// The main window's page area on the X screen: points below are in its logical pixels.
let origin = [0, 0];
function findOrigin() {
  const id = xdotool('search', '--onlyvisible', '--name', '^Elvora$').trim().split('\n')[0];
  const geometry = Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).trim().split('\n').map((l) => l.split('=')));
  origin = [Number(geometry.X), Number(geometry.Y)];
}
const screen = ([x, y]) => [origin[0] + x, origin[1] + y];
const pixels = (...points) =>
  JSON.parse(execFileSync('/usr/bin/python3', [join(repoRoot, 'tests/peers/x11_pixels.py'), ...points.map((p) => screen(p).join(','))], { encoding: 'utf8' }));
const pointAt = (x, y) => xdotool('mousemove', ...screen([x, y]).map(String));

async function call(cmd, args = {}) {
  const reply = await session.invoke(cmd, args);
  assert.equal(reply.ok, true, `${cmd}: ${reply.error}`);
  return reply.value;
}

async function refused(cmd, args) {
  const reply = await session.invoke(cmd, args);
  assert.equal(reply.ok, false, `${cmd} should fail`);
  return reply.error;
}

// The value of a script in a tile, parsed once from its JSON text.
async function inTile(label, js) {
  return JSON.parse(await call('browser_eval_with_result', { label, js }));
}

const events = () => session.execute('return window.__browserEvents;');
async function eventsOf(label) {
  return (await events()).filter((e) => e.event.endsWith(label));
}
async function waitEvent(prefix, label, payload) {
  return waitFor(`${prefix}${label} ${payload ?? ''}`, async () =>
    (await events()).find((e) => e.event === prefix + label && (payload === undefined || e.payload === payload)));
}

async function openTile(label, url, extra = {}) {
  await call('browser_create_webview', { label, url, x: 100, y: 150, width: 400, height: 300, allowLocal: true, ...extra });
  await waitEvent('browser-loaded:', label);
}

before(async () => {
  site = await startBrowserSite();
  session = await Session.start();
  downloads = join(session.dataHome, 'downloads');
  mkdirSync(downloads, { recursive: true });
  mkdirSync(join(session.dataHome, 'config'), { recursive: true });
  writeFileSync(join(session.dataHome, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  await session.waitForMaximizedMain();
  findOrigin();
  await session.execute(`
    window.__browserEvents = [];
    document.addEventListener('elvora:event', (e) => {
      const message = JSON.parse(e.detail);
      if (message.event.startsWith('browser-')) window.__browserEvents.push({ event: message.event, payload: message.payload });
    });`);
});

after(async () => {
  await session?.stop();
  await site?.close();
});

test('a tile paints at its rectangle, navigates, goes back and reports in order', async () => {
  const start = `${site.origin}/colour?c=ff0000`;
  await openTile(A, start);
  const mine = await eventsOf(A);
  assert.deepEqual(mine.slice(0, 2).map((e) => e.event), [`browser-navigated:${A}`, `browser-loaded:${A}`]);
  assert.equal(mine[0].payload, start);
  await waitFor('the red tile on screen', () => pixels([300, 300])[0] === 'ff0000');
  // Just inside and just outside each edge of the rectangle (100, 150, 400 x 300).
  assert.deepEqual(pixels([105, 300], [494, 300], [300, 155], [300, 444]), ['ff0000', 'ff0000', 'ff0000', 'ff0000']);
  for (const outside of pixels([95, 300], [505, 300], [300, 145], [300, 455])) assert.notEqual(outside, 'ff0000');

  await call('browser_navigate', { label: A, url: `${site.origin}/links` });
  await waitEvent('browser-loaded:', A, `${site.origin}/links`);
  await call('browser_go_back', { label: A });
  await waitFor('the first page again', async () => (await call('browser_get_url', { label: A })) === start);
  await call('browser_reload', { label: A });
  await waitFor('a reload at the site', () => site.requests('/colour?c=ff0000').length >= 2);

  // Parked far away and brought back somewhere else, raised: it still paints there.
  await call('plugin:webview|set_webview_position', { label: A, value: { Logical: { x: -10000, y: -10000 } } });
  await waitFor('the tile gone from its place', () => pixels([300, 300])[0] !== 'ff0000');
  await call('plugin:webview|set_webview_position', { label: A, value: { Logical: { x: 600, y: 200 } } });
  await call('plugin:webview|set_webview_size', { label: A, value: { Logical: { width: 300, height: 200 } } });
  await call('browser_raise_webview', { label: A });
  await call('browser_set_rounded_corners', { label: A, radius: 8 });
  await waitFor('the tile at its new place', () => pixels([750, 300])[0] === 'ff0000');
  await call('plugin:webview|set_webview_position', { label: A, value: { Logical: { x: 100, y: 150 } } });
  await call('plugin:webview|set_webview_size', { label: A, value: { Logical: { width: 400, height: 300 } } });
});

test('find selects what is typed, and a registered tile keeps its shortcuts from the page', async () => {
  await call('browser_navigate', { label: A, url: `${site.origin}/links` });
  await waitEvent('browser-loaded:', A, `${site.origin}/links`);
  await call('browser_show_find', { label: A });
  pointAt(300, 300);
  await sleep(300);
  xdotool('type', '--delay', '50', 'needle');
  await waitFor('the found text selected', async () => (await inTile(A, 'window.getSelection().toString()')) === 'needle');

  await call('browser_register_accelerator_keys', { label: A });
  await call('browser_eval', { label: A, js: "window.__keys = []; document.addEventListener('keydown', (e) => window.__keys.push((e.ctrlKey ? 'Ctrl+' : '') + e.key));" });
  pointAt(300, 400);
  xdotool('click', '1');
  await sleep(300);
  xdotool('key', 'ctrl+t');
  await waitEvent('browser-accelerator:', A, 'Ctrl+T');
  xdotool('key', 'x');
  await waitFor('an ordinary key in the page', async () => (await inTile(A, 'window.__keys')).includes('x'));
  assert.ok(!(await inTile(A, 'window.__keys')).includes('Ctrl+t'));
});

test('downloads land in the downloads folder and never replace a file', async () => {
  for (const round of [1, 2]) {
    await call('browser_navigate', { label: A, url: `${site.origin}/download?name=report.txt&body=round${round}` });
    await waitFor(`download ${round}`, () => readdirSync(downloads).filter((n) => !n.endsWith('.wkdownload')).length === round);
  }
  await waitFor('both files written', () => {
    try {
      return readFileSync(join(downloads, 'report.txt'), 'utf8') === 'round1' && readFileSync(join(downloads, 'report (1).txt'), 'utf8') === 'round2';
    } catch {
      return false;
    }
  });
});

test('a permission the user blocks is remembered per profile and asked again after a reset', async () => {
  const ask = `${site.origin}/ask`;
  await call('browser_navigate', { label: A, url: ask });
  await waitEvent('browser-loaded:', A, ask);
  await sleep(500);
  assert.equal(await inTile(A, "document.getElementById('state').textContent"), 'waiting');
  pointAt(300, 300);
  xdotool('key', 'Return');  // Block has the focus
  await waitFor('the page told no', async () => (await inTile(A, "document.getElementById('state').textContent")) === 'denied');
  assert.deepEqual(await call('browser_list_permissions', { label: A }), [{ kind: 'geolocation', origin: site.origin, state: 'deny' }]);
  assert.equal(await inTile(A, 'document.title'), 'denied');

  const other = 'bw-0000000b-00000002';
  await openTile(other, ask, { profileMode: 'incognito', x: 600 });
  await sleep(500);
  assert.equal(await inTile(other, "document.getElementById('state').textContent"), 'waiting');
  await call('browser_destroy_webview', { label: other });

  await call('browser_set_permission', { label: A, kind: 'geolocation', origin: site.origin, state: 'default' });
  assert.deepEqual(await call('browser_list_permissions', { label: A }), []);
  await call('browser_reload', { label: A });
  await sleep(1000);
  assert.equal(await inTile(A, "document.getElementById('state').textContent"), 'waiting');
  xdotool('key', 'Escape');
  await waitFor('blocked again', async () => (await inTile(A, "document.getElementById('state').textContent")) === 'denied');
});
