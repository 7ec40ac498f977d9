// What the canvas benchmarks share: frame-time statistics, real X pointer input, and a stored canvas of
// catalogue elements, plus the anchor page that shows the same markup in one scaled layer.
import { execFileSync } from 'node:child_process';

import { sleep, visibleWindows, waitFor } from '../../e2e/lib/driver.mjs';

export const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
export const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * q))];
export const median = (values) => quantile(values, 0.5);
export const stats = (frames) => ({ p50: median(frames), p95: quantile(frames, 0.95) });
export const fmt = ({ p50, p95 }) => `p50 ${p50.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms`;
export const ratio = (ours, anchor) => (ours / Math.max(anchor, 0.001)).toFixed(2);

/** The screen position of the program's window, to turn client points into X pointer positions. */
export function windowOrigin() {
  const [id] = visibleWindows('Elvora');
  const geometry = xdotool('getwindowgeometry', '--shell', id);
  const value = (key) => Number(geometry.match(new RegExp(`${key}=(-?\\d+)`))[1]);
  return [value('X'), value('Y')];
}

/** Frame intervals (ms) recorded while `action` runs. */
export async function framesDuring(js, action) {
  await js(`window.__frames = []; window.__framing = true; let last = performance.now();
    const tick = (now) => { window.__frames.push(now - last); last = now; if (window.__framing) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);`);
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
  const markup = await js(`const kinds = [...document.querySelectorAll('.canvas-surface > .inserted-structure')];
    const out = [];
    for (let i = 0; i < arguments[0]; i++) {
      const e = kinds[i % kinds.length].cloneNode(true);
      e.dataset.structureId = crypto.randomUUID();
      e.style.left = (40000 + (i % 40) * 700) + 'px';
      e.style.top = (40000 + Math.floor(i / 40) * 450) + 'px';
      out.push(e.outerHTML);
    }
    return '<div class="initial-content" style="position: absolute; left: 42540px; top: 42540px;"><div class="editor-line">bench</div></div>' + out.join('');`, [count]);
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
 * page, at the canvas's opening zoom and centre. `handlers` is script run with `host`, `layer` and
 * `zoom` in scope, to add the bare handlers a benchmark compares with.
 */
export async function showAnchor(session, markup, handlers) {
  await session.execute(`const host = document.createElement('div');
    host.id = 'anchor'; host.style.cssText = 'position:fixed; inset:50px 6px 54px 6px; overflow:auto; z-index:1000; background:#111;';
    const content = document.createElement('div'); content.style.cssText = 'position:relative;';
    const layer = document.createElement('div');
    layer.style.cssText = 'position:absolute; left:0; top:0; width:85000px; height:85000px; transform-origin:0 0;';
    layer.innerHTML = arguments[0]; layer.querySelectorAll('.inserted-structure').forEach((e) => (e.style.position = 'absolute'));
    content.appendChild(layer); host.appendChild(content); document.body.appendChild(host);
    const zoom = 0.7;
    layer.style.transform = 'scale(' + zoom + ')'; content.style.width = content.style.height = 85000 * zoom + 'px';
    host.scrollLeft = 42925 * zoom - host.clientWidth / 2; host.scrollTop = 42925 * zoom - host.clientHeight / 2;
    ${handlers}`, [markup]);
}
