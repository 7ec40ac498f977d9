import { afterEach, beforeEach, expect, it } from 'vitest';
import { plainTile } from '../../tests/browserTile';
import { FakeHost } from '../../tests/fakeHost';
import { TAB_EVENTS, TileEvents, type TabEventHandlers } from './tileEvents';

let host: FakeHost;
beforeEach(() => (host = new FakeHost()));
afterEach(() => host.dispose());

const state = () => plainTile('t');

const events = () => new TileEvents({ root: () => null, tick: () => {}, coverChanged: () => {}, tileAt: () => null, select: () => {} });

function recorder() {
  const seen: [string, string][] = [];
  const handlers = Object.fromEntries(TAB_EVENTS.map(([, name]) => [name, (value: string) => seen.push([name, value])])) as unknown as TabEventHandlers;
  return { seen, handlers };
}

it('routes each event of a view to its handler, subscribes a label once, and unsubscribing ends them all', async () => {
  const registry = events();
  const tile = state();
  const { seen, handlers } = recorder();
  // A second subscription of the label while the first is under way is ready when the first is.
  void registry.subscribe(tile, 'bw-1', handlers, () => true);
  await registry.subscribe(tile, 'bw-1', handlers, () => true);
  expect(tile.unlisteners).toHaveLength(TAB_EVENTS.length);
  host.emit('browser-navigated:bw-1', 'https://b.test/');
  host.emit('browser-accelerator:bw-1', 'ctrl+t');
  host.emit('browser-loaded:bw-2', 'https://other.test/');
  await new Promise((ok) => setTimeout(ok, 0));
  expect(seen).toEqual([
    ['navigated', 'https://b.test/'],
    ['accelerator', 'ctrl+t'],
  ]);
  registry.unsubscribe(tile);
  expect(tile.unlisteners).toEqual([]);
  await new Promise((ok) => setTimeout(ok, 0));
  expect(host.commands().filter((c) => c === 'plugin:event|unlisten')).toHaveLength(TAB_EVENTS.length);
  // A view made again after the tile's subscriptions ended is subscribed afresh.
  await registry.subscribe(tile, 'bw-1', handlers, () => true);
  expect(tile.unlisteners).toHaveLength(TAB_EVENTS.length);
});

it('a tile replaced while it subscribes keeps no subscription', async () => {
  const tile = state();
  let alive = true;
  const { handlers } = recorder();
  const done = events().subscribe(tile, 'bw-1', handlers, () => alive);
  alive = false;
  await done;
  expect(tile.unlisteners).toEqual([]);
  await new Promise((ok) => setTimeout(ok, 0));
  // Every event is listened to at once, and each listener is ended again.
  expect(host.commands().filter((c) => c === 'plugin:event|listen')).toHaveLength(TAB_EVENTS.length);
  expect(host.commands().filter((c) => c === 'plugin:event|unlisten')).toHaveLength(TAB_EVENTS.length);
});
