// The arithmetic of picking and transforming elements: the edge band under a point, resizing by scale
// with the opposite edge anchored, resizing by size with minimums, rotation angles, and text box limits.

export type Edge = 'n' | 's' | 'e' | 'w' | 'nw' | 'ne' | 'sw' | 'se';

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Screen pixels on both sides of each side of an element that resize it. */
export const EDGE_BAND = 6;
export const MIN_SCALE = 0.1;
/** Screen pixels a press must travel before it moves an element. */
export const MOVE_THRESHOLD = 4;
export const VIDEO_MOVE_THRESHOLD = 6;
export const TEXT_BOX_MIN_WIDTH = 50;
export const TEXT_BOX_MIN_HEIGHT = 20;
/** Size kept by a dimension that a resize does not change, when the element has none of its own. */
export const DEFAULT_SIZED_WIDTH = 800;
export const DEFAULT_SIZED_HEIGHT = 600;

/** The resize edge or corner under a point, or null when the point is away from every side. */
export function edgeAt(box: Box, x: number, y: number, band = EDGE_BAND): Edge | null {
  if (x < box.left - band || x > box.right + band || y < box.top - band || y > box.bottom + band) return null;
  const west = Math.abs(x - box.left) <= band;
  const east = !west && Math.abs(x - box.right) <= band;
  const north = Math.abs(y - box.top) <= band;
  const south = !north && Math.abs(y - box.bottom) <= band;
  const vertical = north ? 'n' : south ? 's' : '';
  const horizontal = west ? 'w' : east ? 'e' : '';
  return ((vertical + horizontal) || null) as Edge | null;
}

export function edgeCursor(edge: Edge | null): string {
  switch (edge) {
    case 'n':
    case 's':
      return 'ns-resize';
    case 'e':
    case 'w':
      return 'ew-resize';
    case 'nw':
    case 'se':
      return 'nwse-resize';
    case 'ne':
    case 'sw':
      return 'nesw-resize';
    default:
      return 'move';
  }
}

const hasWest = (edge: Edge) => edge.includes('w');
const hasEast = (edge: Edge) => edge.includes('e');
const hasNorth = (edge: Edge) => edge.startsWith('n');
const hasSouth = (edge: Edge) => edge.startsWith('s');

export interface ScaleResizeStart {
  scaleX: number;
  scaleY: number;
  left: number;
  top: number;
  /** The visual rectangle in document pixels. */
  rect: Rect;
}

/**
 * A resize by the root's scale: each scale at least 0.1, and the element moved so that the side opposite
 * the dragged one stays where it was. dx and dy are in document pixels.
 */
export function scaleResize(start: ScaleResizeStart, edge: Edge, dx: number, dy: number) {
  const { scaleX: sx, scaleY: sy, rect } = start;
  const w = rect.width || 1;
  const h = rect.height || 1;
  let scaleX = sx;
  let scaleY = sy;
  if (hasEast(edge)) scaleX = sx * (w + dx) / w;
  if (hasWest(edge)) scaleX = sx * (w - dx) / w;
  if (hasSouth(edge)) scaleY = sy * (h + dy) / h;
  if (hasNorth(edge)) scaleY = sy * (h - dy) / h;
  scaleX = Math.max(MIN_SCALE, scaleX);
  scaleY = Math.max(MIN_SCALE, scaleY);
  // Distances from the element's corner to the rectangle's sides, in unscaled units.
  const a = (rect.x - start.left) / sx + (hasWest(edge) ? w / sx : 0);
  const b = (rect.y - start.top) / sy + (hasNorth(edge) ? h / sy : 0);
  return {
    scaleX,
    scaleY,
    left: start.left + a * (sx - scaleX),
    top: start.top + b * (sy - scaleY),
  };
}

export interface SizedResizeStart {
  left: number;
  top: number;
  rect: Rect;
  /** The element's inline size, when it has one. */
  inlineWidth: number | null;
  inlineHeight: number | null;
}

/**
 * A resize by width and height (browser tiles, Workbench elements, media cards): each at least its minimum,
 * a west or north edge keeping the opposite side in place.
 */
export function sizedResize(start: SizedResizeStart, edge: Edge, dx: number, dy: number, min: { width: number; height: number }) {
  const { rect } = start;
  let width = start.inlineWidth ?? DEFAULT_SIZED_WIDTH;
  let height = start.inlineHeight ?? DEFAULT_SIZED_HEIGHT;
  let left = start.left;
  let top = start.top;
  if (hasEast(edge) || hasWest(edge)) {
    width = Math.max(min.width, hasEast(edge) ? rect.width + dx : rect.width - dx);
    if (hasWest(edge)) left = start.left + (rect.width - width);
  }
  if (hasNorth(edge) || hasSouth(edge)) {
    height = Math.max(min.height, hasSouth(edge) ? rect.height + dy : rect.height - dy);
    if (hasNorth(edge)) top = start.top + (rect.height - height);
  }
  return { left, top, width, height };
}

/** An angle in degrees brought into 0..360 (360 itself becomes 0). */
export function normalizeAngle(degrees: number): number {
  const turned = degrees % 360;
  const value = turned < 0 ? turned + 360 : turned;
  return Math.abs(value) < 1e-9 || Math.abs(value - 360) < 1e-9 ? 0 : value;
}

/** The angle in degrees from a centre to a point. */
export const angleTo = (centre: { x: number; y: number }, point: { x: number; y: number }) =>
  (Math.atan2(point.y - centre.y, point.x - centre.x) * 180) / Math.PI;

/** The rotation after the pointer turned from one angle to another about the centre. */
export const rotatedBy = (startRotation: number, startAngle: number, angle: number) =>
  normalizeAngle(startRotation + angle - startAngle);

/**
 * A text box resized from a handle: the moved sides stop at 50 pixels of width and 20 of height. All in
 * document pixels; the result is the new visual rectangle.
 */
export function textBoxResize(rect: Rect, edge: Edge, dx: number, dy: number): Rect {
  let { x, y, width, height } = rect;
  if (hasEast(edge)) width = Math.max(TEXT_BOX_MIN_WIDTH, rect.width + dx);
  if (hasWest(edge)) {
    const moved = Math.min(dx, rect.width - TEXT_BOX_MIN_WIDTH);
    x = rect.x + moved;
    width = rect.width - moved;
  }
  if (hasSouth(edge)) height = Math.max(TEXT_BOX_MIN_HEIGHT, rect.height + dy);
  if (hasNorth(edge)) {
    const moved = Math.min(dy, rect.height - TEXT_BOX_MIN_HEIGHT);
    y = rect.y + moved;
    height = rect.height - moved;
  }
  return { x, y, width, height };
}

/** The union of rectangles with a size; null when none has one. */
export function unionOf(rects: Iterable<Box>): Box | null {
  let union: Box | null = null;
  for (const rect of rects) {
    if (rect.right - rect.left <= 0 && rect.bottom - rect.top <= 0) continue;
    union = union
      ? {
          left: Math.min(union.left, rect.left),
          top: Math.min(union.top, rect.top),
          right: Math.max(union.right, rect.right),
          bottom: Math.max(union.bottom, rect.bottom),
        }
      : { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom };
  }
  return union;
}

export const boxContains = (box: Box, x: number, y: number) =>
  x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;

/** Handles keep a usable screen size when zoomed out. */
export const selectionHitScale = (zoom: number) => Math.max(1, 1 / Math.max(zoom, 0.01));

/** Minimum sizes of the kinds that resize by width and height. */
export function minimumSize(kind: 'workbench' | 'locked-tile' | 'tile' | 'media'): { width: number; height: number } {
  switch (kind) {
    case 'workbench':
      return { width: 720, height: 520 };
    case 'locked-tile':
      return { width: 960, height: 620 };
    case 'tile':
      return { width: 400, height: 300 };
    default:
      return { width: 50, height: 50 };
  }
}
