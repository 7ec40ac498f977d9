// The resize bands of a selection box end short of the element's own controls (a checklist's boxes, an
// item's "×", a drag handle): a press on a control that lies under a band reaches the control.
import type { Rect } from './geometry';
import type { BoxGeometry } from './visualRect';

/** Parts of elements that take their own presses, besides the form controls. */
export const KIND_CONTROLS = '.checkbox, .gantt-handle, .mind-drag-handle, .mind-center-drag, .mind-central-drag';
const EDGE_CONTROLS = `button, input, select, textarea, a, ${KIND_CONTROLS}`;

export interface Segment {
  start: number;
  end: number;
}

export type Side = 'n' | 's' | 'e' | 'w';
export type Corner = 'nw' | 'ne' | 'sw' | 'se';

export interface EdgeBands {
  sides: Record<Side, Segment[]>;
  corners: Record<Corner, boolean>;
}

/** Segments shorter than this (document pixels) are left out. */
const MIN_SEGMENT = 1;

/** What is left of [0, length] once the intervals are cut out of it. */
export function cutSegments(length: number, cuts: Segment[]): Segment[] {
  const sorted = cuts.filter((c) => c.end > 0 && c.start < length).sort((a, b) => a.start - b.start);
  const segments: Segment[] = [];
  let at = 0;
  for (const cut of sorted) {
    if (cut.start > at) segments.push({ start: at, end: Math.min(cut.start, length) });
    at = Math.max(at, cut.end);
  }
  if (at < length) segments.push({ start: at, end: length });
  return segments.filter((s) => s.end - s.start >= MIN_SEGMENT);
}

const overlaps = (a0: number, a1: number, b0: number, b1: number) => a0 < b1 && b0 < a1;

/**
 * The bands of a box of the given size, each reaching `band` to both sides of its edge, with the controls
 * (rectangles relative to the box's unrotated corner) cut out of them; a corner goes when a control
 * touches its square.
 */
export function edgeBands(width: number, height: number, band: number, controls: Rect[]): EdgeBands {
  const across = (r: Rect, along: 'x' | 'y', at: number) =>
    along === 'x' ? overlaps(r.y, r.y + r.height, at - band, at + band) : overlaps(r.x, r.x + r.width, at - band, at + band);
  const cutsFor = (along: 'x' | 'y', at: number) =>
    controls
      .filter((r) => across(r, along, at))
      .map((r) => (along === 'x' ? { start: r.x, end: r.x + r.width } : { start: r.y, end: r.y + r.height }));
  const cornerFree = (x: number, y: number) =>
    !controls.some((r) => overlaps(r.x, r.x + r.width, x - band, x + band) && overlaps(r.y, r.y + r.height, y - band, y + band));
  return {
    sides: {
      n: cutSegments(width, cutsFor('x', 0)),
      s: cutSegments(width, cutsFor('x', height)),
      w: cutSegments(height, cutsFor('y', 0)),
      e: cutSegments(height, cutsFor('y', width)),
    },
    corners: { nw: cornerFree(0, 0), ne: cornerFree(width, 0), sw: cornerFree(0, height), se: cornerFree(width, height) },
  };
}

/** The inline placement of one side's segment inside the selection box. */
export function segmentStyle(side: Side, segment: Segment): string {
  const length = segment.end - segment.start;
  return side === 'n' || side === 's' ? `left: ${segment.start}px; width: ${length}px;` : `top: ${segment.start}px; height: ${length}px;`;
}

export const SIDES: Side[] = ['n', 's', 'e', 'w'];
export const CORNERS: Corner[] = ['nw', 'ne', 'sw', 'se'];

/**
 * The element's controls as rectangles relative to its selection box's unrotated corner (document pixels),
 * read from their screen boxes. A turned box gets the bounds of each turned control, a little larger.
 */
export function controlRects(element: HTMLElement, box: BoxGeometry, surface: HTMLElement, zoom: number): Rect[] {
  const controls = element.querySelectorAll<HTMLElement>(EDGE_CONTROLS);
  if (controls.length === 0) return [];
  const origin = surface.getBoundingClientRect();
  const centre = box.origin === 'center center' ? { x: box.x + box.width / 2, y: box.y + box.height / 2 } : { x: box.x, y: box.y };
  const angle = (-box.rotation * Math.PI) / 180;
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  const local = (cx: number, cy: number) => {
    const dx = (cx - origin.left) / zoom - centre.x;
    const dy = (cy - origin.top) / zoom - centre.y;
    return { x: centre.x + dx * cos - dy * sin - box.x, y: centre.y + dx * sin + dy * cos - box.y };
  };
  const rects: Rect[] = [];
  for (const control of controls) {
    const r = control.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) continue;
    const points = [local(r.left, r.top), local(r.right, r.top), local(r.left, r.bottom), local(r.right, r.bottom)];
    const xs = points.map((p) => p.x);
    const ys = points.map((p) => p.y);
    const x = Math.min(...xs);
    const y = Math.min(...ys);
    rects.push({ x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y });
  }
  return rects;
}
