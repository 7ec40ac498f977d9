import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, HostError, type HostRequest } from '../../tests/fakeHost';
import type { CanvasContext } from '$lib/canvas/kindHooks';
import type { WebviewPlace } from '$lib/api/browserCommands';
import { TilePlacement, type PlacementTiles } from './tilePlacement';
import type { BrowserTileState } from './tileState';

let host: FakeHost;
let boxes: Map<Element, [number, number, number, number]>;
let tiles: PlacementTiles & { frames: string[]; captures: string[] };
let placement: TilePlacement;
let missing: Set<string>;

const batches = () => host.requests.filter((r: HostRequest) => r.cmd === 'browser_place_webviews').map((r) => (r.args as { places: WebviewPlace[] }).places);
const pause = (ms: number) => new Promise((ok) => setTimeout(ok, ms));
/** Waits until the passes have run out: no new batch over three frames' time (a loaded machine runs frames late). */
async function settle(): Promise<void> {
  let seen = -1;
  for (let quiet = 0; quiet < 3; ) {
    await pause(20);
    const count = host.requests.length;
    quiet = count === seen ? quiet + 1 : 0;
    seen = count;
  }
}
const place = (element: Element, x: number, y: number, w: number, h: number) => boxes.set(element, [x, y, w, h]);

function addTile(id: string, x: number, order: number): HTMLElement {
  const element = document.createElement('div');
  element.className = 'browser-structure';
  element.innerHTML = '<div class="browser-viewport"></div>';
  document.querySelector('.canvas-surface')!.append(element);
  place(element, x, 0, 300, 240);
  place(element.querySelector('.browser-viewport')!, x, 40, 300, 200);
  const state = { activeTabId: 't', activeWebviewLabel: `bw-${id}`, webviewLabels: { t: `bw-${id}` }, freezeFrameDataUrls: {}, tabZoom: {}, webviewHiddenUntilLoaded: false } as unknown as BrowserTileState;
  tiles.states.set(id, state);
  elements.set(id, element);
  placement.zOrder.set(id, order);
  placement.zCounter = Math.max(placement.zCounter, order);
  return element;
}
const elements = new Map<string, HTMLElement>();

beforeEach(() => {
  host = new FakeHost();
  missing = new Set();
  host.handle('browser_place_webviews', (r) => ({ missing: (r.args as { places: WebviewPlace[] }).places.map((p) => p.label).filter((l) => missing.has(l)) }));
  boxes = new Map();
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const [x, y, w, h] = boxes.get(this) ?? [0, 0, 0, 0];
    return { x, y, left: x, top: y, width: w, height: h, right: x + w, bottom: y + h, toJSON: () => ({}) } as DOMRect;
  });
  document.body.innerHTML = '<div class="canvas-viewport"><div class="canvas-surface"></div></div>';
  const viewport = document.querySelector<HTMLElement>('.canvas-viewport')!;
  place(viewport, 0, 0, 1000, 800);
  Object.defineProperty(viewport, 'clientWidth', { value: 1000 });
  Object.defineProperty(viewport, 'clientHeight', { value: 800 });
  const canvas = { viewport, view: () => ({ zoom: 1, scrollLeft: 0, scrollTop: 0 }) } as unknown as CanvasContext;
  elements.clear();
  tiles = {
    states: new Map(),
    frames: [],
    captures: [],
    element: (id) => elements.get(id),
    canvas: () => canvas,
    zoomFor: () => 1,
    reconcile: () => {},
    updateFreezeFrame: (id) => tiles.frames.push(id),
    hideFreezeFrame: () => {},
    captureFreezeFrame: (id) => tiles.captures.push(id),
    capturedAt: () => 0,
    pictureOutdated: () => {},
  };
  placement = new TilePlacement(tiles);
});

afterEach(() => {
  host.dispose();
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

describe('tile placement', () => {
  it('places every tile in one batch, raised back to front, and sends nothing while nothing changes', async () => {
    addTile('b', 500, 2);
    addTile('a', 0, 1);
    placement.schedulePlacement();
    await settle();
    expect(batches()).toEqual([
      [
        { label: 'bw-a', show: true, x: 0, y: 40, width: 300, height: 200, cornerRadius: 8, zoom: 1, raise: true },
        { label: 'bw-b', show: true, x: 500, y: 40, width: 300, height: 200, cornerRadius: 8, zoom: 1, raise: true },
      ],
    ]);
    placement.schedulePlacement();
    await settle();
    expect(batches()).toHaveLength(1);
    // Clicked, the back tile comes to the front: the stacking goes again, the geometry does not.
    placement.bringTileToFront('a', false, false);
    placement.schedulePlacement();
    await settle();
    expect(batches().at(-1)).toEqual([{ label: 'bw-b', raise: true }, { label: 'bw-a', raise: true }]);
  });

  it('a frozen tile is parked at once and left out of passes; its end places it again', async () => {
    addTile('a', 0, 1);
    addTile('b', 500, 2);
    placement.schedulePlacement();
    await settle();
    placement.beginTileInteraction('drag', 'a');
    await settle();
    expect(batches().at(-1)).toEqual([{ label: 'bw-a', x: -10000, y: -10000 }]);
    place(elements.get('b')!.querySelector('.browser-viewport')!, 520, 40, 300, 200);
    placement.schedulePlacement();
    await settle();
    expect(batches().at(-1)).toEqual([{ label: 'bw-b', show: true, x: 520, y: 40, width: 300, height: 200, cornerRadius: 8, raise: true }]);
    placement.endTileInteraction('drag');
    await settle();
    expect(batches().at(-1)?.map((p) => [p.label, p.x, p.raise])).toEqual([['bw-a', 0, true], ['bw-b', 520, true]]);
  });

  it('a park sent while a pass is under way is not taken for one already done', async () => {
    const element = addTile('a', 2000, 1);
    placement.schedulePlacement();
    await settle();
    // Scrolled into view: the pass that places it is still under way when the next scroll parks it.
    host.autoReply = false;
    place(element.querySelector('.browser-viewport')!, 0, 40, 300, 200);
    placement.schedulePlacement();
    await settle();
    placement.beginTileInteraction('scroll');
    expect(batches().map((b) => b.map((p) => p.x))).toEqual([[-10000], [0], [-10000]]);
    for (const request of host.held.splice(0)) host.answer(request);
  });

  it('a failed batch is sent again by the next pass; a tile without a view shows no picture', async () => {
    const element = addTile('a', 0, 1);
    host.handle('browser_place_webviews', () => {
      throw new HostError('down');
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    placement.schedulePlacement();
    await settle();
    expect(error).toHaveBeenCalledWith('[Browser] Webview sync failed:', expect.anything());
    error.mockRestore();
    missing.add('bw-a');
    host.handle('browser_place_webviews', (r) => ({ missing: (r.args as { places: WebviewPlace[] }).places.map((p) => p.label) }));
    placement.schedulePlacement();
    await settle();
    expect(batches()).toHaveLength(2);
    expect(batches()[1]).toEqual(batches()[0]);
    expect(tiles.frames).toEqual([]);
    expect(element.isConnected).toBe(true);
  });
});
