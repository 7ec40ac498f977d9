// The layout arithmetic of the structure kinds.
import { describe, expect, it } from 'vitest';
import { spacingValue } from './connector';
import { decisionSize, nextRotation } from './flowchart';
import { dragLeftHandle, dragRightHandle, readBar } from './gantt';
import { kanbanSize } from './kanban';
import { matrixColumns, matrixPosition, matrixSize } from './matrix';
import { atLeastFifty, branchLayout, centralLayout, cssAngle, legacyOffset } from './mindmap';
import { dragLeft, fishboneHeight, fishboneWidth, newCauseSide, spacedLefts, usableWidth } from './fishbone';
import { timelineWidth } from './timeline';
import { circleLeft, nextFontSize, overlapCentre } from './venn';
import { layerCount } from './hierarchy';
import { targetNames } from './decisionTree';

describe('priority matrix', () => {
  it.each([
    [1, 2],
    [4, 2],
    [5, 3],
    [9, 3],
    [10, 4],
    [17, 5],
  ])('%i cells take %i columns', (n, k) => expect(matrixColumns(n)).toBe(k));

  it('fills the top right square, then each ring: the new row right to left, the new column bottom to top', () => {
    const order = (k: number, n: number) => Array.from({ length: n }, (_, i) => matrixPosition(i, k)).map(({ row, col }) => `${row},${col}`);
    expect(order(2, 4)).toEqual(['1,1', '1,2', '2,1', '2,2']);
    expect(order(3, 9)).toEqual(['1,2', '1,3', '2,2', '2,3', '3,3', '3,2', '3,1', '2,1', '1,1']);
    expect(matrixPosition(4, 3)).toEqual({ row: 3, col: 3 });
    expect(matrixPosition(9, 4)).toEqual({ row: 4, col: 4 });
    // Every cell of a grid gets its own place.
    const places = new Set(order(5, 25));
    expect(places.size).toBe(25);
  });

  it.each([
    [2, 280, 200],
    [3, 390, 300],
    [4, 520, 400],
  ])('%i columns make %i by %i', (k, width, height) => expect(matrixSize(k)).toEqual({ width, height }));
});

describe('timeline width', () => {
  it.each([
    [5, 500, 500],
    [6, 500, 580],
    [2, 500, 500],
    [3, 300, 400],
    [10, 580, 940],
  ])('%i phases at %i px: %i', (phases, current, width) => expect(timelineWidth(phases, current)).toBe(width));
});

describe('Gantt bars', () => {
  it.each([
    ['60%', '0%', { width: 60, margin: 0 }],
    ['', '', { width: 40, margin: 0 }],
    ['abc', 'x', { width: 40, margin: 0 }],
    ['-30%', '10%', { width: 10, margin: 10 }],
    ['90%', '50%', { width: 90, margin: 10 }],
  ])('a stored bar %s / %s reads as %o', (width, margin, bar) => expect(readBar(width, margin)).toEqual(bar));

  it.each([
    [{ width: 60, margin: 30 }, 50, { width: 70, margin: 30 }],
    [{ width: 60, margin: 30 }, -80, { width: 10, margin: 30 }],
    [{ width: 40, margin: 0 }, 5, { width: 45, margin: 0 }],
  ])('the right handle of %o moved %i', (bar, d, next) => expect(dragRightHandle(bar, d)).toEqual(next));

  it.each([
    [{ width: 60, margin: 30 }, -10, { width: 70, margin: 20 }],
    [{ width: 60, margin: 30 }, -50, { width: 90, margin: 0 }],
    [{ width: 60, margin: 30 }, 80, { width: 10, margin: 80 }],
    [{ width: 40, margin: 0 }, -20, { width: 40, margin: 0 }],
  ])('the left handle of %o moved %i keeps the end', (bar, d, next) => expect(dragLeftHandle(bar, d)).toEqual(next));
});

describe('flow chart', () => {
  it.each([
    ['Decision?', 140, 14, 35],
    ['x'.repeat(15), 140, 14, 35],
    ['x'.repeat(16), 170, 13, 43],
    ['<b>' + 'x'.repeat(30) + '</b>', 170, 13, 43],
    ['x'.repeat(50), 200, 12, 50],
    ['x'.repeat(80), 230, 11, 58],
    ['x'.repeat(120), 260, 10, 65],
    ['x'.repeat(121), 290, 10, 73],
    ['   ', 140, 14, 35],
  ])('a decision with %j is %i square at %i px', (text, size, fontSize, padding) => expect(decisionSize(text)).toEqual({ size, fontSize, padding }));

  it.each([
    [0, 45],
    [315, 0],
    [-45, 0],
  ])('rotation %i turns to %i', (from, to) => expect(nextRotation(from)).toBe(to));
});

describe('mind map', () => {
  it('places four branches on the radii of their sizes', () => {
    const layout = branchLayout(4, 0, { w: 52, h: 26 }, { w: 48, h: 22 }, { w: 0, h: 0 });
    expect([layout.rx, layout.ry, layout.width, layout.height]).toEqual([154, 111, 492, 350]);
    expect(layout.positions).toEqual([
      { x: 0, y: -111 },
      { x: 154, y: 0 },
      { x: 0, y: 111 },
      { x: -154, y: 0 },
    ]);
  });

  it('widens the radii for central ideas and many branches', () => {
    const withIdeas = branchLayout(4, 2, { w: 104, h: 52 }, { w: 48, h: 22 }, { w: 38, h: 20 });
    // m = max(66, 78, 172) = 172, g = 172 + 48 + 42 = 262; h = max(58, 62, 96) = 96, k = 146.
    expect([withIdeas.rx, withIdeas.ry]).toEqual([262, 189]);
    const many = branchLayout(20, 0, { w: 104, h: 52 }, { w: 48, h: 22 }, { w: 0, h: 0 });
    expect(many.rx).toBe(410);
    expect(branchLayout(0, 0, { w: 104, h: 52 }, { w: 48, h: 22 }, { w: 0, h: 0 }).positions).toEqual([]);
  });

  it('sets central ideas on a circle and grows the map to hold it', () => {
    const layout = centralLayout(3, 40, 0);
    expect(layout.r).toBe(100);
    expect(layout.side).toBe(Math.max(380, 2 * 100 + 64 + 96));
    expect(layout.positions[0]).toEqual({ x: 0, y: -100 });
  });

  it.each([
    ['-90deg', '100px', { x: 0, y: -100 }],
    ['0deg', '100px', { x: 100, y: 0 }],
    ['180deg', '100px', { x: -100, y: 0 }],
    ['0.25turn', '50', { x: 0, y: 50 }],
    ['bogus', '100px', null],
    ['90deg', '', null],
  ])('an older angle %s and radius %s become %o', (angle, radius, offset) => expect(legacyOffset(angle, radius)).toEqual(offset));

  it('reads CSS angles', () => {
    expect(cssAngle('3.14159rad')).toBeCloseTo(3.14159);
    expect(cssAngle('')).toBeNull();
  });

  it.each([
    [100, 0, null, { x: 100, y: 0 }],
    [10, 0, null, { x: 50, y: 0 }],
    [0, 0, { x: 0, y: 30 }, { x: 0, y: 50 }],
    [0, 0, null, { x: 0, y: -50 }],
  ])('a central idea dropped at %i,%i stays 50 away', (x, y, previous, at) => expect(atLeastFifty(x, y, previous)).toEqual(at));
});

describe('fishbone', () => {
  it('alternates sides: odd counts go on top', () => {
    expect([1, 2, 3, 4, 5].map(newCauseSide)).toEqual(['top', 'bottom', 'top', 'bottom', 'top']);
  });

  it.each([
    [2, 2, 400, 400],
    [3, 2, 400, 450],
    [5, 4, 600, 650],
    [1, 0, 900, 900],
  ])('%i top and %i bottom causes at %i wide: %i', (top, bottom, current, width) => expect(fishboneWidth(top, bottom, current)).toBe(width));

  it.each([
    [0, 0, 200, 200],
    [1, 1, 200, 300],
    [2, 0, 350, 350],
    [3, 1, 200, 400],
  ])('sub-cause nesting %i and %i at %i high: %i', (top, bottom, current, height) => expect(fishboneHeight(top, bottom, current)).toBe(height));

  it('spreads the causes of a side over the usable width', () => {
    expect(usableWidth(316, 400)).toBe(266);
    expect(usableWidth(0, 400)).toBe(270);
    expect(spacedLefts(1, 266)).toEqual([153]);
    expect(spacedLefts(3, 200)).toEqual([20, 120, 220]);
    expect(spacedLefts(2, Number.NaN)).toEqual([20, 20]);
    expect(spacedLefts(2, -40)).toEqual([20, 20]);
  });

  it.each([
    [5, 400, 20],
    [200, 400, 200],
    [390, 400, 370],
    [100, 40, 20],
  ])('a cause dragged to %i in %i stays at %i', (left, width, at) => expect(dragLeft(left, width)).toBe(at));
});

describe('Venn diagram', () => {
  it.each([
    ['left', -200, -20],
    ['left', 30, 30],
    ['left', 100, 60],
    ['right', 0, 60],
    ['right', 200, 140],
  ] as const)('the %s circle dragged to %i stops at %i', (side, left, at) => expect(circleLeft(side, left, 280, 160)).toBe(at));

  it('centres the overlap label between the circles', () => expect(overlapCentre(20, 160, 100)).toBe(140));

  it.each([
    [16, 1, 17],
    [8, -1, 8],
    [null, 1, 17],
    [Number.NaN, -1, 15],
  ])('a label at %s px stepped by %i: %i', (size, step, next) => expect(nextFontSize(size, step)).toBe(next));
});

describe('lists of targets and spacing', () => {
  it.each([
    [undefined, 10],
    ['1', 2],
    ['12', 12],
    ['99', 30],
    ['abc', 10],
  ])('the stored spacing %s shows as %i', (stored, value) => expect(spacingValue(stored)).toBe(value));

  it('offers hierarchy layers 0..max(2, depth + 1) - 1 and decision-tree layers from 2', () => {
    expect([0, 1, 2, 4].map(layerCount)).toEqual([2, 2, 3, 5]);
    expect(targetNames(2)).toEqual(['Root Layer', 'Layer 2', 'Layer 3']);
  });

  it.each([
    [0, 0, 400, 220],
    [500.2, 300, 509, 308],
    [Number.NaN, -5, 400, 220],
  ])('a Kanban board with content %s by %s is %i by %i', (w, h, width, height) => expect(kanbanSize(w, h)).toEqual({ width, height }));
});
