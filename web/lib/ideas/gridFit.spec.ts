import { expect, it } from 'vitest';
import { gridMaxHeight, gridScrollState } from './gridFit';

it.each([
  [1000, 100, 3 * 230 + 2 * 24 + 24],
  [100 + 64 + 254 * 2 + 10, 100, 2 * 230 + 24 + 24],
  [100 + 64 + 254, 100, 230 + 24],
  [100 + 64 + 253, 100, null],
])('a window %d high with the grid at %d allows %s', (height, top, max) => {
  expect(gridMaxHeight(height, top)).toBe(max);
});

it('measures the drawn scroll bar', () => {
  expect(gridScrollState({ windowHeight: 0, gridTop: 0, scrollTop: 0, scrollHeight: 500, clientHeight: 500 })).toMatchObject({ scrollable: false, atTop: true, atBottom: true, thumbHeight: 0 });
  const middle = gridScrollState({ windowHeight: 0, gridTop: 0, scrollTop: 250, scrollHeight: 1000, clientHeight: 500 });
  expect(middle).toMatchObject({ scrollable: true, atTop: false, atBottom: false });
  expect(middle.thumbHeight).toBeCloseTo(246);
  expect(middle.thumbOffset).toBeCloseTo(123);
  expect(gridScrollState({ windowHeight: 0, gridTop: 0, scrollTop: 5000, scrollHeight: 100000, clientHeight: 100 }).thumbHeight).toBe(40);
});
