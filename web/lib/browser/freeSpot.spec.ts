import { describe, expect, it } from 'vitest';
import { freeSpot } from './freeSpot';

const view = { x: 0, y: 0, w: 2000, h: 1200 };
const size = { w: 600, h: 400 };

describe('where a new tile goes', () => {
  it.each([
    ['centred on a point in the middle', { x: 1000, y: 600 }, [], { x: 700, y: 400 }],
    ['kept inside the view near its edge', { x: 1990, y: 10 }, [], { x: 1364, y: 36 }],
  ])('%s', (_name, centre, taken, expected) => {
    expect(freeSpot(size, view, centre, taken)).toEqual(expected);
  });

  it('goes to a free place in view, near the point, beside an item it would cover', () => {
    const item = { x: 650, y: 350, w: 700, h: 500 };
    const spot = freeSpot(size, view, { x: 1000, y: 600 }, [item]);
    const overlaps = spot.x < item.x + item.w && spot.x + size.w > item.x && spot.y < item.y + item.h && spot.y + size.h > item.y;
    expect(overlaps).toBe(false);
    expect(spot.x >= 36 && spot.y >= 36 && spot.x + size.w <= 1964 && spot.y + size.h <= 1164).toBe(true);
    expect(Math.abs(spot.y - 400)).toBeLessThan(60);
  });

  it('shows the start of an item larger than the view', () => {
    expect(freeSpot({ w: 3000, h: 2000 }, view, { x: 1000, y: 600 }, [])).toEqual({ x: 0, y: 0 });
  });
});
