import { describe, expect, it } from 'vitest';
import {
  GestureScale,
  PinchTracker,
  canStepZoom,
  committedZoom,
  levelToZoom,
  steppedZoom,
  typedZoomLevel,
  wheelZoomDelta,
  zoomToLevel,
} from './zoom';

const walk = (from: number, direction: 'in' | 'out', steps: number) => {
  const seen: number[] = [];
  let zoom = from;
  for (let i = 0; i < steps; i++) seen.push((zoom = steppedZoom(zoom, direction)));
  return seen;
};

describe('zoom steps', () => {
  it('walks the fine range and then the coarse steps', () => {
    expect(walk(0.01, 'in', 7)).toEqual([0.017, 0.024, 0.031, 0.038, 0.045, 0.08, 0.115]);
    expect(walk(0.12, 'out', 4)).toEqual([0.085, 0.05, 0.045, 0.038]);
  });

  it.each([
    [0.038, 'in', 0.045],
    [0.08, 'out', 0.045],
    [0.017, 'out', 0.01],
    [2.99, 'in', 3],
    [5, 'out', 2.965],
  ] as const)('from %s %s gives %s', (from, direction, to) => {
    expect(steppedZoom(from, direction)).toBe(to);
  });

  it('disables the step at each limit', () => {
    expect(canStepZoom(3, 'in')).toBe(false);
    expect(canStepZoom(3, 'out')).toBe(true);
    expect(canStepZoom(0.01, 'out')).toBe(false);
    expect(canStepZoom(0.01, 'in')).toBe(true);
    expect(canStepZoom(2.9995, 'in')).toBe(false);
  });
});

describe('zoom levels', () => {
  it.each([
    [0.01, 0],
    [0.0135, 1],
    [0.045, 5],
    [0.08, 10],
    [0.7, 100],
    [3, 425],
  ])('zoom %s shows level %s', (zoom, level) => {
    expect(zoomToLevel(zoom)).toBe(level);
  });

  it.each([
    [0, 0.01],
    [3, 0.031],
    [100, 0.71],
    [425, 2.985],
  ])('level %s is zoom %s', (level, zoom) => {
    expect(levelToZoom(level)).toBe(zoom);
  });

  it.each([
    ['9999', '425'],
    ['1a2', '12'],
    ['abc', ''],
  ])('typing %j leaves %j', (typed, kept) => {
    expect(typedZoomLevel(typed)).toBe(kept);
  });

  it.each([
    ['0', 0.7, 0.01],
    ['100', 0.7, 0.71],
    ['100', 0.71, null],
    ['x', 0.7, null],
    ['', 0.7, null],
  ])('committing %j at %s gives %s', (text, current, zoom) => {
    expect(committedZoom(text, current)).toBe(zoom);
  });
});

describe('wheel and pinch', () => {
  it.each([
    [0, 120, -0.0175],
    [0, -3, 0.0175],
    [120, 0, -0.0175],
    [0, 0, 0],
  ])('a wheel of (%s, %s) zooms by %s', (dx, dy, delta) => {
    expect(wheelZoomDelta(dx, dy)).toBe(delta);
  });

  it('a pinch from 100 to 120 pixels apart zooms by 0.1, and ends with fewer than two touches', () => {
    const pinch = new PinchTracker();
    const at = (d: number) => [{ clientX: 0, clientY: 0 }, { clientX: d, clientY: 0 }];
    pinch.start(at(100));
    const first = pinch.move(at(120))!;
    expect(first.delta).toBeCloseTo(0.1, 10);
    expect(first).toMatchObject({ x: 60, y: 0 });
    pinch.end([{ clientX: 0, clientY: 0 }]);
    expect(pinch.move(at(150))).toBeNull();
  });

  it('a scale gesture applies the change since its last event, starting again with each gesture', () => {
    const gesture = new GestureScale();
    gesture.start();
    const factors = [1.1, 1.21, 1.21, 1.1].map((scale) => gesture.change(scale));
    [1.1, 1.1, 1, 1 / 1.1].forEach((factor, i) => expect(factors[i]).toBeCloseTo(factor, 12));
    expect(gesture.change(Number.NaN)).toBe(1);
    gesture.start();
    expect(gesture.change(0.5)).toBe(0.5);
  });
});
