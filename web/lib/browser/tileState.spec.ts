import { describe, expect, it } from 'vitest';
import {
  applyNavigated,
  appendTab,
  browserTileLabel,
  cycleTab,
  historyProfileKey,
  NAV_STEP_LIMIT_MS,
  navState,
  newTileState,
  pushNavigation,
  removeTab,
  shownTabTitle,
  tabsToClose,
  withoutZx,
} from './tileState';

function tile(ids: string[] = ['t1']) {
  const state = newTileState({
    structureId: 'aaaaaaaa-1111',
    tabs: [{ id: ids[0], title: 'A', url: 'https://a.test/' }],
    activeTabId: ids[0],
    history: [['https://a.test/']],
    historyIndex: [0],
    lockedApp: null,
    allowLocal: false,
    profileMode: 'shared',
    profileId: null,
    downloadFolderOverride: null,
  });
  for (const id of ids.slice(1)) appendTab(state, { id, title: id, url: `https://${id}.test/` });
  return state;
}

describe('tile state', () => {
  it('labels and history profile keys', () => {
    expect(browserTileLabel('0123456789ab', 'fedcba987654')).toBe('bw-01234567-fedcba98');
    expect(historyProfileKey({ profileMode: 'incognito', profileId: null })).toBeNull();
    expect(historyProfileKey({ profileMode: 'isolated', profileId: 'p' })).toBe('isolated:p');
    expect(historyProfileKey({ profileMode: 'isolated', profileId: null })).toBe('shared');
  });

  it.each([
    ['the first, active tab: the new first', ['a', 'b', 'c'], 'a', 'a', 'b'],
    ['another active tab: the one before', ['a', 'b', 'c'], 'c', 'c', 'b'],
    ['an inactive tab: the active stays', ['a', 'b', 'c'], 'a', 'b', 'a'],
  ])('closing %s', (_name, ids, active, closed, expected) => {
    const state = tile(ids);
    state.activeTabId = active;
    const result = removeTab(state, closed);
    expect(result).not.toBe('tile');
    expect(state.activeTabId).toBe(expected);
    expect(state.tabs.map((t) => t.id)).toEqual(ids.filter((id) => id !== closed));
    expect(state.history).toHaveLength(ids.length - 1);
  });

  it('closing the only tab closes the tile; the closed stack keeps the last 10', () => {
    const state = tile(Array.from({ length: 12 }, (_, i) => `t${i}`));
    for (let i = 0; i < 11; i++) removeTab(state, `t${i}`);
    expect(state.closedTabStack.map((t) => t.url)).toEqual(Array.from({ length: 10 }, (_, i) => `https://t${i + 1}.test/`));
    expect(removeTab(state, 't11')).toBe('tile');
  });

  it('keeps pinned tabs from "Close other tabs" and "Close tabs to the right"', () => {
    const state = tile(['a', 'b', 'c', 'd']);
    state.tabPinned = { c: true };
    expect(tabsToClose(state, 'b', 'others')).toEqual(['a', 'd']);
    expect(tabsToClose(state, 'b', 'right')).toEqual(['d']);
  });

  it('navigates, goes back and forward through the navigated events', () => {
    const state = tile();
    pushNavigation(state, 'https://b.test/');
    applyNavigated(state, 't1', 'https://b.test/');
    expect(state.history[0]).toEqual(['https://a.test/', 'https://b.test/']);
    state.pendingNavDirection = -1;
    state.pendingNavAt = Date.now();
    applyNavigated(state, 't1', 'https://a.test/');
    expect(navState(state)).toEqual({ back: false, forward: true });
    // A link clicked after Back drops the forward entry.
    applyNavigated(state, 't1', 'https://c.test/?zx=123&k=1');
    expect(state.history[0]).toEqual(['https://a.test/', 'https://c.test/?k=1']);
    expect(navState(state)).toEqual({ back: true, forward: false });
  });

  it('keeps Back and Forward on the engine\'s entries: a redirect of a typed address, a step never taken', () => {
    const state = tile();
    pushNavigation(state, 'https://b.test/');
    applyNavigated(state, 't1', 'https://b.test/home', 1000);
    expect(state.history[0]).toEqual(['https://a.test/', 'https://b.test/home']);
    // A Back that the engine never reported does not turn the next link into a step back.
    state.pendingNavDirection = -1;
    state.pendingNavAt = 1000;
    applyNavigated(state, 't1', 'https://c.test/', 1000 + NAV_STEP_LIMIT_MS + 1);
    expect(state.history[0]).toEqual(['https://a.test/', 'https://b.test/home', 'https://c.test/']);
    expect(state.historyIndex[0]).toBe(2);
  });

  it('a navigation of an inactive tab changes its URL, not its history', () => {
    const state = tile(['a', 'b']);
    state.activeTabId = 'a';
    applyNavigated(state, 'b', 'https://elsewhere.test/');
    expect(state.tabs[1].url).toBe('https://elsewhere.test/');
    expect(state.history[1]).toEqual(['https://b.test/']);
  });

  it('cycles tabs and cuts titles', () => {
    const state = tile(['a', 'b', 'c']);
    state.activeTabId = 'c';
    expect(cycleTab(state, 1)).toBe('a');
    expect(cycleTab(state, -1)).toBe('b');
    expect(cycleTab(tile(), 1)).toBeNull();
    expect(shownTabTitle('')).toBe('New Tab');
    expect(shownTabTitle('x'.repeat(21))).toBe(`${'x'.repeat(20)}...`);
    expect(withoutZx('not a url')).toBe('not a url');
  });
});
