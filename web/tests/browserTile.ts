// A plain browser tile's state with one tab, for the tile modules' tests.
import { newTileState, type BrowserTileState } from '$lib/browser/tileState';

export function plainTile(structureId: string, url = 'https://a.test/'): BrowserTileState {
  const tab = { id: 'a', title: 'A', url };
  return newTileState({ structureId, tabs: [tab], activeTabId: tab.id, history: [[url]], historyIndex: [0], lockedApp: null, allowLocal: false, profileMode: 'shared', profileId: null, downloadFolderOverride: null });
}
