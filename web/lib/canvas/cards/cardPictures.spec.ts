import { describe, expect, it } from 'vitest';
import { thumbnailScale } from './cardPictures';

describe('PDF thumbnail scale', () => {
  it.each([
    [612, 792, 300 / 612],
    [600, 400, 0.5],
    [150, 200, 2],
    [0, 100, 1],
  ])('a %d×%d page is drawn at %f', (width, height, scale) => expect(thumbnailScale(width, height)).toBeCloseTo(scale, 6));
});
