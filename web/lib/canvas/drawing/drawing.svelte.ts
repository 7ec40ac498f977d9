// The freehand drawing layer: drawing mode, the pen, the stroke being drawn, preparing the bitmap and
// repainting it whenever the strokes, the scroll or the zoom change.
import type { CanvasStroke, StrokePoint } from '$lib/ideas/content';
import { centringOffsets } from '../viewport';
import { paintStrokes, type PaintView } from './painting';

export const DRAWING_DEFAULTS = { color: '#f4f4f5', brushSize: 4 };
const PREPARE_DELAY_MS = 50;

export interface DrawingHost {
  viewport(): HTMLElement | null;
  zoom(): number;
  /** The view's scroll, when it differs from the viewport's own (while a zoom gesture scales the drawing). */
  scroll?(): { x: number; y: number } | null;
  strokes(): CanvasStroke[];
  setStrokes(strokes: CanvasStroke[]): void;
  takeSnapshot(): void;
  markChanged(): void;
}

export class DrawingLayer {
  showDrawing = $state(false);
  activeColor = $state(DRAWING_DEFAULTS.color);
  activeBrushSize = $state(DRAWING_DEFAULTS.brushSize);
  isErasing = $state(false);

  private bitmap: HTMLCanvasElement | null = null;
  private prepared = false;
  private remembered = { x: 0, y: 0 };
  private current: CanvasStroke | null = null;
  private prepareTimer: ReturnType<typeof setTimeout> | null = null;
  /** What the bitmap shows: the strokes as of the last paint, in its view and size. */
  private painted: Painted | null = null;

  constructor(private readonly host: DrawingHost) {}

  /** The layer is in the page while drawing or while strokes exist. */
  get present(): boolean {
    return this.showDrawing || this.host.strokes().length > 0;
  }

  toggleDrawingMode = () => {
    this.showDrawing = !this.showDrawing;
    if (this.showDrawing) this.schedulePrepare();
  };

  setDrawingMode(on: boolean): void {
    if (this.showDrawing !== on) this.toggleDrawingMode();
  }

  setActiveDrawingColor = (color: string) => {
    this.activeColor = color;
    this.isErasing = false;
  };

  clearDrawing = () => {
    this.host.takeSnapshot();
    this.host.setStrokes([]);
    this.current = null;
    this.repaint();
    this.host.markChanged();
  };

  /** The layer's bitmap was added or removed. */
  attach(bitmap: HTMLCanvasElement | null): void {
    this.bitmap = bitmap;
    this.prepared = false;
    if (bitmap) this.schedulePrepare();
  }

  private schedulePrepare(): void {
    if (this.prepareTimer !== null) clearTimeout(this.prepareTimer);
    this.prepareTimer = setTimeout(() => {
      this.prepareTimer = null;
      this.prepare();
    }, PREPARE_DELAY_MS);
  }

  private prepare(): void {
    const viewport = this.host.viewport();
    const bitmap = this.bitmap;
    if (!viewport || !bitmap) return;
    if (!this.prepared) {
      this.size(bitmap, viewport.clientWidth, viewport.clientHeight);
      this.prepared = true;
    }
    this.repaint();
  }

  private size(bitmap: HTMLCanvasElement, width: number, height: number): void {
    bitmap.width = width;
    bitmap.height = height;
    bitmap.style.width = `${width}px`;
    bitmap.style.height = `${height}px`;
  }

  /**
   * The viewport took another size (free view hides the title bar, the window was resized): the bitmap
   * follows it, or the strokes over the new part of the view would not be drawn.
   */
  resize(width: number, height: number): void {
    const bitmap = this.bitmap;
    if (!bitmap || !this.prepared || width <= 0 || height <= 0) return;
    if (bitmap.width === width && bitmap.height === height) return;
    this.size(bitmap, width, height);
    this.repaint();
  }

  private view(): PaintView {
    const viewport = this.host.viewport();
    const zoom = this.host.zoom();
    const offsets = centringOffsets({ width: viewport?.clientWidth ?? 0, height: viewport?.clientHeight ?? 0 }, zoom);
    return { zoom, offsetX: offsets.x, offsetY: offsets.y, scrollX: this.remembered.x, scrollY: this.remembered.y };
  }

  /** Repaints with the viewport's current scroll. */
  repaint = () => this.paint(false);

  /**
   * After a layout change: repaints only when the view has moved (a scroll, a zoom) since the last paint.
   * An element moved or resized changes nothing drawn, and clearing and painting the whole bitmap on each
   * step of its drag made the drag's frames long.
   */
  follow = () => this.paint(true);

  private paint(onlyWhenMoved: boolean): void {
    const viewport = this.host.viewport();
    const bitmap = this.bitmap;
    if (!bitmap || !this.prepared) return;
    const scroll = this.host.scroll?.();
    if (scroll) this.remembered = scroll;
    else if (viewport) this.remembered = { x: viewport.scrollLeft, y: viewport.scrollTop };
    const view = this.view();
    const strokes = this.host.strokes();
    const last = this.painted;
    if (onlyWhenMoved && !this.current && last?.bitmap === bitmap && last.strokes === strokes && samePaint(last, bitmap, view)) return;
    const ctx = bitmap.getContext('2d');
    if (!ctx) return;
    paintStrokes(ctx, { width: bitmap.width, height: bitmap.height }, strokes, this.current, view);
    this.painted = { bitmap, width: bitmap.width, height: bitmap.height, strokes, view };
  }

  /** A pointer on the bitmap as a document point. */
  private documentPoint(x: number, y: number): StrokePoint | null {
    if (!this.bitmap) return null;
    const box = this.bitmap.getBoundingClientRect();
    const view = this.view();
    return { x: (x - box.left + view.scrollX - view.offsetX) / view.zoom, y: (y - box.top + view.scrollY - view.offsetY) / view.zoom };
  }

  start = (event: MouseEvent | TouchEvent) => {
    if (!this.showDrawing) return;
    event.preventDefault();
    event.stopPropagation();
    const at = pointOf(event);
    const point = at && this.documentPoint(at.x, at.y);
    if (!point) return;
    this.current = { points: [point], color: this.activeColor, width: this.activeBrushSize, isEraser: this.isErasing };
    this.repaint();
  };

  move = (event: MouseEvent | TouchEvent) => {
    if (!this.current) return;
    event.preventDefault();
    const at = pointOf(event);
    const point = at && this.documentPoint(at.x, at.y);
    if (!point) return;
    this.current.points.push(point);
    this.repaint();
  };

  finish = () => {
    const stroke = this.current;
    if (!stroke) return;
    this.current = null;
    this.host.takeSnapshot();
    this.host.setStrokes([...this.host.strokes(), stroke]);
    this.repaint();
    this.host.markChanged();
  };

  dispose(): void {
    if (this.prepareTimer !== null) clearTimeout(this.prepareTimer);
  }
}

interface Painted {
  bitmap: HTMLCanvasElement;
  width: number;
  height: number;
  strokes: CanvasStroke[];
  view: PaintView;
}

function samePaint(painted: Painted, bitmap: HTMLCanvasElement, view: PaintView): boolean {
  const was = painted.view;
  return (
    painted.width === bitmap.width &&
    painted.height === bitmap.height &&
    was.zoom === view.zoom &&
    was.offsetX === view.offsetX &&
    was.offsetY === view.offsetY &&
    was.scrollX === view.scrollX &&
    was.scrollY === view.scrollY
  );
}

function pointOf(event: MouseEvent | TouchEvent): { x: number; y: number } | null {
  if ('touches' in event) {
    const touch = event.touches[0] ?? event.changedTouches[0];
    return touch ? { x: touch.clientX, y: touch.clientY } : null;
  }
  return { x: event.clientX, y: event.clientY };
}
