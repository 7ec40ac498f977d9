import { describe, expect, it } from 'vitest';
import { hexToHsv, hsvToHex, placePopover } from './colorMath';

describe('colour conversion', () => {
  it.each([
    [{ h: 0, s: 1, v: 1 }, '#ff0000'],
    [{ h: 120, s: 1, v: 1 }, '#00ff00'],
    [{ h: 240, s: 1, v: 1 }, '#0000ff'],
    [{ h: 360, s: 1, v: 1 }, '#ff0000'],
    [{ h: 60, s: 1, v: 1 }, '#ffff00'],
    [{ h: 300, s: 0.5, v: 0.5 }, '#804080'],
    [{ h: 0, s: 0, v: 1 }, '#ffffff'],
    [{ h: 200, s: 0.3, v: 0 }, '#000000'],
  ])('%j is %s', (hsv, hex) => {
    expect(hsvToHex(hsv)).toBe(hex);
  });

  it.each(['#6d66d3', '#f4f4f5', '#000000', '#ffffff', '#123abc', '#FF8800'])('%s survives a round trip', (hex) => {
    expect(hsvToHex(hexToHsv(hex)!)).toBe(hex.toLowerCase());
  });

  it.each(['#fff', '6d66d3', '#6d66d3 ', '#gggggg', 'red', ''])('%j is not a colour text', (text) => {
    expect(hexToHsv(text)).toBeNull();
  });
});

describe('popover placement', () => {
  const viewport = { width: 1000, height: 800 };
  const box = (left: number, top: number, width = 100, height = 36) => ({
    left,
    top,
    right: left + width,
    bottom: top + height,
  });

  it.each([
    ['below, left-aligned', box(100, 100), { left: 100, top: 142 }],
    ['right-aligned near the right edge', box(850, 100), { left: 770, top: 142 }],
    ['above near the bottom edge', box(100, 700), { left: 100, top: 492 }],
    ['inside both near the bottom right', box(900, 760, 100, 36), { left: 812, top: 552 }],
    ['8px from the left for a trigger off the left edge', box(-50, 100), { left: 8, top: 142 }],
    ['8px from the top when it fits neither way', box(100, 20, 100, 700), { left: 100, top: 8 }],
  ])('%s', (_name, trigger, expected) => {
    const placed = placePopover(trigger, viewport);
    expect(placed).toEqual(expected);
    expect(placed.left + 180).toBeLessThanOrEqual(viewport.width - 8);
    expect(placed.top).toBeGreaterThanOrEqual(8);
  });
});
