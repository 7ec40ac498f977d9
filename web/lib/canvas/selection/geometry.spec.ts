import { describe, expect, it } from 'vitest';
import { edgeAt, edgeCursor, normalizeAngle, rotatedBy, scaleResize, sizedResize, textBoxResize, minimumSize, selectionHitScale } from './geometry';

describe('edge under a point', () => {
  const box = { left: 100, top: 100, right: 300, bottom: 200 };
  it.each([
    [100, 100, 'nw'],
    [305, 96, 'ne'],
    [95, 205, 'sw'],
    [300, 200, 'se'],
    [200, 94, 'n'],
    [200, 206, 's'],
    [94, 150, 'w'],
    [306, 150, 'e'],
    [200, 150, null],
    [93, 150, null],
    [200, 207, null],
  ])('(%d, %d) is %s', (x, y, edge) => {
    expect(edgeAt(box, x, y)).toBe(edge);
  });

  it('names the cursors', () => {
    expect(['n', 'e', 'nw', 'ne', null].map((e) => edgeCursor(e as never))).toEqual(['ns-resize', 'ew-resize', 'nwse-resize', 'nesw-resize', 'move']);
  });
});

describe('resizing by scale', () => {
  // An element at (1000, 500) whose root draws a 200 by 100 rectangle from (1010, 520) at scale 1.
  const start = { scaleX: 1, scaleY: 1, left: 1000, top: 500, rect: { x: 1010, y: 520, width: 200, height: 100 } };
  const rightSide = (r: ReturnType<typeof scaleResize>) => r.left + (10 + 200) * r.scaleX;

  it('grows east with the west side fixed', () => {
    const r = scaleResize(start, 'e', 100, 0);
    expect(r.scaleX).toBe(1.5);
    expect(r.left + 10 * r.scaleX).toBeCloseTo(1010);
  });

  it('stops at scale 0.1 from the west edge with the east side fixed', () => {
    const r = scaleResize(start, 'w', 500, 0);
    expect(r.scaleX).toBe(0.1);
    expect(rightSide(r)).toBeCloseTo(1210);
    expect(r.top).toBe(500);
  });

  it('shrinks from the north-west corner with the south-east corner fixed', () => {
    const r = scaleResize({ ...start, scaleX: 2, scaleY: 2, rect: { x: 1020, y: 540, width: 400, height: 200 } }, 'nw', 200, 100);
    expect([r.scaleX, r.scaleY]).toEqual([1, 1]);
    expect(r.left + (10 + 200) * r.scaleX).toBeCloseTo(1420);
    expect(r.top + (20 + 100) * r.scaleY).toBeCloseTo(740);
  });
});

describe('resizing by size', () => {
  const start = { left: 0, top: 0, rect: { x: 0, y: 0, width: 1000, height: 800 }, inlineWidth: 1000, inlineHeight: 800 };
  it('keeps the minimum and the south-east corner from the north-west corner', () => {
    const r = sizedResize(start, 'nw', 900, 900, minimumSize('workbench'));
    expect(r).toEqual({ left: 280, top: 280, width: 720, height: 520 });
  });
  it('keeps the inline size of the untouched dimension, or the default', () => {
    expect(sizedResize(start, 'e', 50, 0, minimumSize('tile'))).toEqual({ left: 0, top: 0, width: 1050, height: 800 });
    expect(sizedResize({ ...start, inlineHeight: null }, 'e', 50, 0, minimumSize('tile')).height).toBe(600);
    expect(sizedResize({ ...start, inlineWidth: null }, 's', 0, -900, minimumSize('media'))).toEqual({ left: 0, top: 0, width: 800, height: 50 });
  });
});

describe('rotation', () => {
  it.each([
    [370, 10],
    [-30, 330],
    [360, 0],
    [720.5, 0.5],
  ])('%d degrees is stored as %d', (value, stored) => {
    expect(normalizeAngle(value)).toBeCloseTo(stored);
  });
  it('adds the change of angle to the start rotation', () => {
    expect(rotatedBy(350, 90, 120)).toBeCloseTo(20);
  });
});

describe('text box resize', () => {
  const rect = { x: 100, y: 100, width: 120, height: 40 };
  it('stops at 50 pixels wide from the west handle with the east side fixed', () => {
    const r = textBoxResize(rect, 'w', 100, 0);
    expect(r.width).toBe(50);
    expect(r.x + r.width).toBe(220);
  });
  it('keeps 20 pixels of height from the north and grows south', () => {
    expect(textBoxResize(rect, 'n', 0, 30)).toEqual({ x: 100, y: 120, width: 120, height: 20 });
    expect(textBoxResize(rect, 'se', -100, 10)).toEqual({ x: 100, y: 100, width: 50, height: 50 });
  });
});

it('keeps handles usable when zoomed out', () => {
  expect([selectionHitScale(2), selectionHitScale(0.5), selectionHitScale(0)]).toEqual([1, 2, 100]);
});
