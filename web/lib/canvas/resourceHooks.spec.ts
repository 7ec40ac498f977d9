import { afterEach, describe, expect, it, vi } from 'vitest';
import { registerBrowserTileHost, TILE_PAGE_ZOOM_STEP, wheelZoomsTilePage, type BrowserTileHost } from './resourceHooks';

const element = (className: string, parent?: HTMLElement) => {
  const node = document.createElement('div');
  node.className = className;
  (parent ?? document.body).append(node);
  return node;
};
const wheelAt = (target: Element) => {
  const event = new WheelEvent('wheel', { ctrlKey: true, bubbles: true });
  Object.defineProperty(event, 'target', { value: target });
  return event;
};

afterEach(() => {
  registerBrowserTileHost(null);
  document.body.replaceChildren();
});

describe('Ctrl+wheel over a browser tile', () => {
  it('goes to the tile under the pointer, which decides whether its page zooms', () => {
    const tile = element('inserted-structure browser-structure');
    const header = element('browser-header', tile);
    const shape = element('inserted-structure');
    const zoomPage = vi.fn((_element: HTMLElement, target: Element) => target === header);
    registerBrowserTileHost({ zoomPage } as unknown as BrowserTileHost);
    expect([wheelZoomsTilePage(wheelAt(header), -1), wheelZoomsTilePage(wheelAt(tile), 1), wheelZoomsTilePage(wheelAt(shape), 1)]).toEqual([true, false, false]);
    expect(zoomPage.mock.calls).toEqual([
      [tile, header, -TILE_PAGE_ZOOM_STEP],
      [tile, tile, TILE_PAGE_ZOOM_STEP],
    ]);
    // A host that cannot zoom pages leaves the step to the canvas.
    registerBrowserTileHost({} as BrowserTileHost);
    expect(wheelZoomsTilePage(wheelAt(header), 1)).toBe(false);
  });
});
