// Browser tiles driven from the main page: a tile paints at its rectangle and reports its navigations,
// find, shortcuts, downloads, permissions, pop-ups, profiles, upload and printing. WebDriver reaches only the
// main page; tiles are read through the tile commands, the site's log, files and X screen pixels.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Session, mainWindowGeometry, removeFolder, repoRoot, sleep, waitFor, xdotool } from '../lib/driver.mjs';
import { startBrowserSite } from '../../tests/peers/browser_site.mjs';

let session;
let site;
let downloads;
const A = 'bw-0000000a-00000001';

// The main window's page area on the X screen: points below are in its logical pixels.
let origin = [0, 0];
function findOrigin() {
  const geometry = mainWindowGeometry();
  origin = [geometry.x, geometry.y];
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

// The names under which a tile reports (each followed by the tile's label).
const tileEvents = ['browser-navigated:', 'browser-loaded:', 'browser-new-window-requested:', 'browser-nav-blocked:', 'browser-accelerator:'];

async function openTile(label, url, extra = {}) {
  await session.listen(...tileEvents.map((prefix) => prefix + label));
  await call('browser_create_webview', { label, url, x: 100, y: 150, width: 400, height: 300, allowLocal: true, ...extra });
  await waitEvent('browser-loaded:', label);
}

// One data folder for every start of this file, so that a restart keeps what the profiles stored.
const home = mkdtempSync(join(tmpdir(), 'elvora-browser-e2e-'));

async function startProgram() {
  session = await Session.start({ env: { XDG_DATA_HOME: home, XDG_CONFIG_HOME: join(home, 'config') } });
  await session.waitForMaximizedMain();
  findOrigin();
  await session.execute(`
    window.__browserEvents = [];
    document.addEventListener('elvora:event', (e) => {
      const message = JSON.parse(e.detail);
      if (message.event.startsWith('browser-')) window.__browserEvents.push({ event: message.event, payload: message.payload });
    });`);
}

before(async () => {
  site = await startBrowserSite();
  downloads = join(home, 'downloads');
  mkdirSync(downloads, { recursive: true });
  mkdirSync(join(home, 'config'), { recursive: true });
  writeFileSync(join(home, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  await startProgram();
});

after(async () => {
  await session?.stop();
  await site?.close();
  removeFolder(home);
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
  await waitFor('the shortcut reported', async () => {
    pointAt(300, 400);
    xdotool('click', '1');
    await sleep(200);
    xdotool('key', 'ctrl+t');
    await sleep(200);
    return (await events()).some((e) => e.event === `browser-accelerator:${A}` && e.payload === 'Ctrl+T');
  });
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

test('pop-ups: an unlocked tile reports them, a blocking lock refuses, an open lock navigates in place', async () => {
  // A window going while xdotool walks the tree fails its search: such a walk counts as none.
  const visibleWindowCount = () => {
    try {
      return xdotool('search', '--onlyvisible', '--name', '.').trim().split('\n').length;
    } catch {
      return -1;
    }
  };
  let windowsBefore = -1;
  await waitFor('the visible windows', async () => (windowsBefore = visibleWindowCount()) >= 0);
  const popup = `${site.origin}/popup?to=${encodeURIComponent(`${site.origin}/colour?c=0000ff`)}`;
  await call('browser_navigate', { label: A, url: popup });
  await waitEvent('browser-new-window-requested:', A, `${site.origin}/colour?c=0000ff`);

  const blocking = 'bw-0000000c-00000003';
  await openTile(blocking, popup, { siteLock: { platformId: 'custom-site' }, x: 600 });
  await waitEvent('browser-nav-blocked:', blocking, `${site.origin}/colour?c=0000ff`);
  const open = 'bw-0000000d-00000004';
  await openTile(open, popup, { siteLock: { platformId: 'custom-site', blockNewWindows: false }, x: 600 });
  await waitFor('the pop-up shown in place', async () => (await call('browser_get_url', { label: open })) === `${site.origin}/colour?c=0000ff`);
  assert.equal((await eventsOf(open)).filter((e) => e.event.startsWith('browser-new-window-requested:')).length, 0);
  for (const label of [blocking, open]) await call('browser_destroy_webview', { label });
  await waitFor('no window left by the pop-ups', async () => visibleWindowCount() === windowsBefore);
});

test('a locked tile refuses every way out of its lock before anything reaches the host, also one that never answers', async (t) => {
  // Each way goes to a host of its own outside the lock, on another loopback address: it counts
  // connections and never answers.
  const hosts = [];
  t.after(() => {
    for (const host of hosts) {
      for (const socket of host.sockets) socket.destroy();
      host.server.close();
    }
  });
  async function silentHost() {
    const host = { sockets: [], server: null };
    host.server = createServer((socket) => host.sockets.push(socket));
    await new Promise((ok) => host.server.listen(0, '127.0.0.2', ok));
    hosts.push(host);
    return { ...host, origin: `http://127.0.0.2:${host.server.address().port}` };
  }
  const label = 'bw-00000013-0000000a';
  await openTile(label, `${site.origin}/links`, { siteLock: { platformId: 'custom-site', blockNewWindows: false }, x: 600 });
  const ways = {
    'a link': (off) => [`${off}/link`, `const a = document.createElement('a'); a.href = '${off}/link'; document.body.append(a); a.click();`],
    'a script': (off) => [`${off}/script`, `location.href = '${off}/script';`],
    'a form': (off) => [`${off}/form?q=1`, `const f = document.createElement('form'); f.action = '${off}/form';
      f.innerHTML = '<input name="q" value="1">'; document.body.append(f); f.submit();`],
    'a redirect': (off) => [`${off}/redirected`, `location.href = '/redirect?to=' + encodeURIComponent('${off}/redirected');`],
    'a new window': (off) => [`${off}/opened`, `window.open('${off}/opened', '_blank');`],
  };
  const seen = {};
  for (const [way, make] of Object.entries(ways)) {
    const off = await silentHost();
    const [url, js] = make(off.origin);
    // From a fresh page of the lock each time.
    const start = `${site.origin}/links?way=${encodeURIComponent(way)}`;
    await call('browser_navigate', { label, url: start });
    await waitEvent('browser-loaded:', label, start);
    await call('browser_eval', { label, js });
    await waitEvent('browser-nav-blocked:', label, url).catch((error) => assert.fail(`${way}: ${error.message}`));
    // A page of the lock loaded after it: whatever the refused way sent has arrived by now.
    const after = `${site.origin}/colour?c=00ff00&after=${encodeURIComponent(way)}`;
    await call('browser_navigate', { label, url: after });
    await waitEvent('browser-loaded:', label, after);
    seen[way] = { connections: off.sockets.length, reports: (await eventsOf(label)).filter((e) => e.event.startsWith('browser-nav-blocked:') && e.payload === url).length };
  }
  assert.deepEqual(seen, Object.fromEntries(Object.keys(ways).map((way) => [way, { connections: 0, reports: 1 }])));
  // No refusal left the tile on an empty page in place of the page of the lock.
  assert.deepEqual((await eventsOf(label)).filter((e) => e.event.startsWith('browser-loaded:') && e.payload === 'about:blank'), []);
  await call('browser_destroy_webview', { label });
});

test('shared tiles share cookies, isolated and private ones do not, and an isolated profile keeps its own', async () => {
  const shared2 = 'bw-0000000e-00000005';
  const isolated = 'bw-0000000f-00000006';
  const privateTile = 'bw-00000010-00000007';
  await call('browser_navigate', { label: A, url: `${site.origin}/cookie/set?v=shared` });
  await waitEvent('browser-loaded:', A, `${site.origin}/cookie/set?v=shared`);
  const cookieOf = async (label) => {
    await waitFor(`the cookie page in ${label}`, async () => String(await inTile(label, 'document.title')).startsWith('cookie:'));
    return inTile(label, 'document.title');
  };
  await openTile(shared2, `${site.origin}/cookie/get`, { x: 600 });
  assert.equal(await cookieOf(shared2), 'cookie:tile=shared');
  await openTile(isolated, `${site.origin}/cookie/get`, { x: 600, profileMode: 'isolated', profileId: 'kept-profile' });
  assert.equal(await cookieOf(isolated), 'cookie:');
  await openTile(privateTile, `${site.origin}/cookie/get`, { x: 600, profileMode: 'incognito' });
  assert.equal(await cookieOf(privateTile), 'cookie:');

  // The isolated profile's cookie outlives its web context: a later tile of the same profile still has it.
  await call('browser_navigate', { label: isolated, url: `${site.origin}/cookie/set?v=isolated` });
  await waitEvent('browser-loaded:', isolated, `${site.origin}/cookie/set?v=isolated`);
  await call('browser_destroy_webview', { label: isolated });
  await openTile(isolated, `${site.origin}/cookie/get`, { x: 600, profileMode: 'isolated', profileId: 'kept-profile' });
  assert.equal(await cookieOf(isolated), 'cookie:tile=isolated');
  assert.match(await refused('browser_delete_profile_dir', { profileId: 'kept-profile' }), /still uses it/);

  // Clearing the shared profile leaves the program's own stored settings alone.
  await session.execute("localStorage.setItem('elvora-e2e-marker', 'kept');");
  await call('browser_clear_data', { label: shared2 });
  await call('browser_navigate', { label: shared2, url: `${site.origin}/cookie/get?after=clear` });
  await waitEvent('browser-loaded:', shared2, `${site.origin}/cookie/get?after=clear`);
  assert.equal(await cookieOf(shared2), 'cookie:');
  assert.equal(await session.execute("return localStorage.getItem('elvora-e2e-marker');"), 'kept');
  for (const label of [shared2, isolated, privateTile]) await call('browser_destroy_webview', { label });
  assert.equal(await call('browser_delete_profile_dir', { profileId: 'kept-profile' }), null);
});

test('without allow-local a tile reaches no local address, nor the app', async () => {
  const plain = 'bw-00000011-00000008';
  assert.equal(await refused('browser_create_webview', { label: plain, url: `${site.origin}/colour`, x: 0, y: 0, width: 10, height: 10 }),
    'Browser navigation to local or private network addresses is blocked.');
  assert.equal(await refused('browser_navigate', { label: A, url: 'elvora://localhost/' }), 'Browser navigation is limited to http and https URLs.');
  // The page itself cannot reach the bridge or the app's schemes.
  const reach = await inTile(A, `JSON.stringify([typeof window.webkit, typeof window.__elvoraReply])`);
  assert.equal(reach, '["undefined","undefined"]');
  await call('browser_eval', { label: A, js: "fetch('asset://localhost/x').then(() => document.title = 'reached', () => document.title = 'refused');" });
  await waitFor('the asset fetch refused', async () => (await inTile(A, 'document.title')) === 'refused');
});

test('an upload answered in the file dialog fills the input; a tile prints to a Letter PDF and opens the print dialog', async () => {
  const upload = `${site.origin}/upload`;
  await call('browser_navigate', { label: A, url: upload });
  await waitEvent('browser-loaded:', A, upload);
  const file = join(home, 'notes.txt');
  writeFileSync(file, 'twelve bytes');
  const chosen = session.invoke('browser_select_and_upload_file', { label: A, selector: '#f', multiple: false });
  const dialog = await waitFor('the file dialog', () => {
    try {
      return xdotool('search', '--onlyvisible', '--name', 'Choose file to upload').trim().split('\n')[0];
    } catch {
      return null;
    }
  });
  let answer;
  chosen.then((reply) => (answer = reply));
  xdotool('windowfocus', '--sync', dialog);
  xdotool('key', '--window', dialog, 'ctrl+l');
  await sleep(300);
  xdotool('type', '--delay', '20', file);
  // The location entry's completion may take the first Return: press it until the dialog has answered.
  await waitFor('the file dialog answered', async () => {
    if (answer) return true;
    try {
      xdotool('windowfocus', '--sync', dialog);
      xdotool('key', 'Return');
    } catch {}  // gone meanwhile
    await sleep(500);
    return answer !== undefined;
  });
  assert.deepEqual(answer.value, { cancelled: false, files: 1 });
  await waitFor('the file in the input', async () => (await inTile(A, "document.getElementById('names').textContent")) === 'notes.txt:12');

  const pdf = join(home, 'page.pdf');
  await call('browser_print_to_pdf', { label: A, destinationPath: pdf });
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  assert.match(info, /Page size:\s+612 x 792 pts \(letter\)/);

  await call('browser_print', { label: A });
  const printDialog = await waitFor('the print dialog', () => {
    try {
      return xdotool('search', '--onlyvisible', '--name', '^Print$').trim().split('\n')[0];
    } catch {
      return null;
    }
  });
  // The main page still answers while the dialog is open: it is not modal.
  assert.equal((await session.invoke('ping')).value, 'pong');
  try {
    xdotool('windowfocus', '--sync', printDialog);
    xdotool('key', 'Escape');
  } catch {}  // the dialog is GTK's own; leaving it open ends with the program
});

test('an isolated profile keeps its cookie across a restart of the program', async () => {
  const label = 'bw-00000012-00000009';
  const profile = { x: 600, profileMode: 'isolated', profileId: 'restart-profile' };
  await openTile(label, `${site.origin}/cookie/set?v=restarted`, profile);
  await session.stop();
  await startProgram();
  await openTile(label, `${site.origin}/cookie/get`, profile);
  await waitFor('the cookie page', async () => String(await inTile(label, 'document.title')).startsWith('cookie:'));
  assert.equal(await inTile(label, 'document.title'), 'cookie:tile=restarted');
});
