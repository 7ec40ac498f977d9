// The canvas's browser tiles as Workmate's commands see them: each tile's tabs with their history
// positions, its locked app, and the tile operations the user's own controls use.
import type { PlannerBrowserTiles, PlannerTile } from '$lib/canvas/planner/browserTiles';
import type { BrowserTiles } from './tiles.svelte';

export function plannerTilesOf(tiles: BrowserTiles): PlannerBrowserTiles {
  const view = (id: string): PlannerTile | null => {
    const state = tiles.states.get(id);
    if (!state) return null;
    return {
      id,
      tabs: state.tabs.map((tab, index) => ({
        id: tab.id,
        url: tab.url,
        title: tab.title,
        historyIndex: state.historyIndex[index] ?? 0,
        historyLength: state.history[index]?.length ?? 0,
      })),
      activeTabId: state.activeTabId || null,
      lockedApp: state.lockedApp ? { platformId: state.lockedApp.platformId, label: state.lockedApp.label } : null,
    };
  };
  return {
    tile: view,
    tiles: () => [...tiles.states.keys()].map(view).filter((tile): tile is PlannerTile => tile !== null),
    webviewLabel: (id) => tiles.states.get(id)?.activeWebviewLabel ?? null,
    create: (url, at, origin) => (tiles.canvas ? tiles.insertBrowserTile(tiles.canvas, url, { at, origin }) : null),
    navigate: (id, url) => void tiles.navigateBrowserTile(id, url),
    back: (id) => void tiles.goBackInTile(id),
    forward: (id) => void tiles.goForwardInTile(id),
    reload: (id) => void tiles.reloadBrowserTile(id),
    openTab: (id, url) => tiles.addBrowserTabFn(id, url) ?? '',
    closeTab: async (id, tabId) => tiles.closeBrowserTab(id, tabId),
    switchTab: (id, tabId) => tiles.switchBrowserTab(id, tabId),
    close: (id) => void tiles.closeBrowserTile(id),
  };
}
