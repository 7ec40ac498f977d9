import { describe, expect, it, vi } from 'vitest';
import { lockedAppFromPreset, LOCKED_APP_PRESETS } from './lockedApps';
import { completeStoredTile, duplicateStored, initialStateOf, rawFromInitialState, readTileAttributes, untrustedInitialState, writeTileAttributes, type ReadOptions } from './serialize';
import { newTileState } from './tileState';
import { clampPage, pageCount, pageOf } from './resources';

vi.mock('./tiles.svelte', () => ({ browserTiles: {} }));

let counter = 0;
const options = (over: Partial<ReadOptions> = {}): ReadOptions => ({
  tileId: 'tile',
  newId: () => `new-${++counter}`,
  home: 'https://home.test/',
  defaultDownloadFolder: '/downloads',
  trusted: true,
  ...over,
});

function plain() {
  const state = newTileState({
    structureId: 'tile-1',
    tabs: [
      { id: 'a', title: 'A', url: 'http://127.0.0.1:8000/a' },
      { id: 'b', title: 'B', url: 'https://b.test/' },
    ],
    activeTabId: 'b',
    history: [['http://127.0.0.1:8000/a'], ['https://x.test/', 'https://b.test/']],
    historyIndex: [0, 1],
    lockedApp: null,
    allowLocal: true,
    profileMode: 'isolated',
    profileId: 'p-1',
    downloadFolderOverride: null,
  });
  state.searchEngineOverride = 'bing';
  state.customHomeBackgroundPath = '/home/u/bg.png';
  state.tabZoom = { a: 1.5 };
  state.tabPinned = { b: true };
  return state;
}

function elements() {
  const outer = document.createElement('div');
  const inner = document.createElement('div');
  outer.append(inner);
  return { outer, inner };
}

// The inner element's tile attributes of `plain()`, in the order saved canvases hold them.
const FIXED_ORDER = [
  'data-active-tab-id',
  'data-browser-tabs',
  'data-browser-history',
  'data-browser-history-index',
  'data-browser-locked-app',
  'data-browser-mode',
  'data-browser-allow-local',
  'data-browser-profile-mode',
  'data-browser-profile-id',
  'data-browser-search-engine-override',
  'data-browser-custom-home-background-path',
  'data-browser-tab-zoom',
  'data-browser-tab-pinned',
  'data-browser-tab-read-mode',
];

describe('stored tiles', () => {
  it('round-trips a plain tile through its attributes', () => {
    const { outer, inner } = elements();
    const state = plain();
    writeTileAttributes(outer, inner, state);
    expect(outer.getAttribute('data-browser-profile-id')).toBe('p-1');
    const back = completeStoredTile(readTileAttributes(inner, 'tile-1'), options());
    expect(back).toMatchObject({
      tabs: state.tabs,
      activeTabId: 'b',
      history: state.history,
      historyIndex: [0, 1],
      allowLocal: true,
      profileMode: 'isolated',
      profileId: 'p-1',
      searchEngineOverride: 'bing',
      downloadFolderOverride: '/downloads',
      customHomeBackgroundPath: '/home/u/bg.png',
      tabZoom: { a: 1.5 },
      tabPinned: { b: true },
    });
    expect(initialStateOf(back)).toEqual({ ...initialStateOf(state), downloadFolderOverride: '/downloads' });
  });

  it('writes attributes and initial-state keys in the order saved canvases hold them', () => {
    const { outer, inner } = elements();
    const state = plain();
    writeTileAttributes(outer, inner, state);
    expect(inner.getAttributeNames()).toEqual(FIXED_ORDER);
    expect(inner.getAttribute('data-browser-tab-zoom')).toBe('{"a":1.5}');
    expect(JSON.stringify(initialStateOf(state))).toBe(
      '{"browserMode":"chrome","profileMode":"isolated","profileId":"p-1","allowLocal":true,"lockedApp":null,' +
        '"tabs":[{"id":"a","title":"A","url":"http://127.0.0.1:8000/a"},{"id":"b","title":"B","url":"https://b.test/"}],' +
        '"activeTabId":"b","history":[["http://127.0.0.1:8000/a"],["https://x.test/","https://b.test/"]],"historyIndex":[0,1],' +
        '"searchEngineOverride":"bing","downloadFolderOverride":null,"customHomeBackgroundPath":"/home/u/bg.png",' +
        '"tabZoom":{"a":1.5},"tabPinned":{"b":true},"tabReadMode":{}}',
    );
  });

  it('writes that order whatever order the element held before, and touches nothing when written again', () => {
    const { outer, inner } = elements();
    outer.setAttribute('data-browser-profile-id', 'old');
    outer.setAttribute('class', 'inserted-structure');
    outer.setAttribute('data-browser-profile-mode', 'shared');
    // The markup of a new tile, then local access granted after its first write.
    for (const name of ['class', 'data-instance-id', 'data-active-tab-id', 'data-browser-mode', 'data-platform-id', 'data-browser-locked-app']) inner.setAttribute(name, '');
    const state = plain();
    state.allowLocal = false;
    writeTileAttributes(outer, inner, state);
    state.allowLocal = true;
    writeTileAttributes(outer, inner, state);
    expect(inner.getAttributeNames()).toEqual(['class', 'data-instance-id', ...FIXED_ORDER]);
    expect(outer.getAttributeNames()).toEqual(['class', 'data-browser-profile-mode', 'data-browser-profile-id']);
    expect(outer.getAttribute('data-browser-profile-id')).toBe('p-1');
    const observer = new MutationObserver(() => {});
    observer.observe(outer, { attributes: true, subtree: true });
    writeTileAttributes(outer, inner, state);
    expect(observer.takeRecords()).toEqual([]);
    state.profileMode = 'shared';
    state.profileId = null;
    writeTileAttributes(outer, inner, state);
    expect(inner.hasAttribute('data-browser-profile-id') || outer.hasAttribute('data-browser-profile-id')).toBe(false);
    expect(new Set(observer.takeRecords().map((r) => r.attributeName))).toEqual(new Set(['data-browser-profile-mode', 'data-browser-profile-id']));
    observer.disconnect();
  });

  it('keeps what parsed before a broken attribute and empties the rest', () => {
    const { outer, inner } = elements();
    writeTileAttributes(outer, inner, plain());
    inner.setAttribute('data-browser-history', '[[broken');
    inner.setAttribute('data-browser-tab-zoom', '{nope');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const back = completeStoredTile(readTileAttributes(inner, 'tile-1'), options());
    expect(warn).toHaveBeenCalledWith('[Browser] Failed to restore state for instance tile-1');
    expect(back.tabs.map((t) => t.id)).toEqual(['a', 'b']);
    expect(back.history).toEqual([['http://127.0.0.1:8000/a'], ['https://b.test/']]);
    expect(back.tabZoom).toEqual({});
  });

  it('an untrusted import loses local access, the background path and the profile id', () => {
    const { outer, inner } = elements();
    writeTileAttributes(outer, inner, plain());
    const back = completeStoredTile(readTileAttributes(inner, 'tile-1'), options({ trusted: false }));
    expect(back.allowLocal).toBe(false);
    expect(back.customHomeBackgroundPath).toBeNull();
    expect(back.profileId).not.toBe('p-1');
    // The local tab keeps its address, which the host then refuses without local access.
    expect(back.tabs[0].url).toBe('http://127.0.0.1:8000/a');
  });

  it('an imported custom locked app and its reset snapshot lose local access', () => {
    const app = { platformId: 'custom-1', label: 'Dev', launchUrl: 'http://127.0.0.1:5173/', allowedDomains: ['127.0.0.1'], trimmedApp: true, sharedProfile: false, blockNewWindows: true, allowLocal: true };
    const raw = { ...rawFromInitialState({}), tabs: [{ id: 'x', title: 'Dev', url: app.launchUrl }], lockedApp: app };
    expect(completeStoredTile(raw, options()).lockedApp?.allowLocal).toBe(true);
    const imported = completeStoredTile(raw, options({ trusted: false }));
    expect([imported.allowLocal, imported.lockedApp?.allowLocal]).toEqual([false, false]);
    const snapshot = untrustedInitialState({ kind: 'browser', version: 1, allowLocal: true, lockedApp: app, customHomeBackgroundPath: '/x.png' });
    expect(snapshot).toMatchObject({ allowLocal: false, lockedApp: { allowLocal: false }, customHomeBackgroundPath: null });
    // Even read as trusted later (after "Load browser tile"), the cleaned snapshot grants nothing.
    expect(completeStoredTile(rawFromInitialState(snapshot), options()).lockedApp?.allowLocal).toBe(false);
  });

  it('a plain tile naming a locked profile gets its own', () => {
    const { outer, inner } = elements();
    const state = plain();
    state.profileId = 'locked-youtube';
    writeTileAttributes(outer, inner, state);
    expect(completeStoredTile(readTileAttributes(inner, 't'), options()).profileId).not.toBe('locked-youtube');
  });

  it('a locked tile keeps its active tab only, inside its domains, in the app profile', () => {
    const app = lockedAppFromPreset(LOCKED_APP_PRESETS.find((p) => p.id === 'youtube')!);
    const back = completeStoredTile(
      {
        ...rawFromInitialState({}),
        tabs: [
          { id: 'x', title: 'X', url: 'https://www.youtube.com/a' },
          { id: 'y', title: '', url: 'https://evil.test/' },
          { id: 'z', title: 'Z', url: 'https://www.youtube.com/c' },
        ],
        activeTabId: 'y',
        lockedApp: app,
        profileMode: 'shared',
      },
      options(),
    );
    expect(back.tabs).toEqual([{ id: 'y', title: 'Tab', url: 'https://www.youtube.com/' }]);
    expect([back.profileMode, back.profileId]).toEqual(['isolated', 'locked-youtube']);
  });

  it('no tabs: one tab on the home page; a reset snapshot without tabs likewise', () => {
    const back = completeStoredTile(rawFromInitialState({ kind: 'browser', version: 1 }), options({ fallbackTabId: 'ph' }));
    expect(back.tabs).toEqual([{ id: 'ph', title: 'Google Chrome', url: 'https://home.test/' }]);
  });

  it('duplicates with new tab ids, re-keyed maps and a fresh isolated profile', () => {
    const copy = duplicateStored(plain(), () => `d-${++counter}`, 'https://home.test/');
    expect(copy.tabs.map((t) => t.id)).not.toContain('a');
    expect(copy.profileId).not.toBe('p-1');
    expect(Object.values(copy.tabZoom)).toEqual([1.5]);
    expect(copy.tabPinned[copy.activeTabId]).toBe(true);
  });
});

describe('resources panel pages', () => {
  it.each([
    [0, 1],
    [6, 1],
    [13, 3],
  ])('%i embeds give %i pages', (count, pages) => {
    expect(pageCount(count)).toBe(pages);
  });

  it('shows six per page and moves back when the list shrinks', () => {
    const list = Array.from({ length: 13 }, (_, i) => i);
    expect(pageOf(list, 2)).toEqual([12]);
    expect(clampPage(2, 12)).toBe(1);
    expect(clampPage(-1, 3)).toBe(0);
  });
});
