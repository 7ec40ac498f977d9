// The canvas side of browser tiles and Workbench views. The embedded browser and the Workbench panel
// register their implementations; until they do, tiles and Workbench elements keep their stored markup.
import type { CanvasContext } from './kindHooks';

export interface BrowserTileHost {
  /** Closes native web views left over from an earlier canvas. */
  closeLeftovers(): void;
  /** Restores a tile from its data attributes, or pauses it while tiles are not trusted. */
  restore(element: HTMLElement, canvas: CanvasContext, trusted: boolean): void;
  /** Loads every paused tile once the user trusts them. */
  loadPaused(): void;
  /** The tile's state for its resource initial state, or null when it has none yet. */
  initialState(element: HTMLElement): Record<string, unknown> | null;
  /** Writes each tile's tabs, history and modes into its data attributes before a save. */
  writeState(surface: HTMLElement): void;
  /** Re-positions native views after a scroll, zoom or element move. */
  follow(): void;
  /** Moves every native view to (-10000, -10000) and hides it. */
  hideAll(): void;
  /** Tears the tiles down (web views, profiles, listeners). */
  teardown(): void;
  /** How many tiles are open. */
  openCount(): number;
}

export interface WorkbenchRecord {
  id: string;
  idea_id: string;
  title: string;
  workspace_json: string;
  ui_state_json: string;
  [key: string]: unknown;
}

export interface WorkbenchViewHost {
  /** Mounts the Workbench view into the element's "workbench-resource-root"; returns its destroyer. */
  mount(element: HTMLElement, record: WorkbenchRecord | undefined, canvas: CanvasContext): () => void;
}

let browserTiles: BrowserTileHost | null = null;
let workbenchViews: WorkbenchViewHost | null = null;

export function registerBrowserTileHost(host: BrowserTileHost | null): void {
  browserTiles = host;
}

export function registerWorkbenchViewHost(host: WorkbenchViewHost | null): void {
  workbenchViews = host;
}

export const browserTileHost = () => browserTiles;
export const workbenchViewHost = () => workbenchViews;

/** The badge text of open tiles, or null when none is open. */
export function openTilesBadge(count: number): { text: string; nearLimit: boolean; atLimit: boolean } | null {
  if (count < 1) return null;
  return {
    text: `${count} ${count === 1 ? 'browser tile' : 'browser tiles'}`,
    nearLimit: count >= 10,
    atLimit: count >= 12,
  };
}
