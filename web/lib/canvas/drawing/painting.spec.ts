import { expect, it } from 'vitest';
import { paintStrokes, type Painter } from './painting';

function recorder() {
  const calls: unknown[][] = [];
  const ctx = {
    lineCap: 'butt',
    lineJoin: 'miter',
    lineWidth: 1,
    strokeStyle: '',
    globalCompositeOperation: 'source-over',
    clearRect: (...a: unknown[]) => calls.push(['clear', ...a]),
    beginPath: () => calls.push(['begin']),
    moveTo: (x: number, y: number) => calls.push(['move', x, y]),
    lineTo: (x: number, y: number) => calls.push(['line', x, y]),
    stroke: () => calls.push(['stroke', ctx.lineWidth, ctx.strokeStyle, ctx.globalCompositeOperation]),
  };
  return { ctx: ctx as unknown as Painter & typeof ctx, calls };
}

const stroke = { points: [{ x: 100, y: 200 }, { x: 110, y: 200 }], color: '#f4f4f5', width: 4, isEraser: false };

it('maps points with zoom, offsets and the remembered scroll, and scales the width', () => {
  const { ctx, calls } = recorder();
  paintStrokes(ctx, { width: 800, height: 600 }, [stroke], null, { zoom: 0.5, offsetX: 10, offsetY: 0, scrollX: 20, scrollY: 50 });
  expect(calls).toEqual([
    ['clear', 0, 0, 800, 600],
    ['begin'],
    ['move', 40, 50],
    ['line', 45, 50],
    ['stroke', 2, '#f4f4f5', 'source-over'],
  ]);
  expect([ctx.lineCap, ctx.lineJoin]).toEqual(['round', 'round']);
});

it('paints eraser strokes out of what came before, the current stroke last, and resets the composition', () => {
  const { ctx, calls } = recorder();
  const eraser = { ...stroke, isEraser: true, width: 10 };
  paintStrokes(ctx, { width: 1, height: 1 }, [stroke, eraser, { ...stroke, points: [] }], { ...stroke, color: 'red' }, { zoom: 1, offsetX: 0, offsetY: 0, scrollX: 0, scrollY: 0 });
  expect(calls.filter((c) => c[0] === 'stroke')).toEqual([
    ['stroke', 4, '#f4f4f5', 'source-over'],
    ['stroke', 10, '#f4f4f5', 'destination-out'],
    ['stroke', 4, 'red', 'source-over'],
  ]);
  expect(ctx.globalCompositeOperation).toBe('source-over');
});
