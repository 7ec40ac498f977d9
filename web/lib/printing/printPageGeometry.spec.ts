import { describe, expect, it } from 'vitest';
import { printPageGeometry } from './printPageGeometry';

describe('printPageGeometry', () => {
  it.each([
    // width, height, header, image height, page height (inches)
    [2000, 1000, false, 5.5, 5.5],
    [2000, 1000, true, 5.5, 6.125],
    [22000, 1000, false, 1, 1],
    [0, 0, false, 8.5, 8.5],
    [0, 0, true, 8.5, 9.125],
    [1000, 0, false, 8.5, 8.5],
    [1056, 1632, false, 17, 17],
  ])('%i x %i with header %s', (width, height, header, imageHeightIn, pageHeightIn) => {
    expect(printPageGeometry(width, height, header)).toEqual({
      pageWidthIn: 11,
      pageHeightIn,
      imageHeightIn,
      headerHeightIn: header ? 0.625 : 0,
    });
  });
});
