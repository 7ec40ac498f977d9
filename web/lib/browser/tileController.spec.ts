import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { plainTile } from '../../tests/browserTile';
import { FakeHost, HostError } from '../../tests/fakeHost';
import { TileController, type TileHost } from './tileController';
import { TileEvents } from './tileEvents';
import { WebviewPlaces } from './webviews';

let host: FakeHost;
beforeEach(() => (host = new FakeHost()));
afterEach(() => host.dispose());

it('Back and Forward wait for the engine to report the step; a step the engine refused steers nothing', async () => {
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  for (const [cmd, direction, fails, pending] of [
    ['browser_go_back', -1, false, -1],
    ['browser_go_forward', 1, false, 1],
    ['browser_go_back', -1, true, null],
  ] as const) {
    host.handle(cmd, () => {
      if (fails) throw new HostError('no history');
      return null;
    });
    const state = Object.assign(plainTile('t'), { activeWebviewLabel: 'bw-t', entryAwaitingEngine: true });
    const tile = new TileController({ states: new Map([['t', state]]) } as unknown as TileHost, 't', state);
    await tile.step(direction);
    expect([cmd, fails, state.pendingNavDirection, state.entryAwaitingEngine]).toEqual([cmd, fails, pending, false]);
  }
  warn.mockRestore();
});

it('a tile closed or reset while its tab view is being made again gets no view for its old state', async () => {
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  for (const cmd of ['plugin:webview|webview_hide', 'plugin:webview|webview_close', 'browser_destroy_webview', 'browser_create_webview']) host.handle(cmd, () => null);
  host.handle('plugin:webview|get_all_webviews', () => []);
  for (const [replaced, created] of [
    [false, 1],
    [true, 0],
  ] as const) {
    const state = plainTile('t');
    const states = new Map([['t', state]]);
    const element = document.createElement('div');
    const events = new TileEvents({ root: () => null, tick: () => {}, coverChanged: () => {}, tileAt: () => null, select: () => {} });
    const tileHost = { states, element: () => element, canvas: () => ({ viewport: document.body }), creating: new Map(), places: new WebviewPlaces(), events };
    const before = host.commands().filter((c) => c === 'browser_create_webview').length;
    const done = new TileController(tileHost as unknown as TileHost, 't', state).createTabWebview('a');
    if (replaced) states.set('t', plainTile('t'));
    await done;
    expect([replaced, host.commands().filter((c) => c === 'browser_create_webview').length - before]).toEqual([replaced, created]);
  }
  error.mockRestore();
});

it('a page that reports as soon as its view is made is heard: the tile leaves its placeholder and takes the address', async () => {
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  for (const cmd of ['plugin:webview|webview_hide', 'plugin:webview|webview_close', 'browser_destroy_webview']) host.handle(cmd, () => null);
  host.handle('plugin:webview|get_all_webviews', () => []);
  // The page navigates and loads before the host has even answered the creation.
  host.handle('browser_create_webview', (request) => {
    const { label } = request.args as { label: string };
    host.emit(`browser-navigated:${label}`, 'https://a.test/next');
    host.emit(`browser-loaded:${label}`, 'https://a.test/next');
    return null;
  });
  const state = plainTile('t');
  const element = document.createElement('div');
  const pictures = { setSpinner: vi.fn(), fadePlaceholder: vi.fn(), captureFreezeFrame: vi.fn() };
  const events = new TileEvents({ root: () => null, tick: () => {}, coverChanged: () => {}, tileAt: () => null, select: () => {} });
  const tileHost = {
    states: new Map([['t', state]]),
    element: () => element,
    canvas: () => ({ viewport: document.body, markChanged: () => {} }),
    creating: new Map(),
    places: new WebviewPlaces(),
    events,
    pictures,
    zoomFor: () => 1,
    isFrozen: () => false,
    scheduleReconcile: () => {},
    schedulePlacement: () => {},
    controls: () => ({ showAddress: () => {}, applyHomeBackground: async () => {} }),
  };
  await new TileController(tileHost as unknown as TileHost, 't', state).createTabWebview('a');
  await new Promise((ok) => setTimeout(ok, 0));
  expect([state.webviewHiddenUntilLoaded, state.tabs[0].url, pictures.fadePlaceholder.mock.calls.length]).toEqual([false, 'https://a.test/next', 1]);
  events.unsubscribe(state);
  warn.mockRestore();
  error.mockRestore();
});
