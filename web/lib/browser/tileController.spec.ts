import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { plainTile } from '../../tests/browserTile';
import { FakeHost, HostError } from '../../tests/fakeHost';
import { TileController, type TileHost } from './tileController';
import { TileEvents } from './tileEvents';
import { browserDestroyWebview } from '$lib/api/browserCommands';
import { destroyWebview, WebviewPlaces } from './webviews';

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
    // Its view's own history holds all three entries.
    const state = Object.assign(plainTile('t'), { activeWebviewLabel: 'bw-t', entryAwaitingEngine: true, history: [['https://a.test/', 'https://b.test/', 'https://c.test/']], historyIndex: [1], engineSpans: { a: { base: 0, top: 2 } } });
    const tile = new TileController({ states: new Map([['t', state]]) } as unknown as TileHost, 't', state);
    await tile.step(direction);
    expect([cmd, fails, state.pendingNavDirection, state.entryAwaitingEngine]).toEqual([cmd, fails, pending, false]);
  }
  warn.mockRestore();
});

// The tile host of a plain tile 't' whose element is `element`.
function creationHost(state: ReturnType<typeof plainTile>, element: HTMLElement) {
  const states = new Map([['t', state]]);
  const events = new TileEvents({ root: () => null, tick: () => {}, coverChanged: () => {}, tileAt: () => null, select: () => {} });
  const tileHost = {
    states,
    element: () => element,
    canvas: () => ({ viewport: document.body }),
    creating: new Map(),
    places: new WebviewPlaces(),
    events,
    zoomFor: () => 1,
    isFrozen: () => false,
    scheduleReconcile: () => {},
    schedulePlacement: () => {},
  };
  return { states, events, tileHost: tileHost as unknown as TileHost };
}

const viewCommands = (from: number) =>
  host.commands().slice(from).filter((c) => ['browser_create_webview', 'browser_destroy_webview', 'plugin:event|listen'].includes(c));

it('a tile closed or reset while its tab view is being made keeps no view for its old state', async () => {
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  for (const cmd of ['plugin:webview|webview_hide', 'plugin:webview|webview_close', 'browser_destroy_webview', 'browser_create_webview', 'browser_register_accelerator_keys', 'plugin:webview|set_webview_zoom']) host.handle(cmd, () => null);
  host.handle('plugin:webview|get_all_webviews', () => []);
  for (const [replaced, views] of [
    [false, ['browser_create_webview']],
    [true, ['browser_create_webview', 'browser_destroy_webview']],
  ] as const) {
    const state = plainTile('t');
    const { states, events, tileHost } = creationHost(state, document.createElement('div'));
    const before = host.requests.length;
    const done = new TileController(tileHost, 't', state).createTabWebview('a');
    if (replaced) states.set('t', plainTile('t'));
    await done;
    expect([replaced, viewCommands(before).filter((c) => c !== 'plugin:event|listen')]).toEqual([replaced, views]);
    events.unsubscribe(state);
  }
  warn.mockRestore();
});

it('the creation goes out with the subscriptions, before any answer; a view left under the label goes first when it refuses', async () => {
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  for (const cmd of ['plugin:webview|webview_hide', 'plugin:webview|webview_close', 'browser_register_accelerator_keys', 'plugin:webview|set_webview_zoom']) host.handle(cmd, () => null);
  for (const leftOver of [false, true]) {
    let left = leftOver;
    host.handle('plugin:webview|get_all_webviews', () => (left ? [{ label: 'bw-t-a', windowLabel: 'main' }] : []));
    host.handle('browser_destroy_webview', () => ((left = false), null));
    host.handle('browser_create_webview', (request) => {
      const { label } = request.args as { label: string };
      if (left) throw new HostError(`a webview with label \`${label}\` already exists`);
      return null;
    });
    const state = plainTile('t');
    const { events, tileHost } = creationHost(state, document.createElement('div'));
    const before = host.requests.length;
    const done = new TileController(tileHost, 't', state).createTabWebview('a');
    // Sent in the same turn, before the host has answered anything.
    expect(host.commands().slice(before)).toEqual([...Array(5).fill('plugin:event|listen'), 'browser_create_webview']);
    await done;
    const views = viewCommands(before).filter((c) => c !== 'plugin:event|listen');
    expect([leftOver, views, Object.keys(state.webviewLabels)]).toEqual([
      leftOver,
      leftOver ? ['browser_create_webview', 'browser_destroy_webview', 'browser_create_webview'] : ['browser_create_webview'],
      ['a'],
    ]);
    events.unsubscribe(state);
  }
  warn.mockRestore();
});

it('a creation refused for its address is asked for once: the tile keeps its placeholder', async () => {
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  host.handle('plugin:webview|get_all_webviews', () => []);
  host.handle('browser_create_webview', () => {
    throw new HostError('Browser navigation host could not be resolved.');
  });
  const state = plainTile('t');
  const { events, tileHost } = creationHost(state, document.createElement('div'));
  const before = host.requests.length;
  await new TileController(tileHost, 't', state).createTabWebview('a');
  const logged = error.mock.calls.filter(([text]) => String(text).startsWith('[Browser] Failed to create webview')).length;
  expect([viewCommands(before).filter((c) => c !== 'plugin:event|listen'), state.webviewLabels, logged]).toEqual([['browser_create_webview'], {}, 1]);
  events.unsubscribe(state);
  error.mockRestore();
});

it('a view still being closed under the label is gone before the new one is asked for', async () => {
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  let left = true;
  for (const cmd of ['plugin:webview|webview_hide', 'plugin:webview|webview_close', 'browser_register_accelerator_keys', 'plugin:webview|set_webview_zoom']) host.handle(cmd, () => null);
  host.handle('plugin:webview|get_all_webviews', () => (left ? [{ label: 'bw-t-a', windowLabel: 'main' }] : []));
  host.handle('browser_destroy_webview', () => ((left = false), null));
  host.handle('browser_create_webview', () => {
    if (left) throw new HostError('a webview with label `bw-t-a` already exists');
    return null;
  });
  const state = plainTile('t');
  const { events, tileHost } = creationHost(state, document.createElement('div'));
  const before = host.requests.length;
  // The tile's earlier state is closing its view (an undo restored the tile), and the new state makes one.
  const closing = destroyWebview('bw-t-a', browserDestroyWebview);
  await new TileController(tileHost, 't', state).createTabWebview('a');
  await closing;
  expect([viewCommands(before).filter((c) => c !== 'plugin:event|listen'), state.webviewLabels]).toEqual([
    ['browser_destroy_webview', 'browser_create_webview'],
    { a: 'bw-t-a' },
  ]);
  events.unsubscribe(state);
  warn.mockRestore();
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
