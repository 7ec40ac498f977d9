// A registry for where the tiles' web views sit: the stacking order, the interaction freezes and the
// placement passes. A pass reads every tile's visible rectangle, then hands the host one batch that places,
// zooms, shows and raises them all, back to front; tiles whose place did not change are left out.
import type { WebviewPlace } from '$lib/api/browserCommands';
import type { CanvasContext } from '$lib/canvas/kindHooks';
import { FreezeState, type InteractionKind } from './freeze';
import { PlacementScheduler } from './placement';
import { overlayOpen, type BrowserTileState } from './tileState';
import { visibleViewportRect, WebviewPlaces } from './webviews';

/** A picture younger than this stands in for the page as it is. */
export const FRESH_PICTURE_MS = 2000;
/** A page shown without a picture yet gets its first this long after, once the other pages have loaded. */
export const FIRST_PICTURE_MS = 500;

/** What placement needs of the tiles. */
export interface PlacementTiles {
  readonly states: Map<string, BrowserTileState>;
  element(id: string): HTMLElement | undefined;
  canvas(): CanvasContext | null;
  zoomFor(state: BrowserTileState, tabId: string): number;
  /** A tile's element left the document: the host's web views are checked against the tiles. */
  reconcile(): void;
  updateFreezeFrame(id: string): void;
  hideFreezeFrame(element: HTMLElement): void;
  captureFreezeFrame(id: string): void;
  /** When the tile's picture was last asked for (0: never). */
  capturedAt(id: string): number;
  /** The tile's picture no longer matches its page: the periodic capture takes it first. */
  pictureOutdated(id: string): void;
}

const parkedSize = (rect: { w: number; h: number }) => [Math.max(100, rect.w), Math.max(100, rect.h)] as const;

export class TilePlacement {
  readonly places = new WebviewPlaces();
  readonly frozen = new FreezeState();
  readonly scheduler = new PlacementScheduler((generation) => this.pass(generation));
  /** tile id → stacking number; larger is in front. */
  readonly zOrder = new Map<string, number>();
  zCounter = 0;
  private readonly firstPictures = new Map<string, ReturnType<typeof setTimeout>>();

  constructor(private readonly tiles: PlacementTiles) {}

  schedulePlacement(): void {
    if (this.tiles.states.size === 0) return;
    this.scheduler.request();
  }

  isFrozen(tileId: string): boolean {
    return this.frozen.isFrozen(tileId);
  }

  /** A zoom set outside a pass: the next pass sets it again rather than trusting its memory. */
  zoomChanged(label: string): void {
    this.places.forgetZoom(label);
  }

  private async pass(generation: number): Promise<void> {
    const { states } = this.tiles;
    const canvas = this.tiles.canvas();
    const ordered = [...states.keys()].sort((a, b) => (this.zOrder.get(a) ?? 0) - (this.zOrder.get(b) ?? 0));
    const places: WebviewPlace[] = [];
    const raised: string[] = [];
    const shown: { id: string; label: string; capture: boolean; outdated: boolean }[] = [];
    const hidden: { id: string; label: string }[] = [];
    for (const id of ordered) {
      const state = states.get(id);
      const label = state?.activeWebviewLabel;
      if (!state || !label || this.frozen.isFrozen(id)) continue;
      const element = this.tiles.element(id);
      if (!canvas || !element || !element.isConnected) {
        const park = this.places.parking(label, 100, 100);
        if (park) places.push(park);
        this.tiles.reconcile();
        continue;
      }
      const rect = visibleViewportRect(element, canvas.viewport);
      if (state.webviewHiddenUntilLoaded) continue;
      if (overlayOpen(state) || !rect.visible) {
        const park = this.places.parking(label, ...parkedSize(rect));
        if (park) places.push(park);
        if (!overlayOpen(state)) hidden.push({ id, label });
        continue;
      }
      const placing = this.places.placing(label, rect, this.tiles.zoomFor(state, state.activeTabId));
      raised.push(label);
      places.push(placing.place ?? { label });
      shown.push({ id, label, capture: placing.zoomed, outdated: placing.resized });
    }
    // Every shown tile is raised in canvas order; the host leaves an order that already holds alone.
    const restack = raised.length > 0 && !this.places.raisedAlready(raised);
    const batch = places
      .map((place) => (restack && raised.includes(place.label) ? { ...place, raise: true } : place))
      .filter((place) => Object.keys(place).length > 1);
    let missing = new Set<string>();
    if (batch.length > 0) missing = await this.places.send(batch, restack ? raised : null);
    for (const { id, label } of hidden) {
      const element = this.tiles.element(id);
      if (element && states.get(id)?.activeWebviewLabel === label) this.tiles.hideFreezeFrame(element);
    }
    if (!this.scheduler.current(generation)) return;
    for (const { id, label, capture, outdated } of shown) {
      const state = states.get(id);
      if (!state || state.activeWebviewLabel !== label || this.frozen.isFrozen(id)) continue;
      const element = this.tiles.element(id);
      if (missing.has(label)) {
        if (element) this.tiles.hideFreezeFrame(element);
        continue;
      }
      this.tiles.updateFreezeFrame(id);
      // At another zoom the page looks different at once: its picture is taken again. One resized (a
      // clipped part of it changed with a pan) is taken again by the periodic capture, first in turn. A
      // page that only moved, or shows for the first time, looks as it did.
      if (capture) this.tiles.captureFreezeFrame(id);
      else if (outdated) this.tiles.pictureOutdated(id);
      else if (!state.freezeFrameDataUrls[state.activeTabId]) this.firstPicture(id, label);
    }
  }

  private firstPicture(id: string, label: string): void {
    if (this.firstPictures.has(id)) return;
    const timer = setTimeout(() => {
      this.firstPictures.delete(id);
      const state = this.tiles.states.get(id);
      if (!state || state.activeWebviewLabel !== label || this.frozen.isFrozen(id) || state.freezeFrameDataUrls[state.activeTabId]) return;
      if (Date.now() - this.tiles.capturedAt(id) > FRESH_PICTURE_MS) this.tiles.captureFreezeFrame(id);
    }, FIRST_PICTURE_MS);
    this.firstPictures.set(id, timer);
  }

  bringTileToFront(tileId: string, raise: boolean, moveElement = true): void {
    const element = this.tiles.element(tileId);
    const state = this.tiles.states.get(tileId);
    if (!element || !state) return;
    this.zOrder.set(tileId, ++this.zCounter);
    if (moveElement) this.moveElementToFront(element);
    const label = state.activeWebviewLabel;
    if (raise && label && !state.webviewHiddenUntilLoaded && !this.frozen.isFrozen(tileId) && !overlayOpen(state)) void this.places.raise(label);
  }

  moveElementToFront(element: HTMLElement): void {
    if (!element.parentElement || !element.nextElementSibling) return;
    element.parentElement.appendChild(element);
    // The tiles it now covers give up that part of their page.
    this.schedulePlacement();
  }

  beginTileInteraction(kind: InteractionKind, tileId: string | null = null): void {
    this.frozen.begin(kind, tileId);
    this.scheduler.bump();
    const parked: [string, number, number][] = [];
    for (const id of this.frozen.affects(kind, tileId, [...this.tiles.states.keys()])) {
      const state = this.tiles.states.get(id);
      const element = this.tiles.element(id);
      if (!state || !element) continue;
      this.tiles.updateFreezeFrame(id);
      const rect = visibleViewportRect(element, this.tiles.canvas()?.viewport ?? null);
      // The picture it has stands in (the periodic capture keeps those in view fresh); a tile in view without
      // one gets one, unless one was asked for a moment ago.
      const asked = Date.now() - this.tiles.capturedAt(id) <= FRESH_PICTURE_MS;
      if (rect.visible && !state.freezeFrameDataUrls[state.activeTabId] && !asked) this.tiles.captureFreezeFrame(id);
      for (const label of Object.values(state.webviewLabels)) parked.push([label, ...parkedSize(rect)]);
    }
    void this.places.parkAll(parked);
  }

  endTileInteraction(kind: InteractionKind): void {
    this.frozen.end(kind);
    this.places.forgetAll();
    this.schedulePlacement();
  }
}
