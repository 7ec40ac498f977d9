import { describe, expect, it } from 'vitest';
import { scrollToShow } from './tabStrip';

describe('keeping the active tab in view', () => {
  it.each([
    ['already shown', 100, 300, 150, 100, 100],
    ['left of the view', 100, 300, 40, 100, 40],
    ['right of the view', 100, 300, 350, 100, 150],
    ['wider than the view', 100, 300, 500, 400, 500],
  ])('%s', (_, scrollLeft, viewWidth, tabLeft, tabWidth, expected) => {
    expect(scrollToShow(scrollLeft, viewWidth, tabLeft, tabWidth)).toBe(expected);
  });
});
