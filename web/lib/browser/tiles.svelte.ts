// The browser tiles of the open canvas: their state, markup and web views, and where the web views sit.
// Each tile's tabs and navigation are its controller's (tileController.ts), the views' events go through
// tileEvents.ts and the pictures that stand in for pages are tilePictures.ts's. The canvas editor reaches
// the tiles through the browser-tile hooks; the resources panel and the tile's own controls call these
// operations.
import { browserDeleteProfileDir, browserDestroyWebview } from '$lib/api/browserCommands';
import type { BrowserProfileMode } from '$lib/api/browserCommands';
import { hideWebview } from '$lib/bridge';
import type { CanvasContext } from '$lib/canvas/kindHooks';
import type { BrowserTileHost, FreezeReason, PressRegion } from '$lib/canvas/resourceHooks';
import { whenPressEnds } from '$lib/canvas/selection/pressHold';
import { getBrowserDownloadFolder, getBrowserHomeUrl } from '$lib/settings/browserDefaults';
import { acceleratorName } from './accelerators';
import { ScrollSettle, type InteractionKind } from './freeze';
import { normalizeLockedApp, tileStartUrl, type LockedApp } from './lockedApps';
import { faviconFor, innerOf, tileElement, tileInner, LOCKED_COLOR, PLAIN_COLOR } from './markup';
import { clearOfChrome, clearView, freeSpot } from './freeSpot';
import { TilePlacement } from './tilePlacement';
import { profileToDelete } from './profiles';
import { completeStoredTile, duplicateStored, initialStateOf, rawFromInitialState, readTileAttributes, untrustedInitialState, writeTileAttributes, type StoredTile } from './serialize';
import type { TileCanvas } from './tileCanvas';
import { browserTileLabel, newTileState, overlayOpen, TILE_NOTICE_COUNT, type BrowserTileState } from './tileState';
import { TileControls } from './tileControls';
import { TileController, type TileHost } from './tileController';
import { TileEvents } from './tileEvents';
import { TilePictures } from './tilePictures';
import { destroyWebview, tileWebviewLabels, visibleViewportRect } from './webviews';

export interface InsertOptions {
  autoSelect?: boolean;
  origin?: 'user' | 'planner';
  lockedApp?: Partial<LockedApp> | null;
  allowLocal?: boolean;
  profileMode?: BrowserProfileMode;
  profileId?: string | null;
  /** Document point to centre the tile on. */
  at?: { x: number; y: number } | null;
}

const TILE_SIZE = { width: 1440, height: 900 };
/** The tile's tab strip and address bar, from its top edge, in canvas pixels. */
const TILE_HEADER_BAND = 80;
const uuid = () => crypto.randomUUID();
const frame = () => new Promise<void>((ok) => requestAnimationFrame(() => ok()));

class BlockedPrompt {
  url = $state<string | null>(null);
}

export class BrowserTiles implements BrowserTileHost {
  readonly states = new Map<string, BrowserTileState>();
  readonly blocked = new BlockedPrompt();
  private readonly elements = new Map<string, HTMLElement>();
  private readonly placement = new TilePlacement({
    states: this.states,
    element: (id) => this.elements.get(id),
    canvas: () => this.canvas,
    zoomFor: (state, tabId) => this.zoomFor(state, tabId),
    reconcile: () => this.scheduleReconcile(),
    updateFreezeFrame: (id) => this.updateFreezeFrame(id),
    hideFreezeFrame: (element) => this.setFreezeState(element, 'hidden'),
    captureFreezeFrame: (id) => void this.captureFreezeFrame(id),
    capturedAt: (id) => this.capturedAt.get(id) ?? 0,
    pictureOutdated: (id) => this.capturedAt.set(id, 0),
  });
  private get places() {
    return this.placement.places;
  }
  private get frozen() {
    return this.placement.frozen;
  }
  private get scheduler() {
    return this.placement.scheduler;
  }
  private get zOrder() {
    return this.placement.zOrder;
  }
  private get zCounter() {
    return this.placement.zCounter;
  }
  private set zCounter(value: number) {
    this.placement.zCounter = value;
  }
  /** Why the whole canvas is covered; the tiles stay frozen while any reason is left. */
  private readonly coverReasons = new Set<FreezeReason>();
  private readonly scrollSettle = new ScrollSettle(
    () => this.beginTileInteraction('scroll'),
    () => this.endTileInteraction('scroll'),
  );
  /** Tiles whose state the insertion made already: their first restore only binds. */
  private readonly inserting = new Set<string>();
  /** Web view creations under way, by label. */
  private readonly creating = new Map<string, Promise<void>>();
  private readonly bound = new WeakSet<HTMLElement>();
  private reconcileTimer: ReturnType<typeof setTimeout> | null = null;
  private closingAll: Promise<void> | null = null;
  private lastView: { zoom: number; scrollLeft: number; scrollTop: number } | null = null;
  canvas: TileCanvas | null = null;
  private readonly pictures = new TilePictures({
    states: this.states,
    element: (id) => this.element(id),
    zoom: () => Math.max(0.01, this.canvas?.view().zoom ?? 1),
    viewport: () => this.canvas?.viewport ?? null,
    isFrozen: (id) => this.frozen.isFrozen(id),
    places: this.places,
    schedulePlacement: () => this.schedulePlacement(),
  });
  private readonly events = new TileEvents({
    root: () => this.canvas?.viewport ?? null,
    tick: () => this.pictures.refreshInView(),
    coverChanged: () => this.schedulePlacement(),
    tileAt: (point) => {
      const element = document.elementFromPoint(point.x, point.y)?.closest<HTMLElement>('.browser-structure');
      return element && this.elements.get(element.dataset.structureId ?? '') === element ? element : null;
    },
    select: (element) => this.canvas?.onSelectElement?.(element),
  });
  private readonly controllers = new WeakMap<BrowserTileState, TileController>();
  private readonly tileHost: TileHost = {
    states: this.states,
    element: (id) => this.element(id),
    canvas: () => this.canvas,
    places: this.places,
    pictures: this.pictures,
    events: this.events,
    controls: () => this.controls,
    creating: this.creating,
    isFrozen: (id) => this.frozen.isFrozen(id),
    zoomFor: (state, tabId) => this.zoomFor(state, tabId),
    schedulePlacement: () => this.schedulePlacement(),
    stopPlacementPass: () => this.scheduler.bump(),
    scheduleReconcile: () => this.scheduleReconcile(),
    bringTileToFront: (id, raise) => this.bringTileToFront(id, raise),
    closeBrowserTile: (id) => this.closeBrowserTile(id),
    onBlocked: (url) => this.onBlocked(url),
    notice: (text) => this.notice(text),
  };
  /** When each tile's picture was last asked for. */
  private get capturedAt(): Map<string, number> {
    return this.pictures.capturedAt;
  }
  readonly controls = new TileControls(this);

  // Hooks of the canvas editor -------------------------------------------------------------------

  closeLeftovers(): void {
    this.lastView = null;
    void this.closeAllBrowserWebviews();
  }

  restore(element: HTMLElement, canvas: CanvasContext, trusted: boolean): void {
    this.attach(canvas);
    const id = element.dataset.structureId ?? '';
    if (!id) return;
    this.elements.set(id, element);
    this.bindTile(element, id);
    if (this.inserting.delete(id)) return;
    const inner = innerOf(element);
    if (!inner) return;
    if (this.states.has(id)) this.endTile(id, false);
    const stored = completeStoredTile(readTileAttributes(inner, id), this.readOptions(trusted, inner));
    const state = this.register(id, stored);
    // Stored markup comes back cleaned (the address field and other controls taken out) and may carry
    // marks of an earlier session: the tile's own markup is made afresh from its state.
    writeTileAttributes(element, this.renewInner(element, id, stored), state);
    this.controls.bindInner(element, id);
    this.applyTileAttributes(element, state);
    if (!trusted) {
      const snapshot = element.dataset.resourceInitialState;
      if (snapshot) {
        try {
          const parsed = JSON.parse(snapshot) as unknown;
          if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) {
            element.dataset.resourceInitialState = JSON.stringify(untrustedInitialState(parsed as Record<string, unknown>));
          }
        } catch {
          delete element.dataset.resourceInitialState;
        }
      }
      this.pause(element);
      return;
    }
    requestAnimationFrame(() => {
      if (this.states.get(id) === state) void this.createTabWebview(id, state.activeTabId);
    });
  }

  loadPaused(): void {
    const canvas = this.canvas;
    if (canvas) canvas.browserTilesTrusted = true;
    for (const [id, element] of this.elements) {
      if (element.dataset.browserTrustPending !== 'true') continue;
      delete element.dataset.browserTrustPending;
      this.pictures.showLoading(element, this.states.get(id)?.lockedApp ?? null);
      const state = this.states.get(id);
      if (state) void this.createTabWebview(id, state.activeTabId);
    }
    canvas?.markChanged();
    void canvas?.saveContent?.();
  }

  initialState(element: HTMLElement): Record<string, unknown> | null {
    const state = this.states.get(element.dataset.structureId ?? '');
    return state ? initialStateOf(state) : null;
  }

  writeState(surface: HTMLElement): void {
    for (const [id, state] of this.states) {
      const element = this.elements.get(id);
      const inner = element && innerOf(element);
      if (element && inner && surface.contains(element)) writeTileAttributes(element, inner, state);
    }
  }

  follow(): void {
    this.prune();
    const view = this.canvas?.view();
    if (!view) return;
    const last = this.lastView;
    this.lastView = { ...view };
    if (last && (last.scrollLeft !== view.scrollLeft || last.scrollTop !== view.scrollTop) && last.zoom === view.zoom) {
      if (this.states.size > 0) this.scrollSettle.scrolled();
      return;
    }
    // Drags and resizes of a tile place its view on release; other moves place at once.
    if (this.frozen.dragTarget || this.frozen.resizeTarget) return;
    this.schedulePlacement();
  }

  hideAll(): void {
    for (const state of this.states.values()) {
      for (const label of Object.values(state.webviewLabels)) {
        void this.places.park(label, 100, 100).then(() => hideWebview(label).catch(() => {}));
      }
    }
  }

  teardown(): void {
    this.scrollSettle.cancel();
    for (const id of [...this.states.keys()]) this.endTile(id, false);
    this.states.clear();
    this.elements.clear();
    this.zOrder.clear();
    this.stopWatching();
    this.events.stopWatchingWindow();
    this.blocked.url = null;
    this.controls.closeAll();
    void this.closeAllBrowserWebviews();
    this.canvas = null;
  }

  openCount(): number {
    return this.states.size;
  }

  isLocked(element: HTMLElement): boolean {
    const state = this.states.get(element.dataset.structureId ?? '');
    if (state) return state.lockedApp !== null;
    return element.dataset.browserMode === 'locked-app';
  }

  pressRegion(element: HTMLElement, target: Element): PressRegion {
    const locked = this.isLocked(element);
    if (locked) {
      if (target.closest('.browser-viewport, .browser-webview-placeholder')) {
        return target.closest('button') ? 'control' : 'content';
      }
      return 'frame';
    }
    if (
      target.closest(
        'button, input, .browser-tab, .browser-url-suggestions, .browser-incognito-chip, .browser-hamburger-menu, .browser-viewport, .browser-webview-placeholder',
      )
    ) {
      return 'control';
    }
    return 'header';
  }

  zoomPage(element: HTMLElement, target: Element, step: number): boolean {
    const id = element.dataset.structureId ?? '';
    if (!this.states.has(id) || this.elements.get(id) !== element || this.isLocked(element)) return false;
    if (!element.contains(target) || target.closest('.browser-viewport, .browser-webview-placeholder')) return false;
    this.controls.setTabZoom(id, { step });
    return true;
  }

  setSelected(element: HTMLElement, selected: boolean): void {
    if (selected) this.bringToFrontAfterPress(element, element.dataset.structureId ?? '');
  }

  /** In front at once; the element itself moves once a press on one of its controls has had its click. */
  private bringToFrontAfterPress(element: HTMLElement, id: string): void {
    this.bringTileToFront(id, true, false);
    whenPressEnds(element, () => this.moveElementToFront(element));
  }

  setDragging(element: HTMLElement, dragging: boolean): void {
    const id = element.dataset.structureId ?? '';
    if (dragging) this.beginTileInteraction('drag', id);
    else this.endTileInteraction('drag');
  }

  reload(element: HTMLElement): void {
    void this.reloadBrowserTile(element.dataset.structureId ?? '');
  }

  duplicate(element: HTMLElement, canvas: CanvasContext): HTMLElement | null {
    this.attach(canvas);
    const state = this.states.get(element.dataset.structureId ?? '');
    if (!state) return null;
    const stored = duplicateStored(state, uuid, getBrowserHomeUrl());
    const left = (Number.parseFloat(element.style.left) || 0) + 20;
    const top = (Number.parseFloat(element.style.top) || 0) + 20;
    const copy = this.buildElement(uuid(), stored, { left, top, width: element.style.width, height: element.style.height, planner: false });
    const color = element.dataset.structureColor;
    if (color) copy.dataset.structureColor = color;
    return this.addElement(copy, stored, true);
  }

  rebuild(element: HTMLElement, snapshot: Record<string, unknown>): void {
    const id = element.dataset.structureId ?? '';
    this.endTile(id, false);
    const inner = innerOf(element);
    // A tile of an imported canvas stays paused until the user lets the tiles load.
    const paused = this.canvas?.browserTilesTrusted === false || element.dataset.browserTrustPending === 'true';
    const stored = completeStoredTile(rawFromInitialState(snapshot), this.readOptions(!paused, inner));
    if (typeof snapshot.width === 'string') element.style.width = snapshot.width;
    if (typeof snapshot.height === 'string') element.style.height = snapshot.height;
    const state = this.register(id, stored);
    this.elements.set(id, element);
    writeTileAttributes(element, this.renewInner(element, id, stored), state);
    this.bindTile(element, id);
    this.controls.bindInner(element, id);
    this.applyTileAttributes(element, state);
    if (paused) {
      this.pause(element);
      return;
    }
    requestAnimationFrame(() => {
      if (this.states.get(id) === state) void this.createTabWebview(id, state.activeTabId);
    });
  }

  close(element: HTMLElement): void {
    void this.closeBrowserTile(element.dataset.structureId ?? '', { removeElement: false });
  }

  handleKey(element: HTMLElement, event: KeyboardEvent): boolean {
    const name = acceleratorName(event);
    if (!name) return false;
    const handled = this.controls.runAccelerator(element.dataset.structureId ?? '', name);
    if (handled) event.stopPropagation();
    return handled;
  }

  /** Escape: the tile menu, tab menu or card opened last closes, else the blocked-navigation card. */
  dismissOverlay(): boolean {
    return this.controls.escape() || this.dismissBlockedPrompt();
  }

  dismissBlockedPrompt(): boolean {
    if (this.blocked.url === null) return false;
    this.dismissBlocked();
    return true;
  }

  /**
   * A fresh preview of each tile's active tab (or its last freeze frame), for the canvas capture; each new
   * one is kept as the tab's freeze frame.
   */
  previewFrames(): Promise<Map<string, string | null>> {
    return this.pictures.previewFrames();
  }

  /** Freezes every tile behind a fresh picture of itself while something covers the canvas. */
  async freeze(reason: FreezeReason): Promise<void> {
    const first = this.coverReasons.size === 0;
    this.coverReasons.add(reason);
    if (!first) return;
    // The pictures are taken while the pages still show.
    await Promise.all([...this.states.keys()].map((id) => this.captureFreezeFrame(id, true)));
    if (this.coverReasons.size > 0 && !this.frozen.covered) this.beginTileInteraction('covered');
  }

  /** Ends one reason for the freeze; the pages come back once none is left. */
  thaw(reason: FreezeReason): void {
    if (!this.coverReasons.delete(reason) || this.coverReasons.size > 0) return;
    if (this.frozen.covered) this.endTileInteraction('covered');
  }

  // Insertion, state and markup ------------------------------------------------------------------

  private attach(canvas: CanvasContext): void {
    if (this.canvas === canvas) return;
    this.canvas = canvas as TileCanvas;
    this.events.watchWindow();
  }

  private readOptions(trusted: boolean, inner: HTMLElement | null) {
    const placeholderTab = inner?.getAttribute('data-active-tab-id') ?? null;
    return { tileId: '', newId: uuid, home: getBrowserHomeUrl(), defaultDownloadFolder: getBrowserDownloadFolder(), trusted, fallbackTabId: placeholderTab };
  }

  notice(text: string): void {
    this.canvas?.showNotice?.('success', text, 6000);
  }

  insertBrowserTile(canvas: CanvasContext, url?: string | null, options: InsertOptions = {}): HTMLElement | null {
    this.attach(canvas);
    const surface = canvas.surface;
    if (!surface) return null;
    this.scheduleReconcile();
    if (this.states.size >= TILE_NOTICE_COUNT) {
      console.warn(`[Browser] ${this.states.size} tiles open — WebView2 memory pressure may cause slowdowns or crashes.`);
      this.notice(`Heads up: ${this.states.size} browser tiles open. Each one uses real RAM — things may slow down if you push much further.`);
    }
    canvas.takeSnapshot();
    const id = uuid();
    const tabId = uuid();
    const lockedApp = normalizeLockedApp(options.lockedApp ?? null);
    const allowLocal = lockedApp ? lockedApp.allowLocal : options.allowLocal === true;
    let profileMode: BrowserProfileMode = options.profileMode ?? 'shared';
    let profileId: string | null = null;
    if (lockedApp) {
      profileMode = 'isolated';
      profileId = `locked-${lockedApp.platformId}`;
    } else if (profileMode === 'isolated') {
      profileId = options.profileId || uuid();
    }
    const start = url ? tileStartUrl(url, lockedApp, allowLocal, getBrowserHomeUrl()) : (lockedApp?.launchUrl ?? getBrowserHomeUrl());
    const stored: StoredTile = {
      tabs: [{ id: tabId, title: lockedApp?.label ?? 'Google Chrome', url: start }],
      activeTabId: tabId,
      history: [[start]],
      historyIndex: [0],
      lockedApp,
      allowLocal,
      profileMode,
      profileId,
      searchEngineOverride: null,
      downloadFolderOverride: getBrowserDownloadFolder(),
      customHomeBackgroundPath: null,
      tabZoom: {},
      tabPinned: {},
      tabReadMode: {},
    };
    // A centre given by the caller is kept; the insertion point takes the top-left corner; otherwise the tile
    // goes in view, clear of other items. Its header stays clear of the canvas's floating bars.
    const point = options.at ? null : ((canvas as TileCanvas).takeInsertionPoint?.() ?? null);
    const area = options.at || point ? null : this.visibleArea(canvas);
    const chrome = options.at ? [] : this.chromeAreas(canvas);
    const centre = options.at ?? this.visibleCentre(canvas);
    let spot = { x: centre.x - TILE_SIZE.width / 2, y: centre.y - TILE_SIZE.height / 2 };
    if (point) spot = clearOfChrome(point, TILE_SIZE.width, TILE_HEADER_BAND, chrome);
    else if (area) spot = freeSpot({ w: TILE_SIZE.width, h: TILE_SIZE.height }, clearView(area, chrome), centre, takenAreas(surface));
    const element = this.buildElement(id, stored, {
      left: spot.x,
      top: spot.y,
      width: `${TILE_SIZE.width}px`,
      height: `${TILE_SIZE.height}px`,
      planner: options.origin === 'planner',
    });
    return this.addElement(element, stored, options.autoSelect === true);
  }

  /** The visible part of the canvas, in canvas pixels. */
  private visibleArea(canvas: CanvasContext): { x: number; y: number; w: number; h: number } | null {
    const box = canvas.viewport?.getBoundingClientRect();
    if (!box || box.width <= 0 || box.height <= 0) return null;
    const start = canvas.clientToDocument({ x: box.left, y: box.top });
    const end = canvas.clientToDocument({ x: box.right, y: box.bottom });
    return { x: start.x, y: start.y, w: end.x - start.x, h: end.y - start.y };
  }

  /** The canvas's floating bars (the insert sidebar and the format toolbar), in canvas pixels. */
  private chromeAreas(canvas: CanvasContext): { x: number; y: number; w: number; h: number }[] {
    const window = canvas.viewport?.closest('.canvas-overlay');
    if (!window) return [];
    return [...window.querySelectorAll<HTMLElement>('.insert-toolbar, .toolbar')].flatMap((bar) => {
      const box = bar.getBoundingClientRect();
      if (bar.closest('.canvas-surface') || box.width <= 0 || box.height <= 0) return [];
      const start = canvas.clientToDocument({ x: box.left, y: box.top });
      const end = canvas.clientToDocument({ x: box.right, y: box.bottom });
      return [{ x: start.x, y: start.y, w: end.x - start.x, h: end.y - start.y }];
    });
  }

  private visibleCentre(canvas: CanvasContext): { x: number; y: number } {
    const box = canvas.viewport?.getBoundingClientRect();
    if (!box) return { x: 0, y: 0 };
    return canvas.clientToDocument({ x: box.left + box.width / 2, y: box.top + box.height / 2 });
  }

  private buildElement(id: string, stored: StoredTile, place: { left: number; top: number; width: string; height: string; planner: boolean }): HTMLElement {
    const element = tileElement({
      ...innerMarkup(id, stored),
      left: place.left,
      top: place.top,
      width: 0,
      height: 0,
      profileMode: stored.profileMode,
      profileId: stored.profileId,
      planner: place.planner,
    });
    element.style.width = place.width;
    element.style.height = place.height;
    return element;
  }

  /** Appends a built tile, registers its state and loads its active tab on the next frame. */
  private addElement(element: HTMLElement, stored: StoredTile, select: boolean): HTMLElement | null {
    const canvas = this.canvas;
    const surface = canvas?.surface;
    if (!canvas || !surface) return null;
    const id = element.dataset.structureId ?? '';
    const state = this.register(id, stored);
    this.elements.set(id, element);
    const inner = innerOf(element);
    if (inner) writeTileAttributes(element, inner, state);
    surface.appendChild(element);
    this.inserting.add(id);
    if (canvas.bindElement) canvas.bindElement(element);
    else this.restore(element, canvas, true);
    this.inserting.delete(id);
    this.bindTile(element, id);
    this.controls.bindInner(element, id);
    this.applyTileAttributes(element, state);
    canvas.markChanged();
    this.bringTileToFront(id, false);
    requestAnimationFrame(() => {
      if (select) canvas.onSelectElement?.(element);
      if (this.states.get(id) === state) void this.createTabWebview(id, state.activeTabId);
    });
    return element;
  }

  /** Replaces the tile's inner markup with fresh markup for the stored state. */
  private renewInner(element: HTMLElement, id: string, stored: StoredTile): HTMLElement {
    const fresh = tileInner(innerMarkup(id, stored));
    const inner = innerOf(element);
    if (inner) inner.replaceWith(fresh);
    else element.append(fresh);
    return fresh;
  }

  private register(id: string, stored: StoredTile): BrowserTileState {
    const state = newTileState({ structureId: id, ...stored });
    this.states.set(id, state);
    if (!this.zOrder.has(id)) this.zOrder.set(id, ++this.zCounter);
    this.updateCount();
    this.watch();
    return state;
  }

  private applyTileAttributes(element: HTMLElement, state: BrowserTileState): void {
    const app = state.lockedApp;
    element.dataset.browserMode = app ? 'locked-app' : 'chrome';
    element.dataset.browserProfileMode = state.profileMode;
    if (state.profileId) element.dataset.browserProfileId = state.profileId;
    else delete element.dataset.browserProfileId;
    if (app) {
      element.dataset.socialPlatformId = app.platformId;
      element.dataset.socialPlatformLabel = app.label;
    } else {
      delete element.dataset.socialPlatformId;
      delete element.dataset.socialPlatformLabel;
    }
    if (!element.dataset.structureColor) element.dataset.structureColor = app ? LOCKED_COLOR : PLAIN_COLOR;
    const color = element.dataset.structureColor;
    element.style.setProperty('--browser-frame-color', color);
    element.style.setProperty('--browser-frame-color-secondary', `color-mix(in srgb, ${color}, #fff 15%)`);
    this.refreshNav(state.structureId);
    this.refreshHomeMark(state.structureId);
  }

  private pause(element: HTMLElement): void {
    element.dataset.browserTrustPending = 'true';
    this.pictures.showPaused(element, () => this.loadPaused());
  }

  private updateCount(): void {
    const editor = this.canvas as (TileCanvas & { openTiles?: number }) | null;
    if (editor && 'openTiles' in editor) editor.openTiles = this.states.size;
  }

  element(id: string): HTMLElement | null {
    return this.elements.get(id) ?? null;
  }

  /** The controller of the tile's current state; a state replaced by a restore or Reset gets a new one. */
  private controllerOf(id: string): TileController | null {
    const state = this.states.get(id);
    if (!state) return null;
    let controller = this.controllers.get(state);
    if (!controller) {
      controller = new TileController(this.tileHost, id, state);
      this.controllers.set(state, controller);
    }
    return controller;
  }

  /** Tiles whose elements left the document (an undo, a delete) lose their web views. */
  private prune(): void {
    let ended = false;
    for (const [id, element] of this.elements) {
      if (element.isConnected) continue;
      if (!this.states.has(id)) {
        this.elements.delete(id);
        continue;
      }
      this.endTile(id, false);
      this.states.delete(id);
      this.elements.delete(id);
      this.zOrder.delete(id);
      this.updateCount();
      ended = true;
    }
    if (this.states.size === 0) this.stopWatching();
    // Every view change calls this: the host is asked for its web views only when a tile went.
    if (ended) this.scheduleReconcile();
  }

  // Web views -------------------------------------------------------------------------------------

  /** Creates a tab's web view; a creation already under way for the tab is waited for instead. */
  createTabWebview(tileId: string, tabId: string): Promise<void> {
    return this.controllerOf(tileId)?.createTabWebview(tabId) ?? Promise.resolve();
  }

  private zoomFor(state: BrowserTileState, tabId: string): number {
    return Math.max(0.01, this.canvas?.view().zoom ?? 1) * (state.tabZoom[tabId] ?? 1);
  }

  /** Ends a tile's subscriptions, timers and web views; with `forget` its state goes too. */
  private endTile(id: string, forget: boolean): void {
    this.controllerOf(id)?.end();
    if (forget) this.states.delete(id);
  }

  private scheduleReconcile(): void {
    if (this.reconcileTimer !== null) clearTimeout(this.reconcileTimer);
    this.reconcileTimer = setTimeout(() => {
      this.reconcileTimer = null;
      void this.reconcile().catch((error: unknown) => console.warn('[Browser] Webview reconciliation failed:', error));
    }, 32);
  }

  private async reconcile(): Promise<void> {
    const known = new Set<string>();
    for (const state of this.states.values()) for (const label of Object.values(state.webviewLabels)) known.add(label);
    // A tab whose creation is still under way has no label recorded yet: keep the labels of every tab.
    for (const state of this.states.values()) for (const tab of state.tabs) known.add(browserTileLabel(state.structureId, tab.id));
    for (const label of await tileWebviewLabels()) {
      if (!known.has(label)) await destroyWebview(label, browserDestroyWebview);
    }
  }

  /** Destroys every tile web view of the main window; concurrent calls share one run. */
  closeAllBrowserWebviews(): Promise<void> {
    if (this.closingAll) return this.closingAll;
    this.scheduler.setBlocked(true);
    this.closingAll = (async () => {
      try {
        const labels = await tileWebviewLabels();
        await Promise.all(labels.map((label) => destroyWebview(label, browserDestroyWebview)));
      } catch (error) {
        console.warn('[Browser] Failed to close inline webviews during shutdown:', error);
      }
      try {
        await this.reconcile();
      } catch (error) {
        console.warn('[Browser] Failed to reconcile inline webviews during shutdown:', error);
      }
    })().finally(() => {
      this.closingAll = null;
      this.scheduler.setBlocked(false);
      this.places.forgetAll();
      if (this.states.size > 0) this.schedulePlacement();
    });
    return this.closingAll;
  }

  // Navigation ------------------------------------------------------------------------------------

  async navigateBrowserTile(tileId: string, url: string, allowLocal?: boolean): Promise<void> {
    await this.controllerOf(tileId)?.navigate(url, allowLocal);
  }

  async goBackInTile(tileId: string): Promise<void> {
    await this.controllerOf(tileId)?.step(-1);
  }

  async goForwardInTile(tileId: string): Promise<void> {
    await this.controllerOf(tileId)?.step(1);
  }

  async reloadBrowserTile(tileId: string): Promise<void> {
    await this.controllerOf(tileId)?.reload();
  }

  private async onBlocked(url: string): Promise<void> {
    // All tiles freeze behind fresh pictures before the card is drawn over them.
    this.frozen.begin('blocked');
    this.scheduler.bump();
    await Promise.all([...this.states.keys()].map((id) => this.captureFreezeFrame(id, true)));
    await frame();
    await frame();
    for (const [id, state] of this.states) {
      const element = this.elements.get(id);
      if (element) this.updateFreezeFrame(id);
      for (const label of Object.values(state.webviewLabels)) void this.places.park(label, 100, 100);
    }
    await frame();
    this.blocked.url = url;
  }

  dismissBlocked(): void {
    this.blocked.url = null;
    this.frozen.end('blocked');
    this.places.forgetAll();
    this.schedulePlacement();
  }

  // Tabs ------------------------------------------------------------------------------------------

  addBrowserTabFn(tileId: string, url?: string | null, allowLocal?: boolean): string | null {
    return this.controllerOf(tileId)?.addTab(url, allowLocal) ?? null;
  }

  closeBrowserTab(tileId: string, tabId: string): void {
    this.controllerOf(tileId)?.closeTab(tabId);
  }

  switchBrowserTab(tileId: string, tabId: string): void {
    this.controllerOf(tileId)?.switchTab(tabId);
  }

  async closeBrowserTile(tileId: string, options: { removeElement?: boolean } = {}): Promise<void> {
    const state = this.states.get(tileId);
    const element = this.elements.get(tileId);
    if (!state) return;
    const others = [...this.states.values()].filter((other) => other !== state);
    const profile = profileToDelete(state, others);
    if (this.frozen.dragTarget === tileId) this.frozen.end('drag');
    if (this.frozen.resizeTarget === tileId) this.frozen.end('resize');
    const labels = Object.values(state.webviewLabels);
    this.events.unsubscribe(state);
    this.controllerOf(tileId)?.stopHiddenTimer();
    this.controls.closeFor(tileId);
    if (options.removeElement !== false && element) {
      element.remove();
    }
    this.states.delete(tileId);
    this.elements.delete(tileId);
    this.zOrder.delete(tileId);
    this.updateCount();
    if (this.states.size === 0) this.stopWatching();
    // The profile folder goes only once every web view using it is gone.
    await Promise.all(labels.map((label) => (this.places.forget(label), destroyWebview(label, browserDestroyWebview))));
    this.scheduleReconcile();
    if (profile) await browserDeleteProfileDir(profile).catch((error: unknown) => console.warn('[Browser] failed to delete profile dir:', error));
    this.canvas?.markChanged();
  }

  /** Another profile: the tile's views go, then the old isolated folder (when nobody else uses it). */
  async changeProfileMode(tileId: string, mode: BrowserProfileMode, deleteDir: (profileId: string) => Promise<unknown>): Promise<void> {
    const state = this.states.get(tileId);
    const element = this.elements.get(tileId);
    if (!state || !element || state.lockedApp) return;
    const others = [...this.states.values()].filter((other) => other !== state);
    const profile = profileToDelete(state, others);
    this.events.unsubscribe(state);
    const labels = Object.values(state.webviewLabels);
    state.webviewLabels = {};
    state.activeWebviewLabel = null;
    await Promise.all(labels.map((label) => (this.places.forget(label), destroyWebview(label, browserDestroyWebview))));
    if (profile) await deleteDir(profile);
    if (this.states.get(tileId) !== state) return;
    state.profileMode = mode;
    state.profileId = mode === 'isolated' ? uuid() : null;
    const bar = element.querySelector('.browser-tab-bar');
    const chip = bar?.querySelector('.browser-incognito-chip');
    if (mode === 'incognito' && bar && !chip) {
      const fresh = document.createElement('span');
      fresh.className = 'browser-incognito-chip';
      fresh.title = 'Incognito — no cookies/logins/cache persist when the app closes';
      fresh.textContent = 'Incognito';
      bar.prepend(fresh);
    } else if (mode !== 'incognito') chip?.remove();
    this.applyTileAttributes(element, state);
    const inner = innerOf(element);
    if (inner) writeTileAttributes(element, inner, state);
    state.webviewHiddenUntilLoaded = true;
    await this.createTabWebview(tileId, state.activeTabId);
    this.canvas?.markChanged();
  }

  activeBrowserLabel(tileId: string): string {
    const controller = this.controllerOf(tileId);
    if (!controller) throw new Error(`Browser instance '${tileId}' not found`);
    return controller.activeLabel();
  }

  tabElementOf(tileId: string, tabId: string): HTMLElement | null {
    return this.controllerOf(tileId)?.tabElementOf(tabId) ?? null;
  }

  refreshNav(tileId: string): void {
    this.controllerOf(tileId)?.refreshNav();
  }

  private refreshHomeMark(tileId: string): void {
    this.controllerOf(tileId)?.refreshHomeMark();
  }

  // Placement -------------------------------------------------------------------------------------

  schedulePlacement(): void {
    this.placement.schedulePlacement();
  }

  bringTileToFront(tileId: string, raise: boolean, moveElement = true): void {
    this.placement.bringTileToFront(tileId, raise, moveElement);
  }

  private moveElementToFront(element: HTMLElement): void {
    this.placement.moveElementToFront(element);
  }

  beginTileInteraction(kind: InteractionKind, tileId: string | null = null): void {
    this.placement.beginTileInteraction(kind, tileId);
  }

  endTileInteraction(kind: InteractionKind): void {
    this.placement.endTileInteraction(kind);
  }

  /** A zoom set outside a pass: the next pass sets it again rather than trusting its memory. */
  zoomChanged(label: string): void {
    this.placement.zoomChanged(label);
  }

  isFrozen(tileId: string): boolean {
    return this.placement.isFrozen(tileId);
  }

  // Freeze frames and overlays --------------------------------------------------------------------

  captureFreezeFrame(tileId: string, evenWithOverlay = false): Promise<void> {
    return this.pictures.captureFreezeFrame(tileId, evenWithOverlay);
  }

  updateFreezeFrame(tileId: string): void {
    this.pictures.updateFreezeFrame(tileId);
  }

  setFreezeState(element: HTMLElement, stateName: string): void {
    this.pictures.setFreezeState(element, stateName);
  }

  freezeForOverlay(tileId: string): Promise<boolean> {
    return this.pictures.freezeForOverlay(tileId);
  }

  restoreAfterOverlay(tileId: string): void {
    this.pictures.restoreAfterOverlay(tileId);
  }

  parkTile(tileId: string): void {
    this.pictures.parkTile(tileId);
  }

  // Watching the canvas ---------------------------------------------------------------------------

  private watch(): void {
    this.events.watch();
  }

  private stopWatching(): void {
    this.events.stopWatching();
  }

  /** The tile's own handlers: presses, buttons, tabs and the address field. */
  private bindTile(element: HTMLElement, id: string): void {
    if (this.bound.has(element)) return;
    this.bound.add(element);
    element.addEventListener('pointerdown', (event) => {
      this.bringToFrontAfterPress(element, id);
      const state = this.states.get(id);
      if (!state) return;
      const target = event.target as Element;
      const region = this.pressRegion(element, target);
      if (state.lockedApp) {
        if (event.button === 0 && region === 'frame' && !element.classList.contains('selected')) this.canvas?.onSelectElement?.(element);
        return;
      }
      if (target.closest('.browser-webview-placeholder')) return;
      if (event.button === 1) event.preventDefault();
      if (event.button === 0 && !element.classList.contains('selected')) this.canvas?.onSelectElement?.(element);
    });
    // Stored markup gets fresh favicon addresses and no inline handlers.
    for (const image of element.querySelectorAll<HTMLImageElement>('.browser-tab-favicon')) {
      image.removeAttribute('onerror');
      const tab = image.closest<HTMLElement>('.browser-tab');
      image.src = faviconFor(tab?.dataset.tabUrl ?? '');
    }
    this.controls.bind(element, id);
  }
}

/** What the tile's inner markup is made from. */
function innerMarkup(id: string, stored: StoredTile) {
  return {
    tileId: id,
    tabs: stored.tabs,
    activeTabId: stored.activeTabId,
    lockedApp: stored.lockedApp,
    incognito: stored.profileMode === 'incognito',
    pinned: stored.tabPinned,
  };
}

/** The boxes of the canvas's placed items, in canvas pixels. */
function takenAreas(surface: HTMLElement): { x: number; y: number; w: number; h: number }[] {
  const out: { x: number; y: number; w: number; h: number }[] = [];
  for (const item of surface.querySelectorAll<HTMLElement>(':scope > .inserted-structure')) {
    const x = Number.parseFloat(item.style.left);
    const y = Number.parseFloat(item.style.top);
    const w = Number.parseFloat(item.style.width) || item.offsetWidth;
    const h = Number.parseFloat(item.style.height) || item.offsetHeight;
    if ([x, y, w, h].every(Number.isFinite) && w > 0 && h > 0) out.push({ x, y, w, h });
  }
  return out;
}

export const browserTiles = new BrowserTiles();
