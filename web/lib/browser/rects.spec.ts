import { describe, expect, it } from 'vitest';
import { subtract, visiblePiece, type Rect } from './rects';

const r = (x: number, y: number, w: number, h: number): Rect => ({ x, y, w, h });
const canvas = r(0, 0, 2000, 2000);

describe('visible rectangle', () => {
  it('subtracts into bands above and below, then left and right', () => {
    expect(subtract(r(0, 0, 100, 100), r(200, 200, 10, 10))).toEqual([r(0, 0, 100, 100)]);
    expect(subtract(r(0, 0, 100, 100), r(40, 40, 20, 20))).toEqual([r(0, 0, 100, 40), r(0, 60, 100, 40), r(0, 40, 40, 20), r(60, 40, 40, 20)]);
  });

  it.each([
    ['no occluder', r(100, 100, 400, 300), [], r(100, 100, 400, 300)],
    ['a panel over the left half', r(100, 100, 400, 300), [r(0, 0, 300, 2000)], r(300, 100, 200, 300)],
    ['a menu cutting an L-shape: the larger part wins', r(0, 0, 400, 300), [r(300, 0, 200, 100)], r(0, 100, 400, 200)],
    ['equal pieces: the first one', r(0, 0, 400, 300), [r(0, 100, 400, 100)], r(0, 0, 400, 100)],
    ['fully covered', r(0, 0, 100, 100), [r(0, 0, 100, 100)], null],
    ['clipped by the canvas edge', r(1900, 0, 400, 300), [], r(1900, 0, 100, 300)],
  ])('%s', (_name, viewport, occluders, expected) => {
    expect(visiblePiece(viewport, canvas, occluders)).toEqual(expected);
  });

  it('is not visible outside or with an empty canvas', () => {
    expect(visiblePiece(r(3000, 0, 10, 10), canvas, [])).toBeNull();
    expect(visiblePiece(r(0, 0, 10, 10), r(0, 0, 0, 100), [])).toBeNull();
  });
});
