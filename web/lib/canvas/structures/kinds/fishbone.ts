// Fishbone diagram: causes on both sides of a spine with nested sub-causes, dragged along the spine,
// selected together with Shift, linked by lines.
import type { CanvasContext } from '../../kindHooks';
import { askConfirm } from './confirm';
import { bindOnce, buttonControl, change, clamp, drag, editNew, elementSize, make, makeButton, rootIn, storedNumber, type KindModule } from './common';

export type Side = 'top' | 'bottom';
const sideOf = (cause: HTMLElement): Side => (cause.dataset.position === 'bottom' ? 'bottom' : 'top');

/** The side a new cause takes: top when the new count is odd. */
export const newCauseSide = (countAfter: number): Side => (countAfter % 2 === 1 ? 'top' : 'bottom');

/** The width the diagram needs for its causes: it only grows (400 when unset). */
export function fishboneWidth(top: number, bottom: number, current: number): number {
  const wanted = Math.max(400, 150 + 100 * Math.max(top, bottom));
  return wanted > current ? wanted : current;
}

/** The height the diagram needs for the sub-cause nesting of both sides: it only grows (200 when unset). */
export function fishboneHeight(topDepth: number, bottomDepth: number, current: number): number {
  const wanted = Math.max(200, 200 + 50 * (topDepth + bottomDepth));
  return wanted > current ? wanted : current;
}

/** The --bone-left places of k causes on a side, given the usable width. */
export function spacedLefts(k: number, usable: number): number[] {
  const w = Math.max(0, Number.isFinite(usable) ? usable : 0);
  if (k <= 0) return [];
  if (k === 1) return [20 + w / 2];
  return Array.from({ length: k }, (_, i) => 20 + (i * w) / (k - 1));
}

/** The usable width: the bones area's width (the structure's less 80 when that is below 50) less 50. */
export function usableWidth(bonesWidth: number, structureWidth: number): number {
  const base = bonesWidth >= 50 ? bonesWidth : structureWidth - 80;
  return base - 30 - 20;
}

/** A dragged cause's place: clamped to 20..(width - 30). */
export const dragLeft = (left: number, width: number) => clamp(left, 20, width - 30);

const causesOf = (root: HTMLElement) => [...root.querySelectorAll<HTMLElement>('.fishbone-bones > .bone-wrapper')];

function nesting(list: Element | null): number {
  if (!list) return 0;
  const children = [...list.children].filter((c) => c.classList.contains('bone-child-wrapper'));
  return children.length ? 1 + Math.max(...children.map((c) => nesting(c.querySelector(':scope > .bone-child-children')))) : 0;
}

function deepest(root: HTMLElement, side: Side): number {
  return Math.max(0, ...causesOf(root).filter((c) => sideOf(c) === side).map((c) => nesting(c.querySelector(':scope > .bone-children'))));
}

function applyWidth(element: HTMLElement, root: HTMLElement): void {
  const causes = causesOf(root);
  const top = causes.filter((c) => sideOf(c) === 'top').length;
  const current = elementSize(element, 'width', 400);
  const width = fishboneWidth(top, causes.length - top, current);
  if (width !== current) element.style.width = `${width}px`;
}

function applyHeight(element: HTMLElement, root: HTMLElement): void {
  const current = elementSize(element, 'height', 400 / 2);
  const height = fishboneHeight(deepest(root, 'top'), deepest(root, 'bottom'), current);
  if (height !== current) element.style.height = `${height}px`;
}

function applySpacing(element: HTMLElement, root: HTMLElement): void {
  const bones = root.querySelector<HTMLElement>('.fishbone-bones');
  const usable = usableWidth(bones?.offsetWidth ?? 0, elementSize(element, 'width', 400));
  for (const side of ['top', 'bottom'] as Side[]) {
    const causes = causesOf(root).filter((c) => sideOf(c) === side);
    spacedLefts(causes.length, usable).forEach((left, i) => causes[i].style.setProperty('--bone-left', `${Math.round(left)}px`));
  }
}

function reindex(root: HTMLElement): void {
  for (const side of ['top', 'bottom'] as Side[]) {
    causesOf(root)
      .filter((c) => sideOf(c) === side)
      .forEach((cause, i) => (cause.dataset.index = String(i)));
  }
  root.dataset.causeCount = String(causesOf(root).length);
}

/** Redraws the lines between linked causes, from the facing sides of their bones at their vertical centres. */
export function drawLinks(root: HTMLElement): void {
  const doc = root.ownerDocument;
  let layer = root.querySelector<SVGSVGElement>(':scope > .fishbone-links');
  if (!layer) {
    layer = doc.createElementNS('http://www.w3.org/2000/svg', 'svg');
    layer.setAttribute('class', 'fishbone-links');
    root.prepend(layer);
  }
  layer.replaceChildren();
  const linked = causesOf(root).filter((c) => c.classList.contains('linked'));
  if (linked.length < 2) return;
  const base = root.getBoundingClientRect();
  const sx = root.offsetWidth ? base.width / root.offsetWidth : 1;
  const sy = root.offsetHeight ? base.height / root.offsetHeight : 1;
  const boxes = linked.map((cause) => {
    const box = (cause.querySelector('.bone') ?? cause).getBoundingClientRect();
    return { left: (box.left - base.left) / sx, right: (box.right - base.left) / sx, mid: (box.top + box.height / 2 - base.top) / sy };
  });
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      const [a, b] = boxes[i].left <= boxes[j].left ? [boxes[i], boxes[j]] : [boxes[j], boxes[i]];
      const line = doc.createElementNS('http://www.w3.org/2000/svg', 'line');
      line.setAttribute('class', 'fishbone-link-line');
      const x1 = Math.min(a.right, b.left);
      const x2 = Math.max(a.right, b.left);
      line.setAttribute('x1', String(Math.round(x1)));
      line.setAttribute('y1', String(Math.round(a.mid)));
      line.setAttribute('x2', String(Math.round(x2)));
      line.setAttribute('y2', String(Math.round(b.mid)));
      layer.appendChild(line);
    }
  }
}

const inlineAdd = (doc: Document, cls: string, title: string) => makeButton(doc, `${cls} bone-inline-add`, title, '+');

/** Makes sure every inline "+" is there: after the head, on each cause and on each sub-cause. */
export function ensureInlineAdds(root: HTMLElement): void {
  const doc = root.ownerDocument;
  const head = root.querySelector('.fishbone-head');
  if (head && !root.querySelector('.fishbone-head-add')) head.after(inlineAdd(doc, 'fishbone-head-add', 'Add cause'));
  for (const cause of causesOf(root)) {
    if (cause.querySelector(':scope > .bone-add-child')) continue;
    const add = inlineAdd(doc, 'bone-add-child', 'Add child cause');
    const bone = cause.querySelector(':scope > .bone');
    if (bone) bone.before(add);
    else cause.appendChild(add);
  }
  for (const sub of root.querySelectorAll<HTMLElement>('.bone-child-wrapper')) {
    if (!sub.querySelector(':scope > .bone-child-add')) sub.appendChild(inlineAdd(doc, 'bone-child-add', 'Add child'));
  }
  for (const button of root.querySelectorAll('.fishbone-head-add, .bone-add-child, .bone-child-add')) button.classList.add('bone-inline-add');
}

function newCause(doc: Document, number: number, side: Side, index: number, left: number): HTMLElement {
  const cause = make(doc, 'div', 'bone-wrapper');
  cause.dataset.position = side;
  cause.dataset.index = String(index);
  cause.style.setProperty('--bone-left', `${left}px`);
  const edit = makeButton(doc, 'bone-edit', 'Edit');
  edit.innerHTML = '<svg viewBox="0 0 24 24" width="12" height="12" aria-hidden="true"><path d="M4 20h4L19 9l-4-4L4 16v4z" fill="none" stroke="currentColor" stroke-width="2"></path></svg>';
  const handle = make(doc, 'span', 'bone-drag', '⋮⋮');
  handle.title = 'Drag';
  cause.append(make(doc, 'div', 'bone-children'), inlineAdd(doc, 'bone-add-child', 'Add child cause'), make(doc, 'div', 'bone', `Cause ${number}`), edit, handle);
  return cause;
}

export function addCause(element: HTMLElement): HTMLElement | null {
  const root = rootIn(element, 'structure-fishbone');
  const bones = root?.querySelector<HTMLElement>('.fishbone-bones');
  if (!root || !bones) return null;
  const causes = causesOf(root);
  const side = newCauseSide(causes.length + 1);
  const onSide = causes.filter((c) => sideOf(c) === side).length;
  const cause = newCause(element.ownerDocument, causes.length + 1, side, onSide, 50 + 80 * onSide);
  bones.appendChild(cause);
  reindex(root);
  applyWidth(element, root);
  applySpacing(element, root);
  drawLinks(root);
  return cause.querySelector<HTMLElement>('.bone');
}

/** Appends a sub-cause under a cause or a sub-cause. */
export function addSubCause(element: HTMLElement, parent: HTMLElement): HTMLElement | null {
  const root = rootIn(element, 'structure-fishbone');
  const list = parent.querySelector<HTMLElement>(parent.classList.contains('bone-wrapper') ? ':scope > .bone-children' : ':scope > .bone-child-children');
  if (!root || !list) return null;
  const doc = element.ownerDocument;
  const n = list.querySelectorAll(':scope > .bone-child-wrapper').length + 1;
  const sub = make(doc, 'div', 'bone-child-wrapper');
  const text = make(doc, 'div', 'bone-child', `Sub-cause ${n}`);
  sub.append(make(doc, 'div', 'bone-child-children'), text, inlineAdd(doc, 'bone-child-add', 'Add child'));
  list.appendChild(sub);
  applyHeight(element, root);
  drawLinks(root);
  return text;
}

function relayout(element: HTMLElement): void {
  const root = rootIn(element, 'structure-fishbone');
  if (!root) return;
  reindex(root);
  applyWidth(element, root);
  applySpacing(element, root);
  drawLinks(root);
}

// Shift selection ------------------------------------------------------------------------------------

let menu: HTMLElement | null = null;
const closeMenu = () => {
  menu?.remove();
  menu = null;
};

function selectedIn(doc: Document): { element: HTMLElement; parts: HTMLElement[] } | null {
  const parts = [...doc.querySelectorAll<HTMLElement>('.fishbone-selected')];
  const element = parts[0]?.closest<HTMLElement>('.inserted-structure');
  return element ? { element, parts: parts.filter((p) => element.contains(p)) } : null;
}

function clearSelection(doc: Document): void {
  doc.querySelectorAll('.fishbone-selected').forEach((part) => part.classList.remove('fishbone-selected'));
}

function openSelectionMenu(canvas: CanvasContext, doc: Document): void {
  const found = selectedIn(doc);
  if (!found || !found.parts.length) return;
  closeMenu();
  const { element, parts } = found;
  const box = parts[parts.length - 1].getBoundingClientRect();
  menu = make(doc, 'div', 'fishbone-selection-menu');
  Object.assign(menu.style, { left: `${Math.round(box.right + 8)}px`, top: `${Math.round(box.top)}px` });
  menu.appendChild(make(doc, 'div', 'fishbone-selection-title', `${parts.length} causes selected`));
  const entry = (label: string, run: () => void) => {
    const button = make(doc, 'button', 'fishbone-selection-item', label) as HTMLButtonElement;
    button.type = 'button';
    button.addEventListener('pointerdown', (event) => event.stopPropagation());
    button.addEventListener('click', () => {
      closeMenu();
      run();
    });
    menu!.appendChild(button);
  };
  entry('Connect Selected', () =>
    change(canvas, () => {
      parts.forEach((part) => part.closest('.bone-wrapper, .bone-child-wrapper')?.classList.add('linked'));
      clearSelection(doc);
      relayout(element);
    }),
  );
  entry('Remove Selected', () =>
    change(canvas, () => {
      parts.forEach((part) => part.remove());
      clearSelection(doc);
      const root = rootIn(element, 'structure-fishbone');
      if (root) applyHeight(element, root);
      relayout(element);
    }),
  );
  menu.addEventListener('pointerdown', (event) => event.stopPropagation());
  doc.body.appendChild(menu);
}

function onKeyUp(event: KeyboardEvent, canvas: CanvasContext): void {
  if (event.key !== 'Shift') return;
  openSelectionMenu(canvas, document);
}

let windowBound = false;
function bindWindow(): void {
  if (windowBound) return;
  windowBound = true;
  window.addEventListener(
    'pointerdown',
    (event) => {
      if (event.shiftKey) return;
      if ((event.target as Element | null)?.closest?.('.fishbone-selection-menu')) return;
      closeMenu();
      clearSelection(document);
    },
    true,
  );
}

// Binding --------------------------------------------------------------------------------------------

/** Sub-causes that were there when the diagram was bound ask before their removal instead of opening the item menu. */
const loadedSubCauses = new WeakSet<Element>();

function startCauseDrag(element: HTMLElement, cause: HTMLElement, press: PointerEvent, canvas: CanvasContext): void {
  const root = rootIn(element, 'structure-fishbone');
  if (!root) return;
  const box = root.getBoundingClientRect();
  const units = root.offsetWidth ? box.width / root.offsetWidth : canvas.view().zoom || 1;
  const unitsY = root.offsetHeight ? box.height / root.offsetHeight : units;
  const startLeft = storedNumber(cause.style.getPropertyValue('--bone-left'), 20);
  const grab = (press.clientX - box.left) / units - startLeft;
  const width = root.offsetWidth || elementSize(element, 'width', 400);
  drag(
    canvas,
    press,
    (_dx, _dy, event) => {
      const now = root.getBoundingClientRect();
      const x = (event.clientX - now.left) / units - grab;
      cause.style.setProperty('--bone-left', `${Math.round(dragLeft(x, width))}px`);
      const y = (event.clientY - now.top) / unitsY;
      cause.dataset.position = y < (root.offsetHeight || now.height / unitsY) / 2 ? 'top' : 'bottom';
    },
    (moved) => {
      if (!moved) return;
      reindex(root);
      drawLinks(root);
    },
  );
}

function bind(element: HTMLElement, canvas: CanvasContext): void {
  const root = rootIn(element, 'structure-fishbone');
  if (!root) return;
  ensureInlineAdds(root);
  root.querySelectorAll('.bone-child-wrapper').forEach((sub) => loadedSubCauses.add(sub));
  bindWindow();
  // Drawn from the laid-out bones, so not while the canvas opens (see afterFirstPaint).
  const draw = () => requestAnimationFrame(() => root.isConnected && drawLinks(root));
  if (canvas.afterFirstPaint) canvas.afterFirstPaint(draw);
  else draw();
  bindOnce(element, 'fishbone', () => {
    element.addEventListener('click', (event) => {
      const target = event.target as Element | null;
      if (!target) return;
      const button = target.closest<HTMLElement>('.bone-inline-add, .bone-edit');
      const r = rootIn(element, 'structure-fishbone');
      if (button && r) {
        event.preventDefault();
        event.stopPropagation();
        if (button.classList.contains('bone-edit')) {
          editNew(canvas, button.closest('.bone-wrapper')?.querySelector<HTMLElement>(':scope > .bone') ?? null);
          return;
        }
        let part: HTMLElement | null = null;
        if (button.classList.contains('fishbone-head-add')) {
          change(canvas, () => {
            part = addCause(element);
          });
        } else {
          const parent = button.closest<HTMLElement>('.bone-child-wrapper, .bone-wrapper');
          if (!parent) return;
          change(canvas, () => {
            part = addSubCause(element, parent);
          });
        }
        editNew(canvas, part);
        return;
      }
      if ((event as MouseEvent).shiftKey) {
        const part = target.closest<HTMLElement>('.bone-child-wrapper, .bone-wrapper');
        if (!part || !element.contains(part)) return;
        event.preventDefault();
        event.stopPropagation();
        part.classList.toggle('fishbone-selected');
      }
    });
    element.addEventListener('pointerdown', (event) => {
      const handle = (event.target as Element | null)?.closest<HTMLElement>('.bone-drag');
      const cause = handle?.closest<HTMLElement>('.bone-wrapper');
      if (event.button !== 0 || !handle || !cause) return;
      event.preventDefault();
      event.stopPropagation();
      startCauseDrag(element, cause, event, canvas);
    });
    element.addEventListener(
      'contextmenu',
      (event) => {
        const sub = (event.target as Element | null)?.closest<HTMLElement>('.bone-child-wrapper');
        if (!sub || !loadedSubCauses.has(sub) || event.shiftKey) return;
        event.preventDefault();
        event.stopPropagation();
        void askConfirm('Remove this sub-cause and its children?').then((ok) => {
          if (!ok || !sub.isConnected) return;
          change(canvas, () => {
            sub.remove();
            const r = rootIn(element, 'structure-fishbone');
            if (r) drawLinks(r);
          });
        });
      },
      true,
    );
  });
}

export const fishbone: KindModule = {
  types: ['fishbone'],
  panelKind: 'fishbone',
  bind,
  relayout,
  onKeyUp,
  afterEdit: (_part, element) => {
    const root = rootIn(element, 'structure-fishbone');
    if (root) drawLinks(root);
  },
  panel: (element, canvas) => [
    buttonControl('Add Cause', () => {
      let part: HTMLElement | null = null;
      change(canvas, () => {
        part = addCause(element);
      });
      editNew(canvas, part);
    }),
  ],
};
