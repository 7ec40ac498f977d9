// The drawing overlay's placement: its strokes are kept in drawing coordinates and shown on screen
// through the viewport the overlay was last given.
import type { CanvasStroke, StrokePoint } from '$lib/ideas/content';
import { paintStrokes } from '$lib/ideas/strokes';

export interface OverlayViewport {
  scrollOffsetX: number;
  scrollOffsetY: number;
  zoomLevel: number;
  canvasOffsetX: number;
  canvasOffsetY: number;
  containerX: number;
  containerY: number;
}

export interface PenConfig {
  color: string;
  brushSize: number;
  isEraser: boolean;
}

export const INITIAL_VIEWPORT: OverlayViewport = {
  scrollOffsetX: 0,
  scrollOffsetY: 0,
  zoomLevel: 1,
  canvasOffsetX: 0,
  canvasOffsetY: 0,
  containerX: 0,
  containerY: 0,
};

export const INITIAL_PEN: PenConfig = { color: '#ffffff', brushSize: 3, isEraser: false };

export function screenToDrawing(v: OverlayViewport, clientX: number, clientY: number): StrokePoint {
  return {
    x: (clientX - v.containerX + v.scrollOffsetX - v.canvasOffsetX) / v.zoomLevel,
    y: (clientY - v.containerY + v.scrollOffsetY - v.canvasOffsetY) / v.zoomLevel,
  };
}

export function drawingToScreen(v: OverlayViewport, point: StrokePoint): StrokePoint {
  return {
    x: point.x * v.zoomLevel + v.canvasOffsetX - v.scrollOffsetX + v.containerX,
    y: point.y * v.zoomLevel + v.canvasOffsetY - v.scrollOffsetY + v.containerY,
  };
}

/** Clears the canvas and draws the finished strokes, then the one in progress, on screen. */
export function renderOverlay(
  context: CanvasRenderingContext2D,
  width: number,
  height: number,
  v: OverlayViewport,
  strokes: readonly CanvasStroke[],
  current: CanvasStroke | null,
): void {
  paintStrokes(context, width, height, strokes, current, {
    toSurface: (point) => drawingToScreen(v, point),
    widthScale: v.zoomLevel,
  });
}
