import { describe, expect, it } from 'vitest';
import { expandedSize, scrollForThumbDrag, scrollThumb } from './captureWindow';
import { drawingToScreen, renderOverlay, screenToDrawing, type OverlayViewport } from './overlayViewport';

describe('the capture window', () => {
  it('expands by half again, rounded', () => {
    expect(expandedSize({ width: 600, height: 301 })).toEqual({ width: 900, height: 452 });
  });

  it.each([
    ['content that fits', 300, 300, 0, { visible: false }],
    ['one pixel over', 301, 300, 0, { visible: false }],
    ['twice the box, at the top', 600, 300, 0, { visible: true, trackHeight: 292, thumbHeight: 146, thumbTop: 0 }],
    ['twice the box, at the bottom', 600, 300, 300, { visible: true, thumbTop: 146 }],
    ['very tall content keeps a 40 px thumb', 100000, 300, 0, { visible: true, thumbHeight: 40 }],
  ])('scroll bar for %s', (_, scrollHeight, clientHeight, scrollTop, expected) => {
    expect(scrollThumb(scrollHeight, clientHeight, scrollTop)).toMatchObject(expected);
  });

  it('maps a thumb drag onto the scroll range', () => {
    const thumb = scrollThumb(600, 300, 0);
    expect(scrollForThumbDrag(thumb, 600, 300, 0, 73)).toBe(150);
    expect(scrollForThumbDrag(thumb, 600, 300, 0, 1000)).toBe(300);
    expect(scrollForThumbDrag(thumb, 600, 300, 100, -1000)).toBe(0);
  });
});

describe('the drawing overlay viewport', () => {
  const v: OverlayViewport = {
    scrollOffsetX: 30,
    scrollOffsetY: 40,
    zoomLevel: 2,
    canvasOffsetX: 5,
    canvasOffsetY: 6,
    containerX: 100,
    containerY: 200,
  };

  it('converts screen to drawing coordinates and back', () => {
    const point = screenToDrawing(v, 125, 246);
    expect(point).toEqual({ x: 25, y: 40 });
    expect(drawingToScreen(v, point)).toEqual({ x: 125, y: 246 });
  });

  it('draws a stroke at its width times the zoom, on screen', () => {
    const calls: string[] = [];
    const widths: number[] = [];
    const context: Record<string, unknown> & { lineWidth: number } = {
      clearRect: () => calls.push('clear'),
      beginPath: () => {},
      moveTo: (x: number, y: number) => calls.push(`move ${x},${y}`),
      lineTo: (x: number, y: number) => calls.push(`line ${x},${y}`),
      stroke() {
        widths.push(this.lineWidth);
      },
      lineWidth: 0,
    };
    const stroke = { points: [{ x: 25, y: 40 }, { x: 26, y: 40 }], color: '#fff', width: 3, isEraser: false };
    renderOverlay(context as unknown as CanvasRenderingContext2D, 800, 600, v, [stroke, { ...stroke, points: [] }], null);
    expect(calls).toEqual(['clear', 'move 125,246', 'line 127,246']);
    expect(widths).toEqual([6]);
  });
});
