// Freehand strokes: drawing them on a 2D surface, reading the pointer, measuring their bounds.
import type { CanvasStroke, StrokePoint } from './content';

export interface StrokeBounds {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

/** Where a stroke's points land on the surface, and how much its width grows there. */
export interface StrokePlacement {
  toSurface: (point: StrokePoint) => StrokePoint;
  widthScale: number;
}

function drawOne(context: CanvasRenderingContext2D, stroke: CanvasStroke, placement: StrokePlacement): void {
  const [first, ...rest] = stroke.points ?? [];
  if (!first) return;
  context.globalCompositeOperation = stroke.isEraser ? 'destination-out' : 'source-over';
  context.strokeStyle = stroke.color;
  context.lineWidth = stroke.width * placement.widthScale;
  context.beginPath();
  const start = placement.toSurface(first);
  context.moveTo(start.x, start.y);
  for (const point of rest) {
    const at = placement.toSurface(point);
    context.lineTo(at.x, at.y);
  }
  context.stroke();
}

/** Clears the surface and draws every stroke, then the one in progress, through the placement. */
export function paintStrokes(
  context: CanvasRenderingContext2D,
  width: number,
  height: number,
  strokes: readonly CanvasStroke[],
  current: CanvasStroke | null,
  placement: StrokePlacement,
): void {
  context.clearRect(0, 0, width, height);
  context.lineCap = 'round';
  context.lineJoin = 'round';
  for (const stroke of strokes) drawOne(context, stroke, placement);
  if (current) drawOne(context, current, placement);
  context.globalCompositeOperation = 'source-over';
}

/** Clears the surface and draws every stroke, then the one in progress, shifted up by `offset`. */
export function drawStrokes(
  context: CanvasRenderingContext2D,
  width: number,
  height: number,
  strokes: readonly CanvasStroke[],
  current: CanvasStroke | null,
  offset: number,
): void {
  paintStrokes(context, width, height, strokes, current, {
    toSurface: (point) => ({ x: point.x, y: point.y - offset }),
    widthScale: 1,
  });
}

type PointerLike = { clientX: number; clientY: number };
type TouchLike = { touches: ArrayLike<PointerLike> };

/** The pointer (or first touch) relative to the element, with the vertical scroll offset added. */
export function pointerPosition(event: PointerLike | TouchLike, element: Element, offset: number): StrokePoint {
  const source = 'touches' in event && event.touches.length > 0 ? event.touches[0] : (event as PointerLike);
  const rect = element.getBoundingClientRect();
  return { x: source.clientX - rect.left, y: source.clientY - rect.top + offset };
}

export function strokeBounds(strokes: readonly CanvasStroke[], margin = 20): StrokeBounds {
  const points = strokes.flatMap((stroke) => stroke.points ?? []);
  if (strokes.length === 0 || points.length === 0) return { minX: 0, minY: 0, maxX: 100, maxY: 100 };
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  return {
    minX: Math.min(...xs) - margin,
    minY: Math.min(...ys) - margin,
    maxX: Math.max(...xs) + margin,
    maxY: Math.max(...ys) + margin,
  };
}

/** The SVG view box of a drawing: its bounds with the margin. */
export function strokesViewBox(strokes: readonly CanvasStroke[]): string {
  const b = strokeBounds(strokes);
  return `${b.minX} ${b.minY} ${b.maxX - b.minX} ${b.maxY - b.minY}`;
}

/** One SVG path through a stroke's points. */
export function strokePath(stroke: CanvasStroke): string {
  const points = stroke.points ?? [];
  if (points.length === 0) return '';
  const [first, ...rest] = points;
  return [`M ${first.x} ${first.y}`, ...rest.map((p) => `L ${p.x} ${p.y}`)].join(' ');
}

/** The height of the editor's view-mode drawing: by the drawing's aspect, within 100..400 pixels. */
export function drawingAreaHeight(strokes: readonly CanvasStroke[]): number {
  if (strokes.length === 0) return 0;
  const b = strokeBounds(strokes);
  const width = b.maxX - b.minX;
  if (width <= 0) return 150;
  return Math.min(400, Math.max(100, (600 * (b.maxY - b.minY)) / width));
}

// The names the capture page knows them by.
export { drawStrokes as renderStrokes, pointerPosition as strokePoint };
