// What the canvas benchmarks share: frame-time statistics, real X pointer input, and a stored canvas of
// catalogue elements, plus the anchor page that shows the same markup in one scaled layer.
import { execFileSync } from 'node:child_process';

import { sleep, visibleWindows, waitFor } from '../../e2e/lib/driver.mjs';
import { pageScript } from '../support/page_script.mjs';

export { fmt, median, quantile, ratio, stats } from '../support/stats.mjs';
export const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
export const script = (name) => pageScript(import.meta.url, name);

/** The screen position of the program's window, to turn client points into X pointer positions. */
export function windowOrigin() {
  const [id] = visibleWindows('Elvora');
  const geometry = xdotool('getwindowgeometry', '--shell', id);
  const value = (key) => Number(geometry.match(new RegExp(`${key}=(-?\\d+)`))[1]);
  return [value('X'), value('Y')];
}

/** Frame intervals (ms) recorded while `action` runs. */
export async function framesDuring(js, action) {
  await js(script('frames_start.js'));
  await action();
  await sleep(200);
  return js('window.__framing = false; return window.__frames.slice(1);');
}

const KINDS = ['Flow Chart', 'Mind Map', 'Venn Diagram', 'Decision Tree', 'Hierarchy', 'Timeline', '2×2 Matrix', 'Kanban Board', 'Gantt Chart', 'Fishbone Diagram', 'Storyboard', 'Checklist'];

/**
 * Stores a canvas of `count` elements (every catalogue kind from the sidebar, repeated on a grid around
 * the document's centre) and reloads the home page. Answers the idea id, its card's selector and the
 * elements' markup (for the anchor page).
 */
export async function storeBenchCanvas(session, count) {
  const js = (script, args = []) => session.execute(script, args);
  const created = await session.invoke('create_idea', { content: JSON.stringify({ text: 'bench', isSpace: true }), attachments: [], groupId: null });
  const id = created.value.id;
  const card = `.idea-card-shell[data-idea-id="${id}"]`;
  await openCanvas(session, card);
  for (const title of KINDS) await session.click(await session.waitForElement(`.insert-tool[title="${title}"]`));
  const markup = await js(script('bench_markup.js'), [count]);
  await closeCanvas(session);
  const stored = await session.invoke('update_idea', { id, content: JSON.stringify({ text: markup, isSpace: true, strokes: [], connectedRegions: [{ id: 'r', blocks: ['50-50'] }] }) });
  if (!stored.ok) throw new Error(stored.error);
  await session.invoke('get_all_ideas');
  await js('localStorage.removeItem(arguments[0]);', [`elvora-viewport-${id}`]);
  await js('location.reload();');
  await waitFor('the home page', () => js('return !!document.querySelector(".dashboard");'));
  await session.waitForElement(card);
  return { id, card, markup };
}

export async function openCanvas(session, card) {
  await session.click(await session.waitForElement(card));
  await waitFor('the canvas', () => session.execute('return !!document.querySelector(".canvas-overlay.ready") && !document.querySelector(".editor-overlay");'));
}

export async function closeCanvas(session) {
  await session.click(await session.waitForElement('.space-header .close-btn'));
  await waitFor('closed', () => session.execute('return !document.querySelector(".canvas-overlay");'));
}

/**
 * The anchor: the markup in one scaled 85000-pixel layer inside a scrolling box (#anchor) over the
 * page, at the canvas's opening zoom and centre, with the bare handlers of the page script `handlers`;
 * `styled` applies the canvas's stylesheet for its elements. Answers the time from the insertion of the
 * markup to the second frame after it (ms): the plain page loaded and painted.
 */
export async function showAnchor(session, markup, handlers, { styled = false } = {}) {
  await session.execute('document.getElementById("anchor")?.remove();');
  const ms = await session.executeAsync(`const done = arguments[arguments.length - 1];
    const t0 = performance.now();
    (function () { ${script('anchor_page.js')} }).apply(null, arguments);
    requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0)));`, [markup, styled]);
  if (handlers) await session.execute(script(handlers));
  return ms;
}
