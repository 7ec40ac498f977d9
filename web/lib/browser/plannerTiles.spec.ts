import { expect, it } from 'vitest';
import { plannerTilesOf } from './plannerTiles';
import { newTileState } from './tileState';
import { BrowserTiles } from './tiles.svelte';

it("shows each tab with its own history position, the locked app, and no tile for an unknown id", () => {
  const tiles = new BrowserTiles();
  tiles.states.set(
    't1',
    newTileState({
      structureId: 't1',
      tabs: [
        { id: 'a', title: 'A', url: 'http://a.test/2' },
        { id: 'b', title: 'B', url: 'http://b.test/' },
      ],
      activeTabId: 'b',
      history: [['http://a.test/1', 'http://a.test/2', 'http://a.test/3'], ['http://b.test/']],
      historyIndex: [1, 0],
      lockedApp: null,
      allowLocal: false,
      profileMode: 'shared',
      profileId: null,
      downloadFolderOverride: null,
    }),
  );
  const planner = plannerTilesOf(tiles);
  expect(planner.tile('t1')).toEqual({
    id: 't1',
    tabs: [
      { id: 'a', url: 'http://a.test/2', title: 'A', historyIndex: 1, historyLength: 3 },
      { id: 'b', url: 'http://b.test/', title: 'B', historyIndex: 0, historyLength: 1 },
    ],
    activeTabId: 'b',
    lockedApp: null,
  });
  expect(planner.tiles().map((tile) => tile.id)).toEqual(['t1']);
  expect(planner.tile('nope')).toBeNull();
  expect(planner.webviewLabel('t1')).toBeNull();
  // Without an open canvas nothing is created.
  expect(planner.create('http://c.test/', { x: 0, y: 0 }, 'planner')).toBeNull();
});
