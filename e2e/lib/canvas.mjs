// Waiting for a canvas to be on screen, shared by the canvas journeys. A canvas that does not come
// fails with what the page shows: which of the canvas's opening steps ran, whether frames still come,
// and what covers the page, so that a failure seen only elsewhere can be read from its log.
import { waitFor } from './driver.mjs';

const SHOWN =
  'return !!document.querySelector(".canvas-overlay.ready") && !document.querySelector(".editor-overlay");';

export const canvasShown = (session) => session.execute(SHOWN);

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
