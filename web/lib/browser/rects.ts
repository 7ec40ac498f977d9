// Rectangle arithmetic for where a tile's web view may sit: the viewport inside the canvas, minus
// everything that floats over it. A web view covers one rectangle, so the largest piece wins.
export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export const area = (r: Rect) => r.w * r.h;

export function intersect(a: Rect, b: Rect): Rect | null {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const right = Math.min(a.x + a.w, b.x + b.w);
  const bottom = Math.min(a.y + a.h, b.y + b.h);
  if (right <= x || bottom <= y) return null;
  return { x, y, w: right - x, h: bottom - y };
}

/** A minus B: A when they do not overlap, else the bands above and below, then the parts left and right. */
export function subtract(a: Rect, b: Rect): Rect[] {
  const o = intersect(a, b);
  if (!o) return [a];
  const pieces: Rect[] = [
    { x: a.x, y: a.y, w: a.w, h: o.y - a.y },
    { x: a.x, y: o.y + o.h, w: a.w, h: a.y + a.h - (o.y + o.h) },
    { x: a.x, y: o.y, w: o.x - a.x, h: o.h },
    { x: o.x + o.w, y: o.y, w: a.x + a.w - (o.x + o.w), h: o.h },
  ];
  return pieces.filter((p) => p.w > 0 && p.h > 0);
}

/** The largest piece of the viewport left after the occluders (first on equal areas), or null. */
export function visiblePiece(viewport: Rect, canvas: Rect, occluders: Rect[]): Rect | null {
  if (canvas.w <= 0 || canvas.h <= 0) return null;
  const start = intersect(viewport, canvas);
  if (!start) return null;
  let pieces = [start];
  for (const occluder of occluders) {
    const clipped = intersect(occluder, canvas);
    if (!clipped) continue;
    pieces = pieces.flatMap((piece) => subtract(piece, clipped));
  }
  let best: Rect | null = null;
  for (const piece of pieces) if (!best || area(piece) > area(best)) best = piece;
  return best;
}

export const geometryKey = (x: number, y: number, w: number, h: number) => `${x},${y},${w},${h}`;
