import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { plainTile } from '../../tests/browserTile';
import { FakeHost } from '../../tests/fakeHost';
import { normalizeLockedApp } from './lockedApps';
import { TilePictures } from './tilePictures';
import type { BrowserTileState } from './tileState';
import { WebviewPlaces } from './webviews';

let host: FakeHost;
let states: Map<string, BrowserTileState>;
let elements: Map<string, HTMLElement>;
let frozen: Set<string>;
let scroller: HTMLElement;

const rect = (x: number, y: number, w: number, h: number) => () => new DOMRect(x, y, w, h);

function tile(id: string, over: Partial<BrowserTileState> = {}): BrowserTileState {
  const state = Object.assign(plainTile(id), { activeWebviewLabel: `bw-${id}`, webviewHiddenUntilLoaded: false }, over);
  const element = document.createElement('div');
  element.className = 'browser-structure';
  element.innerHTML =
    '<div class="browser-viewport"></div><div class="browser-freeze-overlay" data-freeze-state="hidden"><img class="browser-freeze-image"></div>';
  // Side by side: a later tile covers an earlier one where they meet.
  const left = 10 + 120 * states.size;
  element.querySelector<HTMLElement>('.browser-viewport')!.getBoundingClientRect = rect(left, 10, 100, 100);
  element.getBoundingClientRect = rect(left, 10, 100, 100);
  scroller.append(element);
  states.set(id, state);
  elements.set(id, element);
  return state;
}

const pictures = () =>
  new TilePictures({
    states,
    element: (id) => elements.get(id) ?? null,
    zoom: () => 1,
    viewport: () => scroller,
    isFrozen: (id) => frozen.has(id),
    places: new WebviewPlaces(),
    schedulePlacement: () => {},
  });

const shown = (id: string) => elements.get(id)!.querySelector<HTMLElement>('.browser-freeze-overlay')!.dataset.freezeState;

beforeEach(() => {
  host = new FakeHost();
  host.handle('browser_capture_preview', (r) => `data:image/png;base64,${(r.args as { label: string }).label}`);
  states = new Map();
  elements = new Map();
  frozen = new Set();
  scroller = document.createElement('div');
  scroller.getBoundingClientRect = rect(0, 0, 1000, 1000);
  Object.defineProperty(scroller, 'clientWidth', { value: 1000 });
  Object.defineProperty(scroller, 'clientHeight', { value: 1000 });
  document.body.append(scroller);
});

afterEach(() => {
  host.dispose();
  document.body.replaceChildren();
});

describe('tile pictures', () => {
  it('shows the frame under the page, the frame or a fallback while frozen, nothing for locked or loading pages', () => {
    const cases: [string, Partial<BrowserTileState>, boolean, string][] = [
      ['plain', {}, false, 'image'],
      ['plain, no picture yet', { freezeFrameDataUrls: {} }, false, 'hidden'],
      ['locked', { lockedApp: normalizeLockedApp({ platformId: 'x', label: 'X', launchUrl: 'https://x.test/', allowedDomains: ['x.test'] }) }, false, 'hidden'],
      ['loading', { webviewHiddenUntilLoaded: true }, false, 'hidden'],
      ['frozen', {}, true, 'image'],
      ['frozen, no picture', { freezeFrameDataUrls: {} }, true, 'fallback'],
      ['menu open, no picture', { freezeFrameDataUrls: {}, hamburgerMenuInsideViewport: true }, false, 'hidden'],
      ['menu open', { hamburgerMenuInsideViewport: true }, false, 'image'],
    ];
    const subject = pictures();
    for (const [name, over, isFrozen, expected] of cases) {
      tile(name, { freezeFrameDataUrls: { a: 'data:image/png;base64,A' }, ...over });
      if (isFrozen) frozen.add(name);
      subject.updateFreezeFrame(name);
      expect([name, shown(name)]).toEqual([name, expected]);
    }
  });

  it('the periodic capture takes the tiles in view longest without a picture, a few at a time, none frozen', async () => {
    for (const id of ['t1', 't2', 't3', 't4', 't5', 't6']) tile(id);
    frozen.add('t2');
    const subject = pictures();
    [6, 1, 5, 2, 4, 3].forEach((at, i) => subject.capturedAt.set(`t${i + 1}`, at));
    subject.refreshInView();
    await new Promise((ok) => setTimeout(ok, 0));
    const asked = host.requests.filter((r) => r.cmd === 'browser_capture_preview').map((r) => (r.args as { label: string }).label);
    expect(asked).toEqual(['bw-t4', 'bw-t6', 'bw-t5', 'bw-t3']);
  });

  it('a picture of a web view cut back to a part of the viewport is drawn over that part, one of all of it over all', async () => {
    // A dialog covers the right 60 pixels of the viewport (10..110): the web view keeps the left 40.
    const dialog = document.createElement('div');
    dialog.setAttribute('role', 'dialog');
    dialog.getBoundingClientRect = rect(50, 0, 200, 300);
    document.body.append(dialog);
    const subject = pictures();
    tile('cut', { freezeFrameDataUrls: {} });
    await subject.captureFreezeFrame('cut');
    const img = () => elements.get('cut')!.querySelector<HTMLImageElement>('.browser-freeze-image')!;
    const place = () => (img().hasAttribute('data-page-place') ? ['--page-x', '--page-y', '--page-w', '--page-h'].map((name) => Number(img().style.getPropertyValue(name))) : null);
    expect(shown('cut')).toBe('image');
    expect(place()).toEqual([0, 0, 40, 100]);
    dialog.remove();
    await subject.captureFreezeFrame('cut');
    expect(place()).toBeNull();
  });
});
