import { describe, expect, it } from 'vitest';
import { workbenchPlace } from './resources';

describe('a new Workbench', () => {
  it.each([
    // A view of 2000 by 1200 document pixels at zoom 1: centred.
    [{ left: 0, top: 0, width: 2000, height: 1200 }, 1, { x: 280, y: 150 }],
    // Zoom 0.5 (36 screen pixels are 72 document pixels): centred across, where it fits with 72 to spare;
    // down, where it does not, its top stays 72 inside.
    [{ left: 1000, top: 500, width: 1600, height: 1000 }, 0.5, { x: 1080, y: 572 }],
    // A view smaller than the Workbench keeps its top-left 36 screen pixels inside.
    [{ left: 1000, top: 500, width: 1200, height: 700 }, 1, { x: 1036, y: 536 }],
  ])('in the view %j at zoom %s has its corner at %j', (view, zoom, place) => {
    expect(workbenchPlace(view, zoom)).toEqual(place);
  });
});
