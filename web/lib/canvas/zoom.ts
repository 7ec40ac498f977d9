// Zoom range, the stepped zoom of the buttons and keys, the level numbers of the zoom field, and the
// arithmetic of the wheel and of two-finger pinches.

export const CANVAS_SIZE = 85000;
export const BLOCK_SIZE = 850;
export const MIN_ZOOM = 0.01;
export const MAX_ZOOM = 3;
export const COARSE_STEP = 0.035;
/** Minimum zoom plus one coarse step. */
export const FINE_RANGE_END = 0.045;
export const FINE_STEP = 0.007;
export const STEP_TOLERANCE = 0.0007;
export const INITIAL_ZOOM = 0.7;
export const WHEEL_ZOOM_STEP = 0.0175;
/** The level of the largest zoom: the zoom field accepts nothing higher. */
export const MAX_LEVEL = 425;

export type ZoomDirection = 'in' | 'out';

export const clampZoom = (zoom: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));

// Sums of binary fractions drift; the steps land on the grid of the fine step.
const tidy = (zoom: number) => Math.round(zoom * 1e9) / 1e9;

function stepIn(zoom: number): number {
  if (zoom < FINE_RANGE_END - STEP_TOLERANCE) {
    const next = zoom + FINE_STEP;
    return clampZoom(next >= FINE_RANGE_END - STEP_TOLERANCE ? FINE_RANGE_END : tidy(next));
  }
  return clampZoom(tidy(zoom + COARSE_STEP));
}

function stepOut(zoom: number): number {
  if (zoom <= FINE_RANGE_END + STEP_TOLERANCE) {
    if (zoom <= MIN_ZOOM + STEP_TOLERANCE) return MIN_ZOOM;
    const next = zoom - FINE_STEP;
    return next <= MIN_ZOOM + STEP_TOLERANCE ? MIN_ZOOM : tidy(next);
  }
  if (zoom <= FINE_RANGE_END + COARSE_STEP + STEP_TOLERANCE) return FINE_RANGE_END;
  return clampZoom(tidy(zoom - COARSE_STEP));
}

/** One step of the zoom buttons; the zoom unchanged when the step would be too small to take. */
export function steppedZoom(zoom: number, direction: ZoomDirection): number {
  const from = clampZoom(zoom);
  const next = direction === 'in' ? stepIn(from) : stepOut(from);
  return Math.abs(next - zoom) <= STEP_TOLERANCE ? zoom : next;
}

export function canStepZoom(zoom: number, direction: ZoomDirection): boolean {
  return steppedZoom(zoom, direction) !== zoom;
}

// Rounds halves up, as the level numbers do (Math.round already does for positive numbers, but the
// quotients carry binary noise: 0.0245 / 0.007 is 3.4999…).
const roundHalfUp = (value: number) => Math.floor(value + 0.5 + 1e-9);

/** The number the zoom field shows: 0..5 in the fine range, then 5 per coarse step. */
export function zoomToLevel(zoom: number): number {
  if (zoom <= FINE_RANGE_END) return Math.min(5, Math.max(0, roundHalfUp((zoom - MIN_ZOOM) / FINE_STEP)));
  return 5 + 5 * Math.max(0, roundHalfUp((zoom - FINE_RANGE_END) / COARSE_STEP));
}

export function levelToZoom(level: number): number {
  if (level <= 5) return tidy(MIN_ZOOM + level * FINE_STEP);
  return tidy(FINE_RANGE_END + ((level - 5) / 5) * COARSE_STEP);
}

/** What typing leaves in the zoom field: digits only, capped at the top level. */
export function typedZoomLevel(text: string): string {
  const digits = text.replace(/\D/g, '');
  if (digits === '') return '';
  return String(Math.min(MAX_LEVEL, Number(digits)));
}

/** The zoom a committed field text asks for, or null when the text is no number or changes nothing. */
export function committedZoom(text: string, current: number): number | null {
  const trimmed = text.trim();
  if (!/^\d+(?:\.\d+)?$/.test(trimmed)) return null;
  const level = Math.min(MAX_LEVEL, Math.max(0, Number(trimmed)));
  const zoom = clampZoom(levelToZoom(level));
  return Math.abs(zoom - current) > 0.000001 ? zoom : null;
}

/** The canvas zoom change of one wheel event with Ctrl or Shift: either axis tells the direction. */
export function wheelZoomDelta(deltaX: number, deltaY: number): number {
  // WebKitGTK may report Shift+wheel on the horizontal axis.
  const delta = deltaY !== 0 ? deltaY : deltaX;
  if (delta === 0) return 0;
  return delta > 0 ? -WHEEL_ZOOM_STEP : WHEEL_ZOOM_STEP;
}

export interface TouchPoint {
  clientX: number;
  clientY: number;
}

export const touchDistance = (a: TouchPoint, b: TouchPoint) => Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY);

export const touchMidpoint = (a: TouchPoint, b: TouchPoint) => ({
  x: (a.clientX + b.clientX) / 2,
  y: (a.clientY + b.clientY) / 2,
});

/** Two-finger pinch: the zoom change between two distances of the touches. */
export const pinchZoomDelta = (previous: number, next: number) => (previous > 0 ? (next / previous - 1) * 0.5 : 0);

/** Follows two-finger touches; reports each zoom change with the touches' midpoint. */
export class PinchTracker {
  private distance = 0;

  start(touches: ArrayLike<TouchPoint>): void {
    this.distance = touches.length === 2 ? touchDistance(touches[0], touches[1]) : 0;
  }

  /** The change for a move, or null when the move is no pinch (its default is then left alone). */
  move(touches: ArrayLike<TouchPoint>): { delta: number; x: number; y: number } | null {
    if (touches.length !== 2 || this.distance <= 0) return null;
    const next = touchDistance(touches[0], touches[1]);
    const delta = pinchZoomDelta(this.distance, next);
    this.distance = next;
    return { delta, ...touchMidpoint(touches[0], touches[1]) };
  }

  end(touches: ArrayLike<TouchPoint>): void {
    if (touches.length < 2) this.distance = 0;
  }
}

/** Scale gestures report the scale since the gesture began; each event applies only the change since the last. */
export class GestureScale {
  private last = 1;

  start(): void {
    this.last = 1;
  }

  /** The factor by which an event with this cumulative scale changes the zoom. */
  change(scale: number): number {
    if (!Number.isFinite(scale) || scale <= 0) return 1;
    const factor = scale / this.last;
    this.last = scale;
    return factor;
  }
}
