// What an element looks like on screen: the union of its parts' boxes, the edge under the pointer, and
// the selection box (unrotated for kinds that rotate as a whole) in document pixels.
import { INSERTED } from '../document';
import { boxContains, edgeAt, unionOf, type Box, type Edge } from './geometry';

// Root class, its parts, and whether the root's own box counts too (charts that paint a panel behind their rows).
const PARTS: [string, string, boolean?][] = [
  ['structure-mindmap', '.mind-center, .mind-branch, .mind-central-idea'],
  ['structure-fishbone', '.bone-wrapper, .bone-child-wrapper, .fishbone-head-wrapper, .fishbone-spine'],
  ['structure-decision-tree', '.dt-node, .dt-branch, .dt-label, .dt-sub-label, .dt-layer'],
  ['structure-hierarchy', '.hier-node, .hier-node-container'],
  ['structure-flowchart', '.flow-step, .flow-node, .flow-branch, .flow-arrow'],
  ['structure-timeline', '.timeline-item, .timeline-bar, .timeline-label, .timeline-dot'],
  ['structure-matrix', '.matrix-cell'],
  ['structure-storyboard', '.story-frame, .storyboard-layer'],
  ['structure-kanban', '.kanban-col, .kanban-card'],
  ['structure-gantt', '.gantt-row', true],
  ['structure-venn', '.venn-circle, .venn-overlap'],
  ['structure-checklist', '.check-item'],
  ['structure-shape', ''],
];

export const rootOf = (element: HTMLElement) => element.firstElementChild as HTMLElement | null;

export const isMedia = (element: HTMLElement) => element.classList.contains('media-structure');
export const isBrowserTile = (element: HTMLElement) => element.classList.contains('browser-structure');
export const isWorkbench = (element: HTMLElement) => element.classList.contains('workbench-structure');
export const isConnector = (element: HTMLElement) =>
  element.querySelector(':scope > .connector-stack, :scope > .structure-connector') !== null;
export const isShape = (element: HTMLElement) => rootOf(element)?.classList.contains('structure-shape') === true;

/** Whether the element's root carries a scale of its own. */
export function hasScaledRoot(element: HTMLElement): boolean {
  const root = rootOf(element);
  return !!root && (root.dataset.scaleX !== undefined || root.dataset.scaleY !== undefined);
}

const toBox = (rect: DOMRect): Box => ({ left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom });

function connectorStackOf(element: HTMLElement): HTMLElement | null {
  return element.querySelector<HTMLElement>(':scope > .connector-stack') ?? element.querySelector<HTMLElement>(':scope > .structure-connector');
}

/** The element's visual rectangle in client (screen) coordinates. */
export function visualRect(element: HTMLElement): Box {
  if (isWorkbench(element) || isMedia(element) || element.childElementCount === 0) return toBox(element.getBoundingClientRect());
  if (isConnector(element)) return toBox((connectorStackOf(element) ?? element).getBoundingClientRect());
  const root = rootOf(element);
  const entry = root ? PARTS.find(([cls]) => root.classList.contains(cls)) : undefined;
  if (root && entry) {
    const parts = entry[1] ? [...(entry[2] ? [root] : []), ...root.querySelectorAll(entry[1])] : [root];
    const union = unionOf(parts.map((part) => toBox(part.getBoundingClientRect())));
    if (union) return union;
  }
  const rotatedOrScaled = !!root && (hasScaledRoot(element) || root.dataset.rotation !== undefined);
  return toBox((rotatedOrScaled ? root! : element).getBoundingClientRect());
}

/** The inserted element a press on this target counts for, or null. */
export function pressedElement(target: Element, surface: HTMLElement, x: number, y: number): HTMLElement | null {
  const element = target.closest<HTMLElement>(`.${INSERTED}`);
  if (!element || element.parentElement !== surface) return null;
  if (hasScaledRoot(element) && !boxContains(visualRect(element), x, y)) return null;
  return element;
}

/** The resize edge under a client point of an element, or null. */
export const edgeOf = (element: HTMLElement, x: number, y: number): Edge | null => edgeAt(visualRect(element), x, y);

export interface BoxGeometry {
  x: number;
  y: number;
  width: number;
  height: number;
  rotation: number;
  /** The box turns about its centre (media, Workbench, connectors) or its corner. */
  origin: 'center center' | '0 0';
}

const px = (value: string) => Number.parseFloat(value) || 0;
const number = (value: string | undefined, fallback: number) => {
  const n = Number(value);
  return value !== undefined && Number.isFinite(n) ? n : fallback;
};

/** Client coordinates as document pixels of the (scaled) surface. */
export function toDocument(surface: HTMLElement, zoom: number, x: number, y: number): { x: number; y: number } {
  const box = surface.getBoundingClientRect();
  return { x: (x - box.left) / zoom, y: (y - box.top) / zoom };
}

export function boxToDocument(surface: HTMLElement, zoom: number, box: Box) {
  const corner = toDocument(surface, zoom, box.left, box.top);
  return { x: corner.x, y: corner.y, width: (box.right - box.left) / zoom, height: (box.bottom - box.top) / zoom };
}

/** The selection box of an element in document pixels. */
export function selectionGeometry(element: HTMLElement, surface: HTMLElement, zoom: number): BoxGeometry {
  const left = px(element.style.left);
  const top = px(element.style.top);
  if (isMedia(element) || isWorkbench(element)) {
    const rotation = number(element.dataset.rotation, 0);
    if (rotation !== 0 || isMedia(element)) {
      return { x: left, y: top, width: element.offsetWidth, height: element.offsetHeight, rotation, origin: 'center center' };
    }
  }
  const root = rootOf(element);
  if (isConnector(element)) {
    const stack = connectorStackOf(element);
    const rotation = number(stack?.dataset.rotation, 0);
    if (stack && rotation !== 0) {
      const sx = number(stack.dataset.scaleX, 1);
      const sy = number(stack.dataset.scaleY, 1);
      return {
        x: left + element.clientLeft + stack.offsetLeft,
        y: top + element.clientTop + stack.offsetTop,
        width: stack.offsetWidth * sx,
        height: stack.offsetHeight * sy,
        rotation,
        origin: 'center center',
      };
    }
    return { ...boxToDocument(surface, zoom, visualRect(element)), rotation: 0, origin: 'center center' };
  }
  if (root && isShape(element)) {
    const rotation = number(root.dataset.rotation, 0);
    if (rotation !== 0) {
      return {
        x: left + root.offsetLeft,
        y: top + root.offsetTop,
        width: root.offsetWidth * number(root.dataset.scaleX, 1),
        height: root.offsetHeight * number(root.dataset.scaleY, 1),
        rotation,
        origin: '0 0',
      };
    }
  }
  return { ...boxToDocument(surface, zoom, visualRect(element)), rotation: 0, origin: '0 0' };
}
