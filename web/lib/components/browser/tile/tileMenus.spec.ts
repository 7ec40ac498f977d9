import { describe, expect, it } from 'vitest';
import { newTileState } from '$lib/browser/tileState';
import { tabMenuItems } from './tileMenus';

describe('tabMenuItems', () => {
  it.each([
    ['a plain tab with nothing closed', false, 0, { 'Close tab': true, 'Pin tab': true, 'Reopen closed tab': false }],
    ['a pinned tab', true, 0, { 'Close tab': false, 'Unpin tab': true, 'Reopen closed tab': false }],
    ['a tab after one was closed', false, 1, { 'Close tab': true, 'Pin tab': true, 'Reopen closed tab': true }],
  ])('%s', (_name, pinned, closed, expected) => {
    const state = newTileState({
      structureId: 'tile',
      tabs: [{ id: 't', title: 'T', url: 'https://t.test/' }],
      activeTabId: 't',
      history: [['https://t.test/']],
      historyIndex: [0],
      lockedApp: null,
      allowLocal: false,
      profileMode: 'shared',
      profileId: null,
      downloadFolderOverride: null,
    });
    state.tabPinned.t = pinned;
    state.closedTabStack = Array.from({ length: closed }, () => ({ url: 'https://a.test/', title: 'A' }));
    const items = Object.fromEntries(tabMenuItems(state, 't').map((item) => [item.label, item.enabled]));
    expect(items).toMatchObject(expected);
    expect(Object.keys(items)).toHaveLength(6);
  });
});
