// Mind map: a centre with branches around it on an ellipse, further central ideas on a circle; branches and
// central ideas are dragged by their handles, the whole map by the centre's.
import type { CanvasContext } from '../../kindHooks';
import { PENCIL_ICON } from './icons';
import { accent, bindOnce, buttonControl, change, drag, editNew, make, makeButton, onClickPart, onPressPart, removeButton, rootIn, storedNumber, storedSize, type KindModule } from './common';

export interface Half {
  w: number;
  h: number;
}

/** An angle written as CSS ("-90deg", "1.2rad", "0.25turn", or a bare number of degrees) in radians. */
export function cssAngle(value: string): number | null {
  const match = /^\s*(-?[\d.]+(?:e-?\d+)?)\s*(deg|rad|turn|grad)?\s*$/i.exec(value);
  if (!match) return null;
  const n = Number(match[1]);
  if (!Number.isFinite(n)) return null;
  const unit = (match[2] ?? 'deg').toLowerCase();
  return unit === 'rad' ? n : unit === 'turn' ? n * 2 * Math.PI : unit === 'grad' ? (n * Math.PI) / 200 : (n * Math.PI) / 180;
}

/** The offset an older angle and radius pair stands for, rounded; null when either is broken. */
export function legacyOffset(angle: string, radius: string): { x: number; y: number } | null {
  const a = cssAngle(angle);
  const r = storedNumber(radius, Number.NaN);
  if (a === null || !Number.isFinite(r)) return null;
  return { x: Math.round(Math.cos(a) * r) || 0, y: Math.round(Math.sin(a) * r) || 0 };
}

/** Converts the older --angle/--radius of each wrapper into offsets; true when any was converted. */
export function convertLegacyPositions(root: HTMLElement): boolean {
  let converted = false;
  for (const wrapper of root.querySelectorAll<HTMLElement>('.mind-branch-wrapper, .mind-central-wrapper')) {
    const angle = wrapper.style.getPropertyValue('--angle');
    const radius = wrapper.style.getPropertyValue('--radius');
    if (!angle && !radius) continue;
    const offset = legacyOffset(angle, radius) ?? { x: 0, y: 0 };
    wrapper.style.removeProperty('--angle');
    wrapper.style.removeProperty('--radius');
    setOffset(wrapper, offset.x, offset.y);
    converted = true;
  }
  return converted;
}

export interface BranchLayout {
  rx: number;
  ry: number;
  width: number;
  height: number;
  positions: { x: number; y: number }[];
}

const half = (value: number, fallback: number) => (Number.isFinite(value) && value > 0 ? value / 2 : fallback);

/** Branch radii and places, and the map's size, for n branches and p central ideas. */
export function branchLayout(n: number, p: number, centre: Half, branch: Half, central: Half): BranchLayout {
  const s = centre.w;
  const c = centre.h;
  const l = Math.max(48, branch.w);
  const u = Math.max(22, branch.h);
  const d = Math.max(38, central.w);
  const f = Math.max(20, central.h);
  let g = 0;
  let k = 0;
  if (p > 0) {
    const m = Math.max(66, 50 + 14 * p, s + d + 30);
    const h = Math.max(58, 42 + 10 * p, c + f + 24);
    g = m + l + 42;
    k = h + u + 28;
  }
  const rx = Math.max(118, s + l + 40, g, 90 + 16 * n);
  const ry = Math.max(82, c + u + 24, k, Math.round(0.72 * rx));
  const positions = Array.from({ length: n }, (_, i) => {
    const angle = (((360 / n) * i - 90) * Math.PI) / 180;
    return { x: Math.round(Math.cos(angle) * rx), y: Math.round(Math.sin(angle) * ry) };
  });
  return {
    rx,
    ry,
    width: Math.max(390, Math.ceil(2 * rx + 2 * l + 88)),
    height: Math.max(320, Math.ceil(2 * ry + 2 * u + 84)),
    positions,
  };
}

/** Central ideas on a circle about the centre: their places and the square the map needs. */
export function centralLayout(q: number, centreHalfLarger: number, ideaHalfLarger: number) {
  const o = Math.max(32, ideaHalfLarger);
  const r = Math.max(60, 44 + 14 * q, centreHalfLarger + o + 28);
  const positions = Array.from({ length: q }, (_, i) => {
    const angle = (((360 / q) * i - 90) * Math.PI) / 180;
    return { x: Math.round(Math.cos(angle) * r), y: Math.round(Math.sin(angle) * r) };
  });
  return { r, side: Math.max(380, Math.ceil(2 * r + 2 * o + 96)), positions };
}

/** A point pushed out to at least 50 pixels from the centre, along its direction (else the previous one, else up). */
export function atLeastFifty(x: number, y: number, previous: { x: number; y: number } | null): { x: number; y: number } {
  const distance = Math.hypot(x, y);
  if (distance >= 50) return { x, y };
  const along = distance > 0 ? { x, y } : previous && Math.hypot(previous.x, previous.y) > 0 ? previous : { x: 0, y: -1 };
  const length = Math.hypot(along.x, along.y);
  return { x: (along.x / length) * 50, y: (along.y / length) * 50 };
}

function setOffset(wrapper: HTMLElement, x: number, y: number): void {
  const rx = Math.round(x) || 0;
  const ry = Math.round(y) || 0;
  wrapper.style.setProperty('--offset-x', `${rx}px`);
  wrapper.style.setProperty('--offset-y', `${ry}px`);
  // The line back to the centre.
  wrapper.style.setProperty('--line-length', `${Math.round(Math.hypot(rx, ry))}px`);
  wrapper.style.setProperty('--line-angle', `${Math.round((Math.atan2(-ry, -rx) * 180) / Math.PI)}deg`);
}

const offsetOf = (wrapper: HTMLElement) => ({
  x: storedNumber(wrapper.style.getPropertyValue('--offset-x'), 0),
  y: storedNumber(wrapper.style.getPropertyValue('--offset-y'), 0),
});

const largestHalf = (parts: HTMLElement[], axis: 'offsetWidth' | 'offsetHeight') =>
  parts.reduce((most, part) => Math.max(most, (part[axis] || 0) / 2), 0);

/** Lays the central ideas and branches out and sizes the map. */
export function layoutMindMap(element: HTMLElement): void {
  const root = rootIn(element, 'structure-mindmap');
  if (!root) return;
  const centre = root.querySelector<HTMLElement>('.mind-center');
  const branches = [...root.querySelectorAll<HTMLElement>('.mind-branch-wrapper')];
  const centrals = [...root.querySelectorAll<HTMLElement>('.mind-central-wrapper')];
  const centreW = centre?.offsetWidth || 0;
  const centreH = centre?.offsetHeight || 0;

  const ideaParts = centrals.map((w) => w.querySelector<HTMLElement>('.mind-central-idea') ?? w);
  const larger = ideaParts.reduce((most, part) => Math.max(most, Math.max(part.offsetWidth || 0, part.offsetHeight || 0) / 2), 0);
  const central = centralLayout(centrals.length, centreW > 0 ? Math.max(centreW, centreH) / 2 : 40, larger);
  centrals.forEach((wrapper, i) => {
    if (wrapper.dataset.manualPosition !== 'true') setOffset(wrapper, central.positions[i].x, central.positions[i].y);
  });

  const branchParts = branches.map((w) => w.querySelector<HTMLElement>('.mind-branch') ?? w);
  const layout = branchLayout(
    branches.length,
    centrals.length,
    { w: half(centreW, 52), h: half(centreH, 26) },
    { w: largestHalf(branchParts, 'offsetWidth'), h: largestHalf(branchParts, 'offsetHeight') },
    { w: largestHalf(ideaParts, 'offsetWidth'), h: largestHalf(ideaParts, 'offsetHeight') },
  );
  branches.forEach((wrapper, i) => {
    if (wrapper.dataset.manualPosition !== 'true') setOffset(wrapper, layout.positions[i].x, layout.positions[i].y);
    else {
      const at = offsetOf(wrapper);
      setOffset(wrapper, at.x, at.y);
    }
  });
  let width = layout.width;
  let height = layout.height;
  if (centrals.length) {
    width = Math.max(width, central.side);
    height = Math.max(height, central.side);
  }
  // The map grows and shrinks about its centre.
  const oldWidth = storedSize(element.style.width, width);
  const oldHeight = storedSize(element.style.height, height);
  if (element.style.left) element.style.left = `${Math.round(storedNumber(element.style.left, 0) - (width - oldWidth) / 2)}px`;
  if (element.style.top) element.style.top = `${Math.round(storedNumber(element.style.top, 0) - (height - oldHeight) / 2)}px`;
  element.style.width = `${width}px`;
  element.style.height = `${height}px`;
}

function newBranch(doc: Document, index: number): HTMLElement {
  const wrapper = make(doc, 'div', 'mind-branch-wrapper');
  wrapper.dataset.index = String(index);
  const controls = make(doc, 'div', 'mind-branch-controls');
  const edit = makeButton(doc, 'mind-edit', 'Edit');
  edit.innerHTML = PENCIL_ICON;
  const handle = make(doc, 'span', 'mind-drag-handle', '⋮⋮');
  handle.title = 'Drag to move';
  controls.append(edit, removeButton(doc, 'mind-remove'), handle);
  wrapper.append(make(doc, 'div', 'mind-branch', `Branch ${index + 1}`), controls);
  return wrapper;
}

function newCentral(doc: Document, index: number, color: string): HTMLElement {
  const wrapper = make(doc, 'div', 'mind-central-wrapper');
  wrapper.dataset.index = String(index);
  const idea = make(doc, 'div', 'mind-central-idea', 'Central Idea');
  idea.style.background = color;
  const controls = make(doc, 'div', 'mind-central-controls');
  const edit = makeButton(doc, 'mind-edit', 'Edit');
  edit.innerHTML = PENCIL_ICON;
  const handle = make(doc, 'span', 'mind-central-drag', '⋮⋮');
  handle.title = 'Drag to move';
  controls.append(edit, removeButton(doc, 'mind-central-remove'), handle);
  wrapper.append(idea, controls);
  return wrapper;
}

export function addBranch(element: HTMLElement): HTMLElement | null {
  const root = rootIn(element, 'structure-mindmap');
  if (!root) return null;
  let list = root.querySelector<HTMLElement>('.mind-branches');
  if (!list) {
    list = make(element.ownerDocument, 'div', 'mind-branches');
    root.appendChild(list);
  }
  const count = list.querySelectorAll('.mind-branch-wrapper').length;
  const wrapper = newBranch(element.ownerDocument, count);
  list.appendChild(wrapper);
  root.dataset.branchCount = String(count + 1);
  layoutMindMap(element);
  return wrapper.querySelector<HTMLElement>('.mind-branch');
}

export function addCentralIdea(element: HTMLElement): HTMLElement | null {
  const root = rootIn(element, 'structure-mindmap');
  if (!root) return null;
  const count = root.querySelectorAll('.mind-central-wrapper').length;
  const wrapper = newCentral(element.ownerDocument, count, accent(element));
  const list = root.querySelector('.mind-branches');
  if (list) list.before(wrapper);
  else root.appendChild(wrapper);
  layoutMindMap(element);
  return wrapper.querySelector<HTMLElement>('.mind-central-idea');
}

function grabbingCover(doc: Document): () => void {
  const cover = make(doc, 'div', 'mindmap-drag-cover');
  Object.assign(cover.style, { position: 'fixed', inset: '0', zIndex: '9999', cursor: 'grabbing', background: 'transparent' });
  doc.body.appendChild(cover);
  return () => cover.remove();
}

const scaleOf = (root: HTMLElement) => ({
  x: storedNumber(root.dataset.scaleX, 1) || 1,
  y: storedNumber(root.dataset.scaleY, 1) || 1,
});

function bind(element: HTMLElement, canvas: CanvasContext): void {
  const root = rootIn(element, 'structure-mindmap');
  if (root) {
    const converted = convertLegacyPositions(root);
    // Measuring while the canvas opens would lay the whole document out before its first view.
    const layout = () => element.isConnected && layoutMindMap(element);
    if (canvas.afterFirstPaint) canvas.afterFirstPaint(layout);
    else layout();
    if (converted) canvas.markChanged();
  }
  bindOnce(element, 'mindmap', () => {
    onClickPart(element, '.mind-edit', (button) => {
      const text = button.closest('.mind-branch-wrapper, .mind-center-wrapper, .mind-central-wrapper')?.querySelector<HTMLElement>('.mind-branch, .mind-center, .mind-central-idea');
      editNew(canvas, text ?? null);
    });
    onClickPart(element, '.mind-remove', (button) =>
      change(canvas, () => {
        button.closest('.mind-branch-wrapper')?.remove();
        const r = rootIn(element, 'structure-mindmap');
        if (r) r.dataset.branchCount = String(r.querySelectorAll('.mind-branch-wrapper').length);
        layoutMindMap(element);
      }),
    );
    onClickPart(element, '.mind-central-remove', (button) =>
      change(canvas, () => {
        button.closest('.mind-central-wrapper')?.remove();
        layoutMindMap(element);
      }),
    );
    onClickPart(element, '.mind-center-remove', () => change(canvas, () => element.remove()));
    onPressPart(element, '.mind-drag-handle', (handle, press) => {
      const wrapper = handle.closest<HTMLElement>('.mind-branch-wrapper');
      const r = rootIn(element, 'structure-mindmap');
      if (!wrapper || !r) return;
      const start = offsetOf(wrapper);
      const scale = scaleOf(r);
      const zoom = canvas.view().zoom || 1;
      const uncover = grabbingCover(element.ownerDocument);
      drag(
        canvas,
        press,
        (dx, dy) => {
          wrapper.dataset.manualPosition = 'true';
          setOffset(wrapper, start.x + dx / zoom / scale.x, start.y + dy / zoom / scale.y);
        },
        uncover,
      );
    });
    onPressPart(element, '.mind-center-drag', (_handle, press) => {
      const left = storedNumber(element.style.left, 0);
      const top = storedNumber(element.style.top, 0);
      const zoom = canvas.view().zoom || 1;
      const uncover = grabbingCover(element.ownerDocument);
      drag(
        canvas,
        press,
        (dx, dy) => {
          element.style.left = `${Math.round(left + dx / zoom)}px`;
          element.style.top = `${Math.round(top + dy / zoom)}px`;
        },
        uncover,
      );
    });
    onPressPart(element, '.mind-central-drag', (handle, press) => {
      const wrapper = handle.closest<HTMLElement>('.mind-central-wrapper');
      const r = rootIn(element, 'structure-mindmap');
      if (!wrapper || !r) return;
      const zoom = canvas.view().zoom || 1;
      let previous: { x: number; y: number } | null = offsetOf(wrapper);
      const uncover = grabbingCover(element.ownerDocument);
      drag(
        canvas,
        press,
        (_dx, _dy, event) => {
          const box = r.getBoundingClientRect();
          const at = atLeastFifty((event.clientX - (box.left + box.width / 2)) / zoom, (event.clientY - (box.top + box.height / 2)) / zoom, previous);
          previous = at;
          wrapper.dataset.manualPosition = 'true';
          setOffset(wrapper, at.x, at.y);
        },
        uncover,
      );
    });
  });
}

export const mindmap: KindModule = {
  types: ['mindmap'],
  panelKind: 'mindmap',
  bind,
  relayout: (element) => layoutMindMap(element),
  afterEdit: (_part, element) => layoutMindMap(element),
  panel: (element, canvas) => {
    const add = (label: string, run: (element: HTMLElement) => HTMLElement | null) =>
      buttonControl(label, () => {
        let part: HTMLElement | null = null;
        change(canvas, () => {
          part = run(element);
        });
        editNew(canvas, part);
      });
    return [add('Add Branch', addBranch), add('Add Central Idea', addCentralIdea)];
  },
};

