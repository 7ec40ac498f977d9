// The canvas side of browser tiles and Workbench views. The embedded browser and the Workbench panel
// register their implementations; until they do, tiles and Workbench elements keep their stored markup.
import type { Workbench } from '$lib/workbench/types';
import { INSERTED } from './document';
import type { CanvasContext } from './kindHooks';
import { isBrowserTile } from './selection/visualRect';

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
  /** Whether the tile is locked to one web application. */
  isLocked?(element: HTMLElement): boolean;
  /** Where a press on the tile lands: its own controls, its header, its frame, or its page. */
  pressRegion?(element: HTMLElement, target: Element): PressRegion;
  /**
   * A Ctrl+wheel step over the tile at `target`: over the chrome of a tile in its normal (not locked)
   * mode the active tab's page zoom changes by `step`; true when it did.
   */
  zoomPage?(element: HTMLElement, target: Element, step: number): boolean;
  /** The tile's selected state. */
  setSelected?(element: HTMLElement, selected: boolean): void;
  /** The native view is hidden while the tile is dragged or resized. */
  setDragging?(element: HTMLElement, dragging: boolean): void;
  /** "Refresh": reloads the tile's page. */
  reload?(element: HTMLElement): void;
  /** A copy 20 pixels right and below with new tile and tab ids, inserted and loaded; null when it fails. */
  duplicate?(element: HTMLElement, canvas: CanvasContext): HTMLElement | null;
  /** Rebuilds the tile from its resource initial state and loads its active tab. */
  rebuild?(element: HTMLElement, state: Record<string, unknown>): void;
  /** Closes the tile's web views and profile once it is deleted. */
  close?(element: HTMLElement): void;
  /** A key for the selected tile; true when the tile took it. */
  handleKey?(element: HTMLElement, event: KeyboardEvent): boolean;
  /** Dismisses an open blocked-navigation prompt; true when one was open. */
  dismissBlockedPrompt?(): boolean;
  /** Closes a tile's open menu or card, or the blocked-navigation card; false when none is open. */
  dismissOverlay?(): boolean;
  /**
   * Shows every tile as a still image of its active tab in place of its native view, for a reason (the
   * share menu over a tile, free view, a confirmation); resolves once the images show.
   */
  freeze?(reason: FreezeReason): Promise<void>;
  /** Ends a freeze of that reason; native views come back once no reason is left. */
  thaw?(reason: FreezeReason): void;
  /**
   * Still images of each tile's active tab for the canvas capture, by tile id (null keeps the tile's last
   * freeze frame, or none); each new one is kept as the tab's freeze frame.
   */
  previewFrames?(options: { canvasZoom: number; devicePixelRatio: number }): Promise<Map<string, string | null>>;
}

export type FreezeReason = 'share-menu' | 'free-view' | 'confirmation';

export type PressRegion = 'control' | 'header' | 'frame' | 'content';

export interface WorkbenchViewHost {
  /** Mounts the Workbench view into the element's "workbench-resource-root"; returns its destroyer. */
  mount(element: HTMLElement, record: Workbench | undefined, canvas: CanvasContext): () => void;
  /** Where a press on the element lands: toolbar controls, the toolbar, or the view's content. */
  pressRegion?(element: HTMLElement, target: Element): PressRegion;
  /**
   * Takes the element's mounted view out while the canvas replaces its markup (an undo); a later mount
   * of an element of the same Workbench puts the same view back. False when there is none to park.
   */
  park?(element: HTMLElement): boolean;
  /** Destroys the parked views that no element took back. */
  dropParked?(): void;
  /** The selection rectangle the view asks for (document pixels), replacing the selection box. */
  selectionRect?(element: HTMLElement): { x: number; y: number; width: number; height: number } | null;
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

/** The page zoom step of one Ctrl+wheel notch over a browser tile's chrome. */
export const TILE_PAGE_ZOOM_STEP = 0.1;

/** A Ctrl+wheel step (+1 up, -1 down) over a browser tile goes to its page zoom; true when the tile took it. */
export function wheelZoomsTilePage(event: WheelEvent, direction: 1 | -1): boolean {
  const target = event.target instanceof Element ? event.target : null;
  const element = target?.closest<HTMLElement>(`.${INSERTED}`);
  if (!target || !element || !isBrowserTile(element)) return false;
  return browserTileHost()?.zoomPage?.(element, target, direction * TILE_PAGE_ZOOM_STEP) ?? false;
}
