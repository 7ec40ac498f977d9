// A small W3C WebDriver client for WebKitWebDriver, and a session that starts the real program in
// automation mode with its own data folder.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

/** Removes a journey's folder; the program or one of its web processes may still be finishing a write there
 * (on a loaded machine for some seconds after the program ended: the retries wait up to 11 s in all). */
export function removeFolder(path) {
  try {
    rmSync(path, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (error) {
    console.error(`${path} could not be removed; what is left there, and who holds it:\n${folderHolders(path)}`);
    throw error;
  }
}

// The entries left under a folder, and every process whose working folder or open files are there.
function folderHolders(path) {
  const lines = [];
  try {
    lines.push(execFileSync('find', [path], { encoding: 'utf8' }).trim());
  } catch {}
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    let fds = [];
    try {
      fds = readdirSync(`/proc/${pid}/fd`).map((fd) => `/proc/${pid}/fd/${fd}`);
    } catch {}
    for (const link of [`/proc/${pid}/cwd`, ...fds]) {
      try {
        const target = readlinkSync(link);
        if (target.startsWith(path)) {
          lines.push(`${pid} ${readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ').trim()} -> ${target}`);
        }
      } catch {}
    }
  }
  return lines.join('\n');
}

export const repoRoot = resolve(import.meta.dirname, '..', '..');
export const programPath = process.env.ELVORA_BINARY ?? join(repoRoot, 'build', 'release', 'src', 'main', 'elvora');

async function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
    server.on('error', fail);
  });
}

export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits are generous: a loaded two-core machine paints a WebKit page slowly, and a wait only costs its
// length when something is already wrong.
export const WAIT_MS = 45000;
// A WebDriver command that has not answered by then will not: the journey fails instead of hanging.
const COMMAND_MS = 90000;
const NEW_SESSION_MS = 120000;
const APP_BUS_NAME = 'com.elvora.elvora';

export async function waitFor(what, check, { timeoutMs = WAIT_MS, stepMs = 100 } = {}) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(stepMs);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

function busCall(method, name) {
  return execFileSync(
    'gdbus',
    ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', `org.freedesktop.DBus.${method}`, name],
    { encoding: 'utf8', timeout: 10000, stdio: ['ignore', 'pipe', 'ignore'] },
  );
}

// The process id of the program instance that owns the application's name on the session bus, if any.
function instanceOwner() {
  try {
    if (!busCall('NameHasOwner', APP_BUS_NAME).includes('true')) return null;
    const pid = Number(busCall('GetConnectionUnixProcessID', APP_BUS_NAME).match(/uint32 (\d+)/)?.[1]);
    return pid > 0 ? pid : null;
  } catch {
    return null;
  }
}

// Whether `pid` still runs the program (and is not a reaped id taken by another process).
function runsProgram(pid) {
  try {
    // A program file replaced while it runs (the updater's journey) reads as "… (deleted)".
    const exe = readlinkSync(`/proc/${pid}/exe`).replace(/ \(deleted\)$/, '');
    return exe === programPath && !/\) Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

// The program instances among the children of `pid` (WebKitWebDriver starts the browser itself).
function programChildren(pid) {
  const found = [];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      for (const child of readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean)) {
        if (runsProgram(Number(child))) found.push(Number(child));
      }
    }
  } catch {}
  return found;
}

function signal(pid, name) {
  try {
    process.kill(pid, name);
  } catch {}
}

// Ends the program `pid`: it gets `graceMs` to end by itself, then TERM, then KILL.
async function endProgram(pid, graceMs) {
  const ended = () => !runsProgram(pid);
  for (const [name, ms] of [[null, graceMs], ['SIGTERM', 10000], ['SIGKILL', 10000]]) {
    if (name) signal(pid, name);
    try {
      await waitFor(`program ${pid} to end`, ended, { timeoutMs: ms, stepMs: 50 });
      return;
    } catch {}
  }
}

// A program left over from an earlier journey of this bus would take the new start's window over its
// application name, and the new session would never see a browser: end it first, found by the bus.
async function ensureNoInstance() {
  const owner = instanceOwner();
  if (owner && runsProgram(owner)) await endProgram(owner, 10000);
}

// Programs this test file started, for the case that it ends before their sessions stop.
const livePrograms = new Set();
const liveDrivers = new Set();
process.once('exit', () => {
  for (const driver of liveDrivers) driver.kill('SIGKILL');
  for (const pid of livePrograms) if (runsProgram(pid)) signal(pid, 'SIGKILL');
});

export class Session {
  // `stdout`: where the driver's and the program's standard output go instead of the session's log (a
  // stream with a descriptor, as `spawn` takes it).
  static async start({ args = [], env = {}, stdout = 'pipe' } = {}) {
    await ensureNoInstance();
    const dataHome = mkdtempSync(join(tmpdir(), 'elvora-e2e-'));
    const port = await freePort();
    const driverEnv = {
      ...process.env,
      XDG_DATA_HOME: dataHome,
      XDG_CONFIG_HOME: join(dataHome, 'config'),
      SECRET_BACKEND: 'file',
      SECRET_FILE_TEST_PATH: join(dataHome, 'keyring'),
      SECRET_FILE_TEST_PASSWORD: 'e2e',
      NO_AT_BRIDGE: '1',
      ...env,
    };
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: driverEnv, stdio: ['ignore', stdout, 'pipe'] });
    // A journey that fails before its stop must not keep the test file's process alive.
    liveDrivers.add(driver);
    driver.once('exit', () => liveDrivers.delete(driver));
    driver.unref();
    driver.stdout?.unref?.();
    driver.stderr.unref?.();
    const log = [];
    driver.stdout?.on('data', (d) => log.push(String(d)));
    driver.stderr.on('data', (d) => log.push(String(d)));
    const base = `http://127.0.0.1:${port}`;
    await waitFor('WebKitWebDriver', async () => (await fetch(`${base}/status`)).ok, { timeoutMs: 10000 });
    const session = new Session(base, driver, dataHome, log, driverEnv);
    try {
      const created = await session.request(
        'POST',
        '/session',
        {
          capabilities: {
            alwaysMatch: { 'webkitgtk:browserOptions': { binary: programPath, args: ['--automation', ...args] } },
          },
        },
        { timeoutMs: NEW_SESSION_MS },
      );
      session.id = created.sessionId;
      session.trackPrograms();
    } catch (error) {
      await session.stop();
      throw new Error(`${error.message}\nWebKitWebDriver said:\n${log.join('').slice(-4000)}`);
    }
    return session;
  }

  constructor(base, driver, dataHome, log, env) {
    Object.assign(this, { base, driver, dataHome, log, env, programs: new Set() });
  }

  // Records the program instances that this session's driver started, so that they, and only they,
  // are ended with the session.
  trackPrograms() {
    for (const pid of programChildren(this.driver.pid)) {
      this.programs.add(pid);
      livePrograms.add(pid);
    }
  }

  async request(method, path, body, { timeoutMs = COMMAND_MS } = {}) {
    const url = path.startsWith('/session/') || path === '/session' ? `${this.base}${path}` : `${this.base}/session/${this.id}${path}`;
    const response = await fetch(url, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    }).catch((error) => {
      throw new Error(`${method} ${path}: ${error.name === 'TimeoutError' ? `no answer in ${timeoutMs} ms` : error.message}`);
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value ?? json)}`);
    return json.value;
  }

  execute(script, args = []) {
    return this.request('POST', '/execute/sync', { script, args });
  }

  executeAsync(script, args = []) {
    return this.request('POST', '/execute/async', { script, args });
  }

  // Calls a command or operation through the page's bridge, as the front end does; answers {ok, value|error}.
  async invoke(cmd, args = {}) {
    // The reply travels as its JSON text: WebDriver's own serialisation does not keep key order.
    const text = await this.executeAsync(
      `const [cmd, args, done] = arguments;
       const id = Math.floor(Math.random() * 1e9);
       const onReply = (e) => {
         const reply = JSON.parse(e.detail);
         if (reply.id !== id) return;
         document.removeEventListener('elvora:rep', onReply);
         done(e.detail);
       };
       document.addEventListener('elvora:rep', onReply);
       document.dispatchEvent(new CustomEvent('elvora:req', { detail: JSON.stringify({ id, cmd, args }) }));`,
      [cmd, args],
    );
    return JSON.parse(text);
  }

  // Registers the current window's document as a listener of each event name, as the front end's
  // listen() does: events reach only the windows whose document listens for them.
  async listen(...events) {
    for (const event of events) {
      const listened = await this.invoke('plugin:event|listen', { event });
      if (!listened.ok) throw new Error(`listen ${event}: ${listened.error}`);
    }
  }

  windowHandles() {
    return this.request('GET', '/window/handles');
  }

  switchTo(handle) {
    return this.request('POST', '/window', { handle });
  }

  // Switches to the window whose page has this label.
  async switchToLabel(label) {
    return waitFor(`window ${label}`, async () => {
      for (const handle of await this.windowHandles()) {
        await this.switchTo(handle);
        const current = await this.execute('return document.documentElement.dataset.elvoraLabel ?? null;');
        if (current === label) return handle;
      }
      return null;
    });
  }

  // Element references of the current window's elements that match.
  async elementIds(using, value) {
    const found = await this.request('POST', '/elements', { using, value });
    return found.map((element) => element[ELEMENT]);
  }

  // The first element that matches, waited for.
  waitForElement(value, { using = 'css selector', timeoutMs = WAIT_MS } = {}) {
    return waitFor(`element ${value}`, async () => (await this.elementIds(using, value))[0] ?? null, { timeoutMs });
  }

  // Clicks an element once it is enabled: a button that the page enables on input may lag the typing
  // that enables it.
  async click(id) {
    await waitFor('an enabled element', async () => this.request('GET', `/element/${id}/enabled`));
    try {
      return await this.request('POST', `/element/${id}/click`, {});
    } catch (error) {
      if (!String(error.message).includes('element click intercepted')) throw error;
      throw new Error(`${error.message}\n${await this.interceptor(id).catch((e) => `(what took it is unknown: ${e.message})`)}`);
    }
  }

  // What lies over an element's centre: its tag, classes and the start of its markup.
  interceptor(id) {
    return this.execute(
      `const r = arguments[0].getBoundingClientRect();
       const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
       return 'at its centre: ' + (top ? top.outerHTML.slice(0, 300) : 'nothing');`,
      [{ [ELEMENT]: id }],
    );
  }

  // Clicks the first element that matches `css` and whose text is `text`, waited for.
  async clickText(css, text) {
    const id = await waitFor(`"${text}"`, async () => {
      for (const element of await this.elementIds('css selector', css))
        if ((await this.request('GET', `/element/${element}/text`)).trim() === text) return element;
      return null;
    });
    await this.click(id);
  }

  // Types into an element and waits until its value holds the text.
  async type(id, text) {
    await this.request('POST', `/element/${id}/value`, { text });
    await waitFor(`the typed text "${text}"`, async () =>
      String(await this.request('GET', `/element/${id}/property/value`)).endsWith(text),
    );
  }

  // The main window is shown and maximised once its page has painted. Input from the X server (xdotool)
  // reaches the page only once the window is on screen, and lands where it aims once it is maximised.
  // Whether a program instance this session started still runs.
  running() {
    return [...this.programs].some(runsProgram);
  }

  async waitForMaximizedMain() {
    await this.switchToLabel('main');
    await waitFor('a visible main window', () => visibleWindows('Elvora').length > 0);
    await waitFor('a maximised main window', async () => (await this.invoke('plugin:window|is_maximized')).value === true);
  }

  async stop() {
    this.trackPrograms();
    if (this.id) {
      try {
        await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE', signal: AbortSignal.timeout(30000) });
      } catch {}
    }
    const exited = new Promise((ok) => (this.driver.exitCode !== null ? ok() : this.driver.once('exit', ok)));
    this.driver.kill('SIGTERM');
    await Promise.race([exited, sleep(5000)]);
    if (this.driver.exitCode === null) this.driver.kill('SIGKILL');
    // Closing the session ends the program; one that does not end in time is ended by its id.
    for (const pid of this.programs) {
      await endProgram(pid, 10000);
      livePrograms.delete(pid);
    }
    await ensureNoInstance().catch(() => {});
    removeFolder(this.dataHome);
  }
}

// xdotool with its arguments (numbers given as text), answering its output trimmed.
export const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();

// A window's place and size on the X screen: {id, x, y, width, height}.
export function windowGeometry(id) {
  const shell = xdotool('getwindowgeometry', '--shell', id);
  const value = (key) => Number(shell.match(new RegExp(`^${key}=(-?\\d+)$`, 'm'))[1]);
  return { id, x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
}

// The main window's geometry; it must be on screen.
export function mainWindowGeometry() {
  const [id] = visibleWindows('Elvora');
  if (!id) throw new Error('the main window is not on screen');
  return windowGeometry(id);
}

// Names of the visible top-level X windows whose title matches.
export function visibleWindows(title) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' })
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
}

// Real X input aimed at client points of the main window's page. The maximised window does not move: its
// place is looked up once, and again after `reset()` (a new start).
export function windowInput() {
  let geometry = null;
  const window = () => (geometry ??= mainWindowGeometry());
  const screen = (x, y) => [Math.round(window().x + x), Math.round(window().y + y)];

  // xdotool's --sync waits for the pointer to move, so a move to where it already is is left out.
  function moveTo([x, y]) {
    const [X, Y] = screen(x, y);
    const at = xdotool('getmouselocation', '--shell');
    if (at.includes(`X=${X}\n`) && at.includes(`Y=${Y}\n`)) return;
    xdotool('mousemove', '--sync', X, Y);
  }

  const key = (...keys) => xdotool('key', '--clearmodifiers', ...keys);
  const focusWindow = () => xdotool('windowfocus', '--sync', window().id);

  // A click (or `repeat` clicks 80 ms apart) at a client point.
  async function clickAt(point, button = 1, { repeat = 1 } = {}) {
    moveTo(point);
    if (repeat > 1) xdotool('click', '--repeat', repeat, '--delay', 80, button);
    else xdotool('click', button);
    await sleep(150);
  }

  // A press at a client point, moves to offsets (dx, dy) from it, and a release, with `keys` held.
  async function drag(from, moves, { button = 1, keys = [] } = {}) {
    moveTo(from);
    for (const held of keys) xdotool('keydown', held);
    xdotool('mousedown', button);
    for (const [dx, dy] of moves) {
      xdotool('mousemove', '--sync', ...screen(from[0] + dx, from[1] + dy));
      await sleep(20);
    }
    xdotool('mouseup', button);
    for (const held of keys) xdotool('keyup', held);
    await sleep(150);
  }

  return { window, reset: () => (geometry = null), screen, moveTo, key, focusWindow, clickAt, drag };
}

// The text of the focused field of the GTK dialog `id`: select-all makes the field the owner of the X
// primary selection, which is then read. Null when the dialog is gone or nothing answered in time.
export function dialogFieldText(id) {
  try {
    xdotool('windowfocus', '--sync', id);
    xdotool('key', '--clearmodifiers', 'ctrl+a');
    return execFileSync(
      '/usr/bin/python3',
      ['-c', `import gi
gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, Gtk
print(Gtk.Clipboard.get(Gdk.SELECTION_PRIMARY).wait_for_text() or '', end='')`],
      { encoding: 'utf8', timeout: 5000 },
    );
  } catch {
    return null;
  }
}

// A folder's path shows with or without the "/" that the field's completion adds.
const showsPath = (text, path) => text !== null && (text === path || text.replace(/\/+$/, '') === path.replace(/\/+$/, ''));

// Types `path` into the focused location field of the GTK dialog `id` (a file list opens the field at the
// first "/"), and waits until the field shows that path: under load, keys may reach the dialog before its
// field takes them, and its completion may change the text. Typed again while it does not.
export async function typeInDialogField(id, path, { delayMs = 20, attempts = 3 } = {}) {
  let shown = null;
  for (let attempt = 1; attempt <= attempts; attempt++) {
    xdotool('windowfocus', '--sync', id);
    xdotool('key', '--clearmodifiers', 'ctrl+a');
    xdotool('type', '--delay', delayMs, path);
    try {
      await waitFor(`the dialog's field to show ${path}`, () => showsPath((shown = dialogFieldText(id)), path), { timeoutMs: 8000, stepMs: 200 });
      return;
    } catch {}
  }
  throw new Error(`the dialog's field never showed ${path} (last: ${JSON.stringify(shown)})`);
}

// Accepts the GTK dialog `id` titled `title` with `keys` and waits until it closes. An accept spent on
// the field's completion list leaves the dialog open: it is sent again once the field is seen to still
// show `path` (typed again if not).
export async function acceptDialog(id, title, path, keys = ['Return'], { attempts = 5 } = {}) {
  const open = () => visibleWindows(title).includes(id);
  for (let attempt = 1; attempt <= attempts && open(); attempt++) {
    if (attempt > 1 && !showsPath(dialogFieldText(id), path)) {
      if (!open()) return;
      await typeInDialogField(id, path);
    }
    try {
      xdotool('windowfocus', '--sync', id);
      // Keys sent after the dialog closed would reach the window below it.
      if (!open()) return;
      xdotool('key', '--clearmodifiers', ...keys);
    } catch {
      continue;
    }
    try {
      await waitFor(`the "${title}" dialog to close`, () => !open(), { timeoutMs: 8000 });
      return;
    } catch {}
  }
  await waitFor(`the "${title}" dialog to close`, () => !open());
}

// Types a path into GTK's visible file dialog titled `title` and accepts it.
export async function answerFileDialog(path, { title = 'Save', delayMs = 20 } = {}) {
  const [id] = await waitFor(`the "${title}" dialog`, () => visibleWindows(title).length > 0 && visibleWindows(title));
  await typeInDialogField(id, path, { delayMs });
  await acceptDialog(id, title, path);
}
