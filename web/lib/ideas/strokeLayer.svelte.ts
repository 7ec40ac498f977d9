// The freehand drawing over a note's text, shared by the capture page and the idea editor: the pen, the
// finished strokes, the stroke being drawn and the surface they are painted on. Points are taken relative
// to the surface with the text's scroll offset added, and painted shifted up by the current offset, so
// strokes stay with the text when it scrolls.
import { DEFAULT_BRUSH_COLOR, DEFAULT_BRUSH_WIDTH } from '$lib/utils/drawing';
import type { CanvasStroke } from './content';
import { drawStrokes, pointerPosition } from './strokes';

/** Turning drawing on sets the surface up this much later, once the tools have been laid out. */
export const SURFACE_SETUP_DELAY_MS = 50;

type PointerInput = MouseEvent | TouchEvent;

export class StrokeLayer {
  /** Drawing mode: the surface takes the pointer. */
  active = $state(false);
  strokes = $state.raw<CanvasStroke[]>([]);
  color = $state(DEFAULT_BRUSH_COLOR);
  width = $state(DEFAULT_BRUSH_WIDTH);
  eraser = $state(false);
  /** The stroke being drawn; painted, but not part of the page's state. */
  current: CanvasStroke | null = null;
  scrollOffset = 0;

  private surface: HTMLCanvasElement | null = null;
  private ready = false;
  private setUpTimer: ReturnType<typeof setTimeout> | null = null;

  /** @param surfaceHeight the surface's height in pixels; its width is the text's. */
  constructor(private readonly surfaceHeight: number) {}

  /** Whether the surface shows: while drawing, or whenever there are strokes. */
  get visible(): boolean {
    return this.active || this.strokes.length > 0;
  }

  attach(surface: HTMLCanvasElement | null): void {
    this.surface = surface;
  }

  /** Sizes the surface to `width` once (until `forget`), then paints the strokes. */
  setUp(width: number): void {
    if (this.ready || !this.surface) return;
    this.surface.width = width;
    this.surface.height = this.surfaceHeight;
    this.ready = true;
    this.redraw();
  }

  /** The next `setUp` sizes the surface again. */
  forget(): void {
    this.ready = false;
    this.cancelSetUp();
  }

  /** Toggles drawing mode; turning it on sets the surface up shortly after, at the width then given. */
  toggle(widthNow: () => number): void {
    this.active = !this.active;
    this.cancelSetUp();
    if (this.active) {
      this.setUpTimer = setTimeout(() => {
        this.setUpTimer = null;
        this.setUp(widthNow());
      }, SURFACE_SETUP_DELAY_MS);
    }
  }

  /** Choosing a colour puts the eraser away. */
  pickColor(color: string): void {
    this.color = color;
    this.eraser = false;
  }

  begin(event: PointerInput): void {
    if (!this.active || !this.surface) return;
    event.preventDefault();
    this.current = {
      points: [pointerPosition(event, this.surface, this.scrollOffset)],
      color: this.color,
      width: this.width,
      isEraser: this.eraser,
    };
    this.redraw();
  }

  extend(event: PointerInput): void {
    if (!this.current || !this.surface) return;
    event.preventDefault();
    this.current.points.push(pointerPosition(event, this.surface, this.scrollOffset));
    this.redraw();
  }

  end(): void {
    if (!this.current) return;
    this.strokes = [...this.strokes, this.current];
    this.current = null;
    this.redraw();
  }

  clear(): void {
    this.strokes = [];
    this.current = null;
    this.redraw();
  }

  scrolledTo(offset: number): void {
    this.scrollOffset = offset;
    this.redraw();
  }

  redraw(): void {
    const surface = this.surface;
    const context = surface?.getContext('2d');
    if (!surface || !context) return;
    drawStrokes(context, surface.width, surface.height, this.strokes, this.current, this.scrollOffset);
  }

  /** Back to the first state: no strokes, drawing off, the default pen, the surface to be set up anew. */
  reset(): void {
    this.active = false;
    this.current = null;
    this.strokes = [];
    this.color = DEFAULT_BRUSH_COLOR;
    this.width = DEFAULT_BRUSH_WIDTH;
    this.eraser = false;
    this.scrollOffset = 0;
    this.forget();
    this.redraw();
  }

  destroy(): void {
    this.cancelSetUp();
    this.surface = null;
  }

  private cancelSetUp(): void {
    if (this.setUpTimer !== null) clearTimeout(this.setUpTimer);
    this.setUpTimer = null;
  }
}
