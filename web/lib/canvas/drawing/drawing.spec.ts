import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CanvasStroke } from '$lib/ideas/content';
import { DrawingLayer } from './drawing.svelte';

const stroke: CanvasStroke = { points: [{ x: 1, y: 2 }, { x: 3, y: 4 }], color: '#f4f4f5', width: 4, isEraser: false };

function layer() {
  const viewport = { clientWidth: 800, clientHeight: 600, scrollLeft: 100, scrollTop: 50 } as unknown as HTMLElement;
  let strokes: CanvasStroke[] = [stroke];
  let zoom = 1;
  const ctx = { clearRect: vi.fn(), beginPath() {}, moveTo() {}, lineTo() {}, stroke() {} };
  const bitmap = { width: 0, height: 0, style: {}, getContext: () => ctx, getBoundingClientRect: () => ({ left: 0, top: 0 }) } as unknown as HTMLCanvasElement;
  const drawing = new DrawingLayer({
    viewport: () => viewport,
    zoom: () => zoom,
    strokes: () => strokes,
    setStrokes: (next) => (strokes = next),
    takeSnapshot() {},
    markChanged() {},
  });
  drawing.attach(bitmap);
  vi.advanceTimersByTime(100);
  ctx.clearRect.mockClear();
  return {
    drawing,
    viewport: viewport as unknown as { scrollLeft: number; clientWidth: number },
    bitmap,
    paints: () => ctx.clearRect.mock.calls.length,
    setStrokes: (next: CanvasStroke[]) => (strokes = next),
    setZoom: (next: number) => (zoom = next),
  };
}

describe('the drawing layer after a layout change', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('paints nothing again while its view and strokes stay as painted (an element moved)', () => {
    const { drawing, paints } = layer();
    drawing.follow();
    drawing.follow();
    expect(paints()).toBe(0);
    drawing.repaint();
    expect(paints()).toBe(1);
  });

  // What the bitmap shows would be stale after any of these.
  it.each([
    ['a scroll', (l: ReturnType<typeof layer>) => (l.viewport.scrollLeft += 40)],
    ['a zoom', (l: ReturnType<typeof layer>) => l.setZoom(2)],
    ['other strokes', (l: ReturnType<typeof layer>) => l.setStrokes([stroke, stroke])],
    ['a new bitmap size', (l: ReturnType<typeof layer>) => (l.bitmap.width = 400)],
    ['a stroke being drawn', (l: ReturnType<typeof layer>) => {
      l.drawing.showDrawing = true;
      l.drawing.start(new MouseEvent('mousedown', { clientX: 5, clientY: 5 }));
    }],
  ])('paints again after %s', (_, change) => {
    const l = layer();
    change(l);
    const before = l.paints();
    l.drawing.follow();
    expect(l.paints()).toBe(before + 1);
  });
});

it('the bitmap follows a new viewport size, and paints again', () => {
  vi.useFakeTimers();
  const l = layer();
  expect([l.bitmap.width, l.bitmap.height]).toEqual([800, 600]);
  l.drawing.resize(800, 640);
  expect([l.bitmap.width, l.bitmap.height, l.bitmap.style.height]).toEqual([800, 640, '640px']);
  expect(l.paints()).toBe(1);
  l.drawing.resize(800, 640);
  expect(l.paints()).toBe(1);
  vi.useRealTimers();
});
