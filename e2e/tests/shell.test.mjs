// The program starts, reveals its main window, routes commands through the per-window guard, takes a
// second start's canvas file and brings up the capture window from the shortcut and the tray.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import { Session, programPath, removeFolder, visibleWindows, waitFor, xdotool } from '../lib/driver.mjs';

const run = promisify(execFile);
let session;

before(async () => {
  session = await Session.start();
  await session.switchToLabel('main');
});

after(async () => {
  await session?.stop();
});

test('the main window is revealed once its page has painted', async () => {
  await waitFor('a visible main window', () => visibleWindows('Elvora').length > 0);
  const state = await session.execute('return document.visibilityState;');
  assert.equal(state, 'visible');
});

test('ping answers pong through the bridge', async () => {
  const reply = await session.invoke('ping');
  assert.equal(reply.ok, true);
  assert.equal(reply.value, 'pong');
});

test('an unknown command gets the not-found text', async () => {
  const reply = await session.invoke('Ping');
  assert.equal(reply.ok, false);
  assert.equal(reply.error, 'Command Ping not found');
});

test('a request past the size limit is refused under its id, and the bridge goes on', async () => {
  const reply = await session.executeAsync(
    `const done = arguments[0];
     const id = 4242;
     const onReply = (e) => {
       if (JSON.parse(e.detail).id !== id) return;
       document.removeEventListener('elvora:rep', onReply);
       done(e.detail);
     };
     document.addEventListener('elvora:rep', onReply);
     const data = 'A'.repeat(257 * 1024 * 1024);
     document.dispatchEvent(new CustomEvent('elvora:req', { detail: JSON.stringify({ id, cmd: 'ping', args: { data } }) }));`,
  );
  assert.deepEqual(JSON.parse(reply), {
    id: 4242,
    ok: false,
    error: 'Invalid bridge request: the request is larger than the limit of 256 MiB',
  });
  assert.equal((await session.invoke('ping')).value, 'pong');
});

test('the capture window may not call a command of the main window', async () => {
  await session.switchToLabel('capture');
  const refused = await session.invoke('update_idea', { id: 'x', content: '{}' });
  assert.deepEqual([refused.ok, refused.error], [false, "Command 'update_idea' is not allowed from 'capture' (allowed: main)."]);
  const refusedOp = await session.invoke('plugin:window|set_focus');
  assert.equal(refusedOp.ok, false);
  await session.switchToLabel('main');
});

test('a second start hands its canvas file to the running instance', async () => {
  await session.listen('open-vsq-file');
  await session.execute(`
    window.__vsqEvents = [];
    window.__vsqListening = true;
    document.addEventListener('elvora:event', (e) => {
      const message = JSON.parse(e.detail);
      if (message.event === 'open-vsq-file') window.__vsqEvents.push(message.payload);
    });`);
  const cwd = session.dataHome;
  const { stdout, stderr } = await run(programPath, ['plan.VSQ', 'other.vsq'], { cwd, env: session.env, timeout: 20000 });
  void stdout;
  void stderr;
  const got = await waitFor('open-vsq-file', () => session.execute('return window.__vsqEvents;').then((e) => (e.length ? e : null)));
  assert.deepEqual(got, [`${cwd}/plan.VSQ`]);
});

test('a second start hands over before it opens or creates any database', async () => {
  const { mkdtempSync, readdirSync } = await import('node:fs');
  const { tmpdir } = await import('node:os');
  // An empty data home of its own: had the second start opened a database, it would have made one here.
  const home = mkdtempSync(`${tmpdir()}/elvora-e2e-second-`);
  await session.listen('open-vsq-file');
  await session.execute(`
    window.__vsqEvents = [];
    if (!window.__vsqListening) {
      window.__vsqListening = true;
      document.addEventListener('elvora:event', (e) => {
        const message = JSON.parse(e.detail);
        if (message.event === 'open-vsq-file') window.__vsqEvents.push(message.payload);
      });
    }`);
  try {
    await run(programPath, ['/plans/next.vsq'], { env: { ...session.env, XDG_DATA_HOME: home }, timeout: 20000 });
    assert.deepEqual(readdirSync(home), []);
  } finally {
    removeFolder(home);
  }
  const got = await waitFor('open-vsq-file', () => session.execute('return window.__vsqEvents;').then((e) => (e.length ? e : null)));
  assert.deepEqual(got, ['/plans/next.vsq']);
});

test('the capture shortcut brings up the capture window', async () => {
  assert.equal(visibleWindows('Capture').length, 0);
  xdotool('key', 'ctrl+shift+i');
  await waitFor('a visible capture window', () => visibleWindows('Capture').length > 0);
  await session.switchToLabel('capture');
  await session.invoke('plugin:window|hide');
  await session.switchToLabel('main');
  await waitFor('a hidden capture window', () => visibleWindows('Capture').length === 0);
});

test("the tray's Capture entry brings up the capture window", async () => {
  assert.equal(visibleWindows('Capture').length, 0);
  await clickTrayEntry('Capture');
  await waitFor('a visible capture window', () => visibleWindows('Capture').length > 0);
});

// The tray menu is exported over D-Bus (dbusmenu) on the program's own session-bus connection.
async function clickTrayEntry(label) {
  const gdbus = (...args) => execFileSync('gdbus', ['call', '--session', '--dest', 'com.elvora.elvora', ...args], { encoding: 'utf8' });
  const tree = execFileSync('gdbus', ['introspect', '--session', '--dest', 'com.elvora.elvora', '--object-path', '/', '--recurse'], { encoding: 'utf8' });
  const menuPath = tree.split('\n').map((l) => l.match(/^\s*node (\/\S*\/Menu)\b/)).find(Boolean)?.[1];
  assert.ok(menuPath, 'the tray menu is exported');
  const layout = gdbus('--object-path', menuPath, '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '@as []');
  const id = [...layout.matchAll(/\((\d+), \{[^}]*'label': <'([^']*)'>/g)].find((m) => m[2] === label)?.[1];
  assert.ok(id, `the tray menu has ${label}`);
  gdbus('--object-path', menuPath, '--method', 'com.canonical.dbusmenu.Event', '--', id, 'clicked', '<0>', '0');
}

// Last: it ends the program. A journey's bus has no tray host, so nothing could bring a hidden window back.
test('with no tray host on the session bus, the main window\'s Close quits the program', async () => {
  await session.switchToLabel('main');
  await session.waitForElement('.home-header .close');
  session.trackPrograms();
  assert.ok(session.running(), 'the program runs');
  // The click ends the program, so it is made after the script that makes it has answered.
  await session.execute(`setTimeout(() => document.querySelector('.home-header .close').click(), 100);`);
  await waitFor('the program to end', () => !session.running());
});

test('a database that cannot be opened ends the start with 101', async () => {
  const { mkdtempSync, mkdirSync } = await import('node:fs');
  const { tmpdir } = await import('node:os');
  const home = mkdtempSync(`${tmpdir()}/elvora-e2e-db-`);
  mkdirSync(`${home}/elvora/ideas.db`, { recursive: true });  // a folder where the file should be
  // A bus of its own, so this start is not handed over to the running instance.
  const env = { ...session.env, XDG_DATA_HOME: home, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent' };
  const failure = await run(programPath, [], { env, timeout: 20000 })
    .then(() => null, (error) => error)
    .finally(() => removeFolder(home));
  assert.ok(failure, 'the start failed');
  assert.equal(failure.code, 101);
  assert.match(failure.stderr, /^Failed to initialize database/m);
});
