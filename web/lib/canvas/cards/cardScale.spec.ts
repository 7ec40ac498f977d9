import { describe, expect, it } from 'vitest';
import { applyCardScale, cardScale } from './cardScale';

describe('card scale', () => {
  it.each([
    [800, 560, 400, 280, '1.650'],
    [400, 280, 400, 280, '1.000'],
    [100, 70, 400, 280, '0.880'],
    [480, 336, 400, 280, '1.200'],
    [300, 240, undefined, undefined, '1.000'],
    [300, 240, 0, Number.NaN, '1.000'],
  ])('%d×%d over %s×%s is %s', (width, height, baseWidth, baseHeight, scale) =>
    expect(cardScale(width, height, baseWidth, baseHeight)).toBe(scale));

  it('takes a missing base size from the card before scaling', () => {
    const card = document.createElement('div');
    Object.assign(card.style, { width: '400px', height: '280px' });
    applyCardScale(card);
    expect([card.dataset.baseWidth, card.dataset.baseHeight, card.style.getPropertyValue('--card-scale')]).toEqual(['400', '280', '1.000']);
    Object.assign(card.style, { width: '600px', height: '420px' });
    applyCardScale(card);
    expect(card.style.getPropertyValue('--card-scale')).toBe('1.500');
  });
});
