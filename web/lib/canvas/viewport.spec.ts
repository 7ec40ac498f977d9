import { describe, expect, it } from 'vitest';
import {
  centringOffsets,
  keptInside,
  defaultView,
  readRememberedView,
  rememberView,
  scrollShowing,
  viewForCommand,
  viewportToDocument,
  zoomedAbout,
} from './viewport';

const viewport = { width: 1600, height: 900 };

describe('mapping', () => {
  it('centres a document smaller than the viewport', () => {
    expect(centringOffsets({ width: 1000, height: 500 }, 0.01)).toEqual({ x: 75, y: 0 });
    expect(centringOffsets(viewport, 0.7)).toEqual({ x: 0, y: 0 });
  });

  it('maps viewport points to the document and back', () => {
    const view = { zoom: 0.5, scrollLeft: 1000, scrollTop: 2000 };
    const doc = viewportToDocument({ x: 100, y: 50 }, view, viewport);
    expect(doc).toEqual({ x: 2200, y: 4100 });
    expect(scrollShowing(doc, { x: 100, y: 50 }, 0.5, viewport)).toEqual({ x: 1000, y: 2000 });
  });

  it('keeps the document point under the pointer while zooming, and refuses a clamped no-op', () => {
    const view = { zoom: 0.7, scrollLeft: 29447.5, scrollTop: 29597.5 };
    const at = { x: 300, y: 700 };
    const before = viewportToDocument(at, view, viewport);
    const zoomed = zoomedAbout(view, 0.0175, at, viewport)!;
    expect(zoomed.zoom).toBeCloseTo(0.7175, 10);
    const after = viewportToDocument(at, zoomed, viewport);
    expect(after.x).toBeCloseTo(before.x, 6);
    expect(after.y).toBeCloseTo(before.y, 6);
    expect(zoomedAbout({ ...view, zoom: 3 }, 0.0175, at, viewport)).toBeNull();
  });

  it('opens a canvas without a remembered view at 0.7 centred on (42925, 42925)', () => {
    const view = defaultView(viewport);
    expect(view.zoom).toBe(0.7);
    expect(viewportToDocument({ x: 800, y: 450 }, view, viewport)).toEqual({ x: 42925, y: 42925 });
  });

  it.each([
    [0.7, {}, 0.4],
    [0.3, {}, 0.3],
    [0.7, { zoomCeiling: 0.8 }, 0.7],
    [0.7, { targetZoom: 0 }, 0.01],
  ])('a viewport command at zoom %s with %j zooms to %s and centres the point', (zoom, extra, expected) => {
    const view = viewForCommand({ zoom, scrollLeft: 0, scrollTop: 0 }, { x: 1000, y: 2000, ...extra }, viewport);
    expect(view.zoom).toBe(expected);
    const centre = viewportToDocument({ x: 800, y: 450 }, view, viewport);
    expect(centre.x).toBeCloseTo(1000, 6);
    expect(centre.y).toBeCloseTo(2000, 6);
  });
});

describe('remembered view', () => {
  it('round-trips, clamps the zoom and ignores what it cannot read', () => {
    rememberView('a', { zoom: 0.9, scrollLeft: 10, scrollTop: 20 });
    expect(readRememberedView('a')).toEqual({ scrollLeft: 10, scrollTop: 20, zoomLevel: 0.9 });
    localStorage.setItem('elvora-viewport-b', JSON.stringify({ scrollLeft: 1, scrollTop: 2, zoomLevel: 9 }));
    expect(readRememberedView('b')?.zoomLevel).toBe(3);
    localStorage.setItem('elvora-viewport-c', '{nope');
    expect(readRememberedView('c')).toBeNull();
    localStorage.setItem('elvora-viewport-d', JSON.stringify({ scrollLeft: 'x', scrollTop: 2, zoomLevel: 1 }));
    expect(readRememberedView('d')).toBeNull();
    expect(readRememberedView('missing')).toBeNull();
  });
});

describe('keeping a box inside the view', () => {
  const start = { x: 100, y: 100 };
  const end = { x: 600, y: 400 };
  it.each([
    ['inside stays', { left: 200, top: 150, width: 100, height: 100 }, { x: 200, y: 150 }],
    ['past the left and top edges', { left: 29, top: 60, width: 492, height: 200 }, { x: 100, y: 100 }],
    ['past the right and bottom edges', { left: 550, top: 350, width: 100, height: 100 }, { x: 500, y: 300 }],
    ['wider and higher than the view', { left: 300, top: 300, width: 700, height: 400 }, { x: 100, y: 100 }],
  ])('%s', (_name, box, expected) => expect(keptInside(box, start, end)).toEqual(expected));
});
