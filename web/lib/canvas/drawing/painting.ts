// Painting strokes into the bitmap that covers the viewport: document points mapped with the zoom, the
// centring offsets and the scroll remembered at the last repaint; eraser strokes remove earlier paint.
import type { CanvasStroke } from '$lib/ideas/content';

export interface PaintView {
  zoom: number;
  offsetX: number;
  offsetY: number;
  scrollX: number;
  scrollY: number;
}

export type Painter = Pick<
  CanvasRenderingContext2D,
  'clearRect' | 'beginPath' | 'moveTo' | 'lineTo' | 'stroke' | 'lineCap' | 'lineJoin' | 'lineWidth' | 'strokeStyle' | 'globalCompositeOperation'
>;

export const toBitmap = (x: number, y: number, view: PaintView) => ({
  x: x * view.zoom + view.offsetX - view.scrollX,
  y: y * view.zoom + view.offsetY - view.scrollY,
});

function paintStroke(ctx: Painter, stroke: CanvasStroke, view: PaintView): void {
  const points = Array.isArray(stroke.points) ? stroke.points : [];
  if (points.length === 0) return;
  ctx.globalCompositeOperation = stroke.isEraser ? 'destination-out' : 'source-over';
  ctx.strokeStyle = stroke.color;
  ctx.lineWidth = (Number(stroke.width) || 0) * view.zoom;
  ctx.beginPath();
  const first = toBitmap(points[0].x, points[0].y, view);
  ctx.moveTo(first.x, first.y);
  for (const point of points.slice(1)) {
    const at = toBitmap(point.x, point.y, view);
    ctx.lineTo(at.x, at.y);
  }
  ctx.stroke();
}

/** Clears the bitmap and paints every stroke, then the one being drawn. */
export function paintStrokes(
  ctx: Painter,
  size: { width: number; height: number },
  strokes: readonly CanvasStroke[],
  current: CanvasStroke | null,
  view: PaintView,
): void {
  ctx.clearRect(0, 0, size.width, size.height);
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  for (const stroke of strokes) paintStroke(ctx, stroke, view);
  if (current) paintStroke(ctx, current, view);
  ctx.globalCompositeOperation = 'source-over';
}
