import { describe, expect, it } from 'vitest';
import { controlRects, cutSegments, edgeBands } from './edgeBands';

describe('resize bands around controls', () => {
  it.each([
    ['nothing cut', 100, [], [[0, 100]]],
    ['one cut inside', 100, [[40, 60]], [[0, 40], [60, 100]]],
    ['cuts past both ends', 100, [[-10, 5], [95, 120]], [[5, 95]]],
    ['overlapping cuts, given out of order', 100, [[50, 70], [30, 55]], [[0, 30], [70, 100]]],
    ['a sliver left out', 100, [[0, 49.5], [50, 100]], []],
    ['cuts away from the side', 100, [[-30, -10], [110, 130]], [[0, 100]]],
  ])('%s', (_name, length, cuts, expected) => {
    const segments = cutSegments(
      length,
      cuts.map(([start, end]) => ({ start, end })),
    );
    expect(segments.map((s) => [s.start, s.end])).toEqual(expected);
  });

  it('cuts each band only where a control lies across it, and drops a corner a control touches', () => {
    // A 200 × 100 box with bands of 6: a box at the left edge, a "×" over the top right corner, a button
    // in the middle that reaches no band.
    const bands = edgeBands(200, 100, 6, [
      { x: 4, y: 40, width: 12, height: 16 },
      { x: 190, y: -10, width: 18, height: 18 },
      { x: 90, y: 40, width: 20, height: 20 },
    ]);
    const pairs = (side: 'n' | 's' | 'e' | 'w') => bands.sides[side].map((s) => [s.start, s.end]);
    expect(pairs('w')).toEqual([[0, 40], [56, 100]]);
    expect(pairs('n')).toEqual([[0, 190]]);
    expect(pairs('e')).toEqual([[8, 100]]);
    expect(pairs('s')).toEqual([[0, 200]]);
    expect(bands.corners).toEqual({ nw: true, ne: false, sw: true, se: true });
  });

  it('reads controls relative to the box, turned back for a turned box', () => {
    document.body.innerHTML = '<div id="surface"><div id="el"><span class="checkbox"></span><button hidden></button></div></div>';
    const surface = document.getElementById('surface')!;
    const element = document.getElementById('el')!;
    const rect = (left: number, top: number, width: number, height: number) => () =>
      ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top }) as DOMRect;
    surface.getBoundingClientRect = rect(10, 20, 1000, 1000);
    // Zoom 2: the box at document (100, 50); the control at client (10 + 2·110, 20 + 2·60), 8 × 8 document pixels.
    element.querySelector<HTMLElement>('.checkbox')!.getBoundingClientRect = rect(230, 140, 16, 16);
    element.querySelector<HTMLElement>('button')!.getBoundingClientRect = rect(0, 0, 0, 0);
    const box = { x: 100, y: 50, width: 40, height: 40, rotation: 0, origin: '0 0' as const };
    expect(controlRects(element, box, surface, 2)).toEqual([{ x: 10, y: 10, width: 8, height: 8 }]);

    // The same box turned a quarter about its corner: the control drawn at document (90, 60)–(98, 68)
    // sits at (10, 2)–(18, 10) of the unturned box.
    element.querySelector<HTMLElement>('.checkbox')!.getBoundingClientRect = rect(190, 140, 16, 16);
    const [turned] = controlRects(element, { ...box, rotation: 90 }, surface, 2);
    expect([turned.x, turned.y, turned.width, turned.height].map((n) => Math.round(n * 1000) / 1000)).toEqual([10, 2, 8, 8]);
  });
});
