// What the canvas benchmarks share: frame-time statistics, real X pointer input, and a stored canvas of
// catalogue elements, plus the anchor page that shows the same markup in one scaled layer.
import { sleep, waitFor, windowInput, xdotool } from '../../e2e/lib/driver.mjs';
import { clientPoint, closeCanvas, ideaCard, waitForCanvas } from '../../e2e/lib/canvas.mjs';
import { pageScript } from '../support/page_script.mjs';

export { fmt, median, quantile, ratio, stats } from '../support/stats.mjs';
export { closeCanvas, xdotool };
export const script = (name) => pageScript(import.meta.url, name);

const pointer = windowInput();
/** The X screen point of a client point of the program's window. */
export const screenPoint = ([x, y]) => pointer.screen(x, y);

/**
 * A drag with the real pointer from a client point: `steps` moves of (dx, dy) 16 ms apart, not waiting
 * for each to land (as a hand moves), with pauses of `pressMs` before the press and `releaseMs` after.
 */
export async function pointerDrag(from, dx, dy, { steps = 60, pressMs = 0, releaseMs = 0 } = {}) {
  const [sx, sy] = screenPoint(from);
  xdotool('mousemove', '--sync', sx, sy);
  await sleep(pressMs);
  xdotool('mousedown', 1);
  for (let i = 1; i <= steps; i++) {
    xdotool('mousemove', sx + i * dx, sy + i * dy);
    await sleep(16);
  }
  xdotool('mouseup', 1);
  await sleep(releaseMs);
}

/** A drag of the spot (fractions of its box) of the element `css`; see `pointerDrag`. */
export async function dragFrom(session, css, [fx, fy], dx, dy) {
  await pointerDrag(await clientPoint(session, css, fx, fy), dx, dy);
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
  const card = ideaCard(id);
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

/** Opens the canvas of the home page's card `card` (a selector). */
export async function openCanvas(session, card) {
  await session.click(await session.waitForElement(card));
  await waitForCanvas(session, 'the canvas');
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
