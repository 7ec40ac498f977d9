// What Workmate's commands need of the canvas's browser tiles. The browser tiles register their registry
// and operations here; until they do, browser commands answer that the tile is not found.

export interface PlannerTab {
  id: string;
  url: string;
  title: string;
  /** Position in this tab's history and the history's length. */
  historyIndex: number;
  historyLength: number;
}

export interface PlannerTile {
  id: string;
  tabs: PlannerTab[];
  activeTabId: string | null;
  lockedApp: { platformId: string; label: string } | null;
}

export interface PlannerBrowserTiles {
  tile(id: string): PlannerTile | null;
  tiles(): PlannerTile[];
  /** The label of the tile's active web view, or null when it has none. */
  webviewLabel(id: string): string | null;
  /** Creates a tile for the address, centred on the point, with the given origin; returns its element. */
  create(url: string, at: { x: number; y: number }, origin: 'planner'): HTMLElement | null;
  navigate(id: string, url: string): void;
  back(id: string): void;
  forward(id: string): void;
  reload(id: string): void;
  /** Opens a tab; answers its id, or "" when none was opened. */
  openTab(id: string, url: string | undefined): string;
  closeTab(id: string, tabId: string): Promise<void>;
  switchTab(id: string, tabId: string): void;
  close(id: string): void;
}

let registered: PlannerBrowserTiles | null = null;

export function registerPlannerBrowserTiles(tiles: PlannerBrowserTiles | null): void {
  registered = tiles;
}

export const plannerBrowserTiles = () => registered;
