// What the canvas journeys (and benchmarks) share: a start on the home page, canvases created, opened and
// closed, the stored content and the page's points. A canvas that does not come fails with what the page
// shows: which of the canvas's opening steps ran, whether frames still come, and what covers the page, so
// that a failure seen only elsewhere can be read from its log.
import { Session, waitFor } from './driver.mjs';

const SHOWN =
  'return !!document.querySelector(".canvas-overlay.ready") && !document.querySelector(".editor-overlay");';

export const canvasShown = (session) => session.execute(SHOWN);

// The open canvas's first view has painted, every element has been styled since, and the work waiting for
// that (a mind map's layout) has run.
const PAINTED = `const names = performance.getEntriesByType('mark').map((m) => m.name);
  return names.lastIndexOf('elvora:canvas-styled') > names.lastIndexOf('elvora:canvas-mount');`;
export const firstViewPainted = (session) => waitFor('the first view painted', () => session.execute(PAINTED));

// The page's state when a canvas did not come: answered within a second even when no frame comes.
const STATE = `const done = arguments[arguments.length - 1];
  const marks = performance.getEntriesByType('mark').filter((m) => m.name.startsWith('elvora:canvas-'))
    .map((m) => m.name.slice('elvora:canvas-'.length) + '@' + Math.round(m.startTime));
  const state = {
    overlay: document.querySelector('.canvas-overlay')?.className ?? null,
    editorOverlay: !!document.querySelector('.editor-overlay'),
    dialog: document.querySelector('#confirm-dialog-title')?.textContent ?? null,
    visibility: document.visibilityState,
    focus: document.hasFocus(),
    marks: marks.slice(-12),
    now: Math.round(performance.now()),
    // Whether the editor's module and its styles came: a stylesheet link without a sheet never loaded.
    canvasFiles: performance.getEntriesByType('resource').filter((r) => /Canvas/.test(r.name))
      .map((r) => r.name.split('/').pop() + '@' + Math.round(r.startTime) + '+' + Math.round(r.duration)),
    unloadedStyles: [...document.querySelectorAll('link[rel=stylesheet]')].filter((l) => !l.sheet).map((l) => l.href.split('/').pop()),
    errors: (window.__journeyErrors ?? []).slice(-5),
  };
  const timer = setTimeout(() => done({ ...state, frame: false }), 1000);
  requestAnimationFrame(() => { clearTimeout(timer); done({ ...state, frame: true }); });`;

export async function canvasState(session) {
  try {
    return JSON.stringify(await session.executeAsync(STATE));
  } catch (error) {
    return `unreadable: ${error.message}`;
  }
}

export async function waitForCanvas(session, what = 'the canvas on screen', options = {}) {
  try {
    return await waitFor(what, () => canvasShown(session), options);
  } catch (error) {
    error.message += `; the page: ${await canvasState(session)}`;
    throw error;
  }
}

// The page's errors from here on, for the report of a canvas that did not come.
const ERRORS = `if (!window.__journeyErrors) {
    const errors = (window.__journeyErrors = []);
    const text = (value) => (value instanceof Error ? value.message : String(value)).slice(0, 200);
    addEventListener('error', (event) => errors.push('error: ' + text(event.error ?? event.message)));
    addEventListener('unhandledrejection', (event) => errors.push('rejection: ' + text(event.reason)));
    const original = console.error;
    console.error = (...parts) => { errors.push('console: ' + parts.map(text).join(' ')); original.apply(console, parts); };
  }`;

// A started program on its home page, with its main window maximised (where X input lands as aimed).
export async function startAtHome(options = {}) {
  const session = await Session.start(options);
  try {
    await session.switchToLabel('main');
    await waitFor('the home page', () => session.execute('return !!document.querySelector(".dashboard");'));
    await session.waitForMaximizedMain();
    await session.execute(ERRORS);
  } catch (error) {
    await session.stop();
    throw error;
  }
  return session;
}

export const ideaCard = (id) => `.idea-card-shell[data-idea-id="${id}"]`;
export const byId = (id) => `.canvas-surface > [data-structure-id="${id}"]`;

export async function storedContent(session, id) {
  const ideas = (await session.invoke('get_all_ideas')).value;
  return JSON.parse(ideas.find((idea) => idea.id === id).content);
}

const click = async (session, css) => session.click(await session.waitForElement(css));
const overlayGone = (session) => session.execute('return !document.querySelector(".canvas-overlay");');

export async function closeCanvas(session) {
  await click(session, '.space-header .close-btn');
  await waitFor('the canvas closed', () => overlayGone(session));
}

// A test that failed with its canvas open leaves it over the home page: it is closed so the next starts there.
export async function closeLeftover(session) {
  if (await overlayGone(session)) return;
  await session.execute('document.querySelector(".space-header .close-btn")?.click();');
  // Edits it left unsaved are discarded when the close asks about them.
  await waitFor('the leftover canvas closed', async () =>
    (await overlayGone(session)) ||
    session.execute(`const title = document.querySelector('#confirm-dialog-title');
      if (title?.textContent === 'Discard unsaved changes?') title.closest('.card').querySelector('.confirm').click();
      return false;`),
  );
}

export async function openCard(session, id) {
  await click(session, ideaCard(id));
  await waitForCanvas(session, 'the canvas on screen');
}

// A new note of `text` (and drawing `strokes`) turned into a canvas through its editor; answers its id.
export async function createCanvas(session, text, strokes = []) {
  await closeLeftover(session);
  const created = await session.invoke('create_idea', { content: JSON.stringify({ text, strokes }), attachments: [], groupId: null });
  if (!created.ok) throw new Error(`create_idea: ${created.error}`);
  await click(session, ideaCard(created.value.id));
  await click(session, '.create-canvas-btn');
  await waitForCanvas(session, 'the new canvas on screen');
  return created.value.id;
}

export const saved = (session) =>
  waitFor('the canvas saved', () => session.execute('return !document.querySelector(".pulsing-dot");'));
export const undoLength = (session) =>
  session.execute('return Number(document.querySelector(".footer-undo-redo").dataset.undoLength);');
export const selectedId = (session) =>
  session.execute('return document.querySelector(".canvas-surface > .inserted-structure.selected")?.dataset.structureId ?? null;');

// The client point of a spot in an element (fractions of its box).
export async function clientPoint(session, css, fx = 0.5, fy = 0.5) {
  await session.waitForElement(css);
  return session.execute(
    'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.x + r.width * arguments[1], r.y + r.height * arguments[2]];',
    [css, fx, fy],
  );
}

// The client point of a document point.
export const documentToClient = (session, x, y) =>
  session.execute(`const s = document.querySelector('.canvas-surface'); const b = s.getBoundingClientRect();
      const zoom = Number(getComputedStyle(s).getPropertyValue('--canvas-zoom'));
      return [b.x + arguments[0] * zoom, b.y + arguments[1] * zoom];`, [x, y]);

// The helpers above bound to the journey's current session (a restart replaces it).
export function canvasPage(current) {
  const bound = (helper) => (...args) => helper(current(), ...args);
  return {
    js: (script, args = []) => current().execute(script, args),
    click: bound(click),
    shown: bound(canvasShown),
    waitForCanvas: bound(waitForCanvas),
    storedContent: bound(storedContent),
    closeCanvas: bound(closeCanvas),
    closeLeftover: bound(closeLeftover),
    openCard: bound(openCard),
    createCanvas: bound(createCanvas),
    saved: bound(saved),
    undoLength: bound(undoLength),
    selectedId: bound(selectedId),
    clientPoint: bound(clientPoint),
    documentToClient: bound(documentToClient),
  };
}
