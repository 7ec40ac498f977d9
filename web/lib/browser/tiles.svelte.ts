// The browser tiles of the open canvas: their state, native web views, events, tabs and navigation, and
// where the web views sit. The canvas editor reaches it through the browser-tile hooks; the resources
// panel and the tile's own controls call its operations.
import {
  browserCapturePreview,
  browserCreateWebview,
  browserDeleteProfileDir,
  browserDestroyWebview,
  browserGoBack,
  browserGoForward,
  browserNavigate,
  browserRegisterAcceleratorKeys,
  browserReload,
  browserCdpCall,
  browserEvalWithResult,
} from '$lib/api/browserCommands';
import type { BrowserProfileMode } from '$lib/api/browserCommands';
import { hideWebview, listen } from '$lib/bridge';
import type { CanvasContext } from '$lib/canvas/kindHooks';
import type { BrowserTileHost, FreezeReason, PressRegion } from '$lib/canvas/resourceHooks';
import {
  getBrowserDownloadFolder,
  getBrowserHomeUrl,
  recordBrowserVisit,
  updateVisitTitle,
} from '$lib/settings/browserDefaults';
import { isLocalHost } from '$lib/settings/browserHelpers';
import { acceleratorName } from './accelerators';
import { ScrollSettle, Token, lowResolution, type InteractionKind } from './freeze';
import { isCustomEmbedApp, lockedAppTitle, normalizeLockedApp, sanitizeBrowserUrl, tileStartUrl, urlInLockedApp, type LockedApp } from './lockedApps';
import { faviconFor, innerOf, loadingDots, tabElement, tileElement, tileInner, updateTabElement, LOCKED_COLOR, PLAIN_COLOR } from './markup';
import { freeSpot } from './freeSpot';
import { TilePlacement } from './tilePlacement';
import { profileToDelete } from './profiles';
import { completeStoredTile, duplicateStored, initialStateOf, rawFromInitialState, readTileAttributes, untrustedInitialState, writeTileAttributes, type StoredTile } from './serialize';
import {
  activeTab,
  applyNavigated,
  appendTab,
  browserTileLabel,
  historyProfileKey,
  loadedTitle,
  navState,
  newTileState,
  overlayOpen,
  pushNavigation,
  removeTab,
  TAB_NOTICE_COUNT,
  tabIndex,
  TILE_NOTICE_COUNT,
  withoutZx,
  type BrowserTileState,
} from './tileState';
import { embedScrollbarSheet, plainTileScript, siteLockFor } from './trimScript';
import { TileControls } from './tileControls';
import { destroyWebview, HIDDEN_START, tileWebviewLabels, visibleViewportRect } from './webviews';

/** The canvas editor's extras that tiles use beside the element context. */
interface TileCanvas extends CanvasContext {
  showNotice?: (kind: string, text: string, durationMs?: number) => void;
  browserTilesTrusted?: boolean | undefined;
  saveContent?: () => unknown;
  bindElement?: (element: HTMLElement) => void;
  takeInsertionPoint?: () => { x: number; y: number } | null;
}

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
const CAPTURES_PER_TICK = 4;
const uuid = () => crypto.randomUUID();
const frame = () => new Promise<void>((ok) => requestAnimationFrame(() => ok()));
const sleep = (ms: number) => new Promise<void>((ok) => setTimeout(ok, ms));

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
  private readonly hiddenTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly overlayTokens = new Map<string, Token>();
  /** Tiles whose state the insertion made already: their first restore only binds. */
  private readonly inserting = new Set<string>();
  private readonly creating = new Map<string, Promise<void>>();
  private readonly bound = new WeakSet<HTMLElement>();
  private readonly subscribed = new WeakMap<BrowserTileState, Set<string>>();
  /** When each tile's picture was last asked for. */
  private readonly capturedAt = new Map<string, number>();
  private captureTimer: ReturnType<typeof setInterval> | null = null;
  private reconcileTimer: ReturnType<typeof setTimeout> | null = null;
  private resizeObserver: ResizeObserver | null = null;
  private mutationObserver: MutationObserver | null = null;
  private closingAll: Promise<void> | null = null;
  private lastView: { zoom: number; scrollLeft: number; scrollTop: number } | null = null;
  private lastPointer: { x: number; y: number } | null = null;
  private windowCleanup: (() => void) | null = null;
  private lowResSeen = new Set<string>();
  canvas: TileCanvas | null = null;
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
      const placeholder = element.querySelector<HTMLElement>('.browser-webview-placeholder');
      if (placeholder) {
        placeholder.dataset.placeholderState = 'loading';
        placeholder.replaceChildren(loading(this.states.get(id)?.lockedApp ?? null));
      }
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
    this.windowCleanup?.();
    this.windowCleanup = null;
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

  setSelected(element: HTMLElement, selected: boolean): void {
    if (selected) this.bringTileToFront(element.dataset.structureId ?? '', true);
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
  async previewFrames(): Promise<Map<string, string | null>> {
    const out = new Map<string, string | null>();
    for (const [id, state] of this.states) {
      const label = state.activeWebviewLabel;
      let image: string | null = null;
      if (label) {
        try {
          image = await this.preview(id, label);
        } catch (error) {
          console.warn(`[Print] Browser preview capture failed for ${id}:`, error);
        }
      }
      if (image) state.freezeFrameDataUrls[state.activeTabId] = image;
      out.set(id, image ?? state.freezeFrameDataUrls[state.activeTabId] ?? null);
    }
    return out;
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
    this.watchWindow();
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
    // A point given by the caller is kept; otherwise the tile goes in view, clear of other items.
    const centre = options.at ?? (canvas as TileCanvas).takeInsertionPoint?.() ?? this.visibleCentre(canvas);
    const area = options.at ? null : this.visibleArea(canvas);
    const spot = area
      ? freeSpot({ w: TILE_SIZE.width, h: TILE_SIZE.height }, area, centre, takenAreas(surface))
      : { x: centre.x - TILE_SIZE.width / 2, y: centre.y - TILE_SIZE.height / 2 };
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

  private visibleCentre(canvas: CanvasContext): { x: number; y: number } {
    const box = canvas.viewport?.getBoundingClientRect();
    if (!box) return { x: 0, y: 0 };
    return canvas.clientToDocument({ x: box.left + box.width / 2, y: box.top + box.height / 2 });
  }

  private buildElement(id: string, stored: StoredTile, place: { left: number; top: number; width: string; height: string; planner: boolean }): HTMLElement {
    const element = tileElement({
      tileId: id,
      tabs: stored.tabs,
      activeTabId: stored.activeTabId,
      lockedApp: stored.lockedApp,
      incognito: stored.profileMode === 'incognito',
      pinned: stored.tabPinned,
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
    const fresh = tileInner({
      tileId: id,
      tabs: stored.tabs,
      activeTabId: stored.activeTabId,
      lockedApp: stored.lockedApp,
      incognito: stored.profileMode === 'incognito',
      pinned: stored.tabPinned,
    });
    const inner = innerOf(element);
    if (inner) inner.replaceWith(fresh);
    else element.append(fresh);
    return fresh;
  }

  private register(id: string, stored: StoredTile): BrowserTileState {
    const state = newTileState({
      structureId: id,
      tabs: stored.tabs,
      activeTabId: stored.activeTabId,
      history: stored.history,
      historyIndex: stored.historyIndex,
      lockedApp: stored.lockedApp,
      allowLocal: stored.allowLocal,
      profileMode: stored.profileMode,
      profileId: stored.profileId,
      downloadFolderOverride: stored.downloadFolderOverride,
    });
    state.searchEngineOverride = stored.searchEngineOverride;
    state.customHomeBackgroundPath = stored.customHomeBackgroundPath;
    state.tabZoom = stored.tabZoom;
    state.tabPinned = stored.tabPinned;
    state.tabReadMode = stored.tabReadMode;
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
    const placeholder = element.querySelector<HTMLElement>('.browser-webview-placeholder');
    if (!placeholder) return;
    placeholder.dataset.placeholderState = 'trust-pending';
    const content = document.createElement('div');
    content.className = 'browser-loading-content';
    const text = document.createElement('p');
    text.textContent = 'Browser tile paused from imported canvas.';
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'browser-trust-load';
    button.textContent = 'Load browser tile';
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      this.loadPaused();
    });
    content.append(text, button);
    placeholder.replaceChildren(content);
  }

  private updateCount(): void {
    const editor = this.canvas as (TileCanvas & { openTiles?: number }) | null;
    if (editor && 'openTiles' in editor) editor.openTiles = this.states.size;
  }

  element(id: string): HTMLElement | null {
    return this.elements.get(id) ?? null;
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
    const label = browserTileLabel(tileId, tabId);
    const running = this.creating.get(label);
    if (running) return running;
    const done = this.createTabWebviewNow(tileId, tabId).finally(() => this.creating.delete(label));
    this.creating.set(label, done);
    return done;
  }

  private async createTabWebviewNow(tileId: string, tabId: string): Promise<void> {
    const state = this.states.get(tileId);
    const element = this.elements.get(tileId);
    const tab = state?.tabs.find((t) => t.id === tabId);
    if (!state || !element || !tab || !this.canvas) return;
    const label = browserTileLabel(tileId, tabId);
    try {
      await destroyWebview(label, browserDestroyWebview);
      this.places.forget(label);
      const rect = visibleViewportRect(element, this.canvas.viewport);
      const hidden = state.webviewHiddenUntilLoaded;
      const lock = siteLockFor(state.lockedApp);
      await browserCreateWebview({
        label,
        url: tab.url,
        x: hidden ? HIDDEN_START : rect.visible ? Math.round(rect.x) : 0,
        y: hidden ? HIDDEN_START : rect.visible ? Math.round(rect.y) : 0,
        width: Math.max(100, Math.round(rect.w)),
        height: Math.max(100, Math.round(rect.h)),
        ...(lock ? { siteLock: lock } : { initializationScript: plainTileScript(element.dataset.structureColor) }),
        allowLocal: state.allowLocal,
        profileMode: state.profileMode,
        profileId: state.profileId,
      });
      if (this.states.get(tileId) !== state || !state.tabs.some((t) => t.id === tabId)) {
        await destroyWebview(label, browserDestroyWebview);
        return;
      }
      this.places.drop(label);
      await this.places.zoom(label, this.zoomFor(state, tabId)).catch((error: unknown) => console.warn(`[Browser] Failed to reset zoom for webview ${label}:`, error));
      if (hidden) this.startHiddenTimer(tileId);
      await this.subscribe(tileId, tabId, label);
      if (!state.lockedApp) await browserRegisterAcceleratorKeys(label).catch((error: unknown) => console.warn('[Browser] register accelerator keys failed:', error));
      state.webviewLabels[tabId] = label;
      if (state.activeTabId === tabId) state.activeWebviewLabel = label;
      else void this.places.park(label, Math.max(100, rect.w), Math.max(100, rect.h));
      if ((this.frozen.isFrozen(tileId) || !rect.visible) && !state.webviewHiddenUntilLoaded) {
        void this.places.park(label, Math.max(100, rect.w), Math.max(100, rect.h));
      }
      this.scheduleReconcile();
      this.schedulePlacement();
    } catch (error) {
      console.error(`[Browser] Failed to create webview ${label}:`, error);
    }
  }

  private zoomFor(state: BrowserTileState, tabId: string): number {
    return Math.max(0.01, this.canvas?.view().zoom ?? 1) * (state.tabZoom[tabId] ?? 1);
  }

  private startHiddenTimer(tileId: string): void {
    clearTimeout(this.hiddenTimers.get(tileId));
    this.hiddenTimers.set(
      tileId,
      setTimeout(() => {
        this.hiddenTimers.delete(tileId);
        const state = this.states.get(tileId);
        if (!state || !state.webviewHiddenUntilLoaded) return;
        state.webviewHiddenUntilLoaded = false;
        state.refreshVisualStartedAt = null;
        this.finishReveal(tileId);
      }, 15000),
    );
  }

  private async subscribe(tileId: string, tabId: string, label: string): Promise<void> {
    const state = this.states.get(tileId);
    if (!state) return;
    // A view made again under its label (local access gained) keeps the subscriptions it has.
    const labels = this.subscribed.get(state) ?? new Set<string>();
    if (labels.has(label)) return;
    labels.add(label);
    this.subscribed.set(state, labels);
    const handlers: [string, (payload: unknown) => void][] = [
      ['browser-navigated:', (url) => this.onNavigated(tileId, tabId, String(url))],
      ['browser-loaded:', (url) => this.onLoaded(tileId, tabId, String(url))],
      ['browser-nav-blocked:', (url) => void this.onBlocked(String(url))],
      ['browser-new-window-requested:', (url) => this.onNewWindow(tileId, String(url))],
      ['browser-accelerator:', (name) => this.controls.runAccelerator(tileId, String(name))],
    ];
    for (const [prefix, handler] of handlers) {
      const unlisten = await listen<unknown>(prefix + label, (event) => handler(event.payload));
      if (this.states.get(tileId) !== state) {
        unlisten();
        return;
      }
      state.unlisteners.push(unlisten);
    }
  }

  /** Ends a tile's subscriptions, timers and web views; with `forget` its state goes too. */
  private endTile(id: string, forget: boolean): void {
    const state = this.states.get(id);
    clearTimeout(this.hiddenTimers.get(id));
    this.hiddenTimers.delete(id);
    if (!state) return;
    for (const unlisten of state.unlisteners.splice(0)) unlisten();
    this.subscribed.delete(state);
    for (const label of Object.values(state.webviewLabels)) {
      this.places.forget(label);
      void destroyWebview(label, browserDestroyWebview);
    }
    state.webviewLabels = {};
    state.activeWebviewLabel = null;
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
    const state = this.states.get(tileId);
    if (!state) return;
    const clean = sanitizeBrowserUrl(url, allowLocal ?? state.allowLocal);
    if (!clean) {
      console.warn(`[Browser] Blocked navigation to unsafe URL: ${url}`);
      return;
    }
    if (state.lockedApp && !urlInLockedApp(clean, state.lockedApp)) {
      console.warn(`[Browser] Blocked navigation outside locked app: ${clean}`);
      return;
    }
    const gaining = allowLocal === true && !state.allowLocal && isLocalHost(new URL(clean).hostname);
    if (gaining) state.allowLocal = true;
    pushNavigation(state, clean);
    const tabId = state.activeTabId;
    const label = state.activeWebviewLabel;
    if (label && gaining) {
      // Local access comes with a network session of its own: the tab's view is made again there.
      delete state.webviewLabels[tabId];
      state.activeWebviewLabel = null;
      this.places.drop(label);
      await this.createTabWebview(tileId, tabId);
    } else if (label) {
      await browserNavigate(label, clean, allowLocal === true).catch((error: unknown) => console.warn('[Browser] Navigate failed:', error));
    } else {
      // A tab whose web view could not be made (its page unreachable) gets one at the new address.
      void (async () => {
        await this.creating.get(browserTileLabel(tileId, tabId));
        const current = this.states.get(tileId);
        if (current === state && state.activeTabId === tabId && !state.webviewLabels[tabId]) await this.createTabWebview(tileId, tabId);
      })();
    }
    this.controls.showAddress(tileId, clean);
    this.tabElementOf(tileId, state.activeTabId)?.setAttribute('data-tab-url', clean);
    this.refreshNav(tileId);
    this.canvas?.markChanged();
  }

  async goBackInTile(tileId: string): Promise<void> {
    await this.step(tileId, -1);
  }

  async goForwardInTile(tileId: string): Promise<void> {
    await this.step(tileId, 1);
  }

  private async step(tileId: string, direction: -1 | 1): Promise<void> {
    const state = this.states.get(tileId);
    const label = state?.activeWebviewLabel;
    if (!state || !label) return;
    state.pendingNavDirection = direction;
    state.pendingNavAt = Date.now();
    state.entryAwaitingEngine = false;
    try {
      await (direction === -1 ? browserGoBack(label) : browserGoForward(label));
    } catch (error) {
      state.pendingNavDirection = null;
      console.warn(direction === -1 ? '[Browser] Go back failed:' : '[Browser] Go forward failed:', error);
    }
  }

  async reloadBrowserTile(tileId: string): Promise<void> {
    const state = this.states.get(tileId);
    const element = this.elements.get(tileId);
    const label = state?.activeWebviewLabel;
    if (!state || !element || !label || state.refreshVisualStartedAt !== null) return;
    const token = ++state.refreshVisualToken;
    state.refreshVisualStartedAt = Date.now();
    // Without a picture of the page (none could be taken) it is still parked behind the spinner and reloaded.
    if (!(await this.freezeForOverlay(tileId))) this.setFreezeState(element, 'fallback');
    if (state.refreshVisualToken !== token) return;
    const rect = visibleViewportRect(element, this.canvas?.viewport ?? null);
    await this.places.park(label, Math.max(100, rect.w), Math.max(100, rect.h));
    await sleep(80);
    if (state.refreshVisualToken !== token) return;
    state.webviewHiddenUntilLoaded = true;
    element.dataset.browserRefreshing = 'true';
    this.setSpinner(element, 'loading');
    this.setFreezeState(element, 'hidden');
    this.scheduler.bump();
    const end = () => {
      if (state.refreshVisualToken !== token || state.refreshVisualStartedAt === null) return;
      state.refreshVisualStartedAt = null;
      this.setSpinner(element, 'hidden');
      delete element.dataset.browserRefreshing;
      this.setFreezeState(element, 'hidden');
      if (state.webviewHiddenUntilLoaded) {
        state.webviewHiddenUntilLoaded = false;
        this.places.forget(label);
        this.schedulePlacement();
      }
    };
    setTimeout(end, 15000);
    try {
      await browserReload(label);
    } catch (error) {
      console.warn('[Browser] Reload failed:', error);
      end();
    }
  }

  private onNavigated(tileId: string, tabId: string, rawUrl: string): void {
    const state = this.states.get(tileId);
    if (!state) return;
    const url = applyNavigated(state, tabId, rawUrl);
    if (tabId === state.activeTabId) {
      this.controls.showAddress(tileId, url);
      this.refreshHomeMark(tileId);
      this.refreshNav(tileId);
    }
    const tab = state.tabs.find((t) => t.id === tabId);
    const tabEl = this.tabElementOf(tileId, tabId);
    if (tab && tabEl) {
      updateTabElement(tabEl, tab);
      this.setFavicon(tabEl, url);
    }
    const key = historyProfileKey(state);
    if (key) recordBrowserVisit(url, url, key);
    this.canvas?.markChanged();
  }

  private onLoaded(tileId: string, tabId: string, url: string): void {
    const state = this.states.get(tileId);
    const element = this.elements.get(tileId);
    if (!state || !element) return;
    const tab = state.tabs.find((t) => t.id === tabId);
    // A page restored from the back-forward cache reports its load only: it counts as the navigation.
    // A failed load of a locked app (a host outside its lock that never answered) is not where it is.
    if (tab && withoutZx(url) !== tab.url && urlInLockedApp(url, state.lockedApp)) this.onNavigated(tileId, tabId, url);
    // The engine has its entry for the address, loaded or failed.
    else if (tab && tabId === state.activeTabId) state.entryAwaitingEngine = false;
    const title = loadedTitle(url);
    if (tab && title) {
      tab.title = title;
      const tabEl = this.tabElementOf(tileId, tabId);
      if (tabEl) updateTabElement(tabEl, tab);
      const key = historyProfileKey(state);
      if (key) updateVisitTitle(url, title, key);
    }
    if (tabId === state.activeTabId) this.refreshHomeMark(tileId);
    const label = state.webviewLabels[tabId];
    if (label) void this.lookUpFavicon(tileId, tabId, label, url);
    if (label && isCustomEmbedApp(state.lockedApp)) void applyEmbedScrollbarStyle(label);
    if (label && !state.lockedApp && isHomePage(url)) void this.controls.applyHomeBackground(tileId, label);
    if (state.webviewHiddenUntilLoaded && tabId === state.activeTabId) {
      void this.reveal(tileId);
      return;
    }
    if (tabId === state.activeTabId) void this.captureFreezeFrame(tileId);
  }

  /** The first load of a hidden web view (or a reload): picture, placeholder away, then the page. */
  private async reveal(tileId: string): Promise<void> {
    const state = this.states.get(tileId);
    const element = this.elements.get(tileId);
    if (!state || !element) return;
    clearTimeout(this.hiddenTimers.get(tileId));
    this.hiddenTimers.delete(tileId);
    const started = state.refreshVisualStartedAt;
    if (started !== null) {
      const wait = 700 - (Date.now() - started);
      if (wait > 0) await sleep(wait);
      state.refreshVisualStartedAt = null;
      this.setSpinner(element, 'hidden');
    }
    if (this.states.get(tileId) !== state) return;
    state.webviewHiddenUntilLoaded = false;
    this.finishReveal(tileId);
  }

  private finishReveal(tileId: string): void {
    const element = this.elements.get(tileId);
    const state = this.states.get(tileId);
    if (!element || !state) return;
    delete element.dataset.browserRefreshing;
    this.setSpinner(element, 'hidden');
    this.fadePlaceholder(element);
    if (state.activeWebviewLabel) this.places.forget(state.activeWebviewLabel);
    this.schedulePlacement();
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

  private onNewWindow(tileId: string, url: string): void {
    try {
      this.addBrowserTabFn(tileId, url);
    } catch (error) {
      console.warn('[Browser] addBrowserTabFn from new-window failed:', error);
    }
  }

  // Tabs ------------------------------------------------------------------------------------------

  addBrowserTabFn(tileId: string, url?: string | null, allowLocal?: boolean): string | null {
    const state = this.states.get(tileId);
    const element = this.elements.get(tileId);
    if (!state || !element || state.lockedApp) return null;
    if (state.tabs.length >= TAB_NOTICE_COUNT) {
      console.warn(`[Browser] ${state.tabs.length} tabs in tile — WebView2 memory pressure may increase.`);
      this.notice(`Heads up: ${state.tabs.length} tabs in this tile. Each one uses real RAM.`);
    }
    const target = (url && sanitizeBrowserUrl(url, allowLocal ?? state.allowLocal)) || getBrowserHomeUrl();
    const tab = { id: uuid(), title: 'New Tab', url: target };
    const previous = state.activeTabId;
    appendTab(state, tab);
    state.activeTabId = previous;
    const bar = element.querySelector('.browser-tab-bar');
    const plus = bar?.querySelector('.browser-tab-new');
    if (bar) bar.insertBefore(tabElement(tab, false, false), plus ?? null);
    this.switchBrowserTab(tileId, tab.id);
    this.canvas?.markChanged();
    return tab.id;
  }

  closeBrowserTab(tileId: string, tabId: string): void {
    const state = this.states.get(tileId);
    if (!state) return;
    const label = state.webviewLabels[tabId];
    const result = removeTab(state, tabId);
    if (result === null) return;
    if (result === 'tile') {
      void this.closeBrowserTile(tileId);
      return;
    }
    if (label) {
      delete state.webviewLabels[tabId];
      this.places.forget(label);
      void destroyWebview(label, browserDestroyWebview);
    }
    this.tabElementOf(tileId, tabId)?.remove();
    if (result.wasActive) {
      state.activeWebviewLabel = null;
      const next = result.active;
      state.activeTabId = '';
      this.switchBrowserTab(tileId, next);
    }
    this.updateFreezeFrame(tileId);
    this.canvas?.markChanged();
    this.scheduleReconcile();
  }

  switchBrowserTab(tileId: string, tabId: string): void {
    const state = this.states.get(tileId);
    const element = this.elements.get(tileId);
    if (!state || !element || state.activeTabId === tabId || tabIndex(state, tabId) < 0) return;
    state.activeTabId = tabId;
    this.refreshHomeMark(tileId);
    for (const tabEl of element.querySelectorAll<HTMLElement>('.browser-tab')) tabEl.classList.toggle('active', tabEl.dataset.tabId === tabId);
    const rect = visibleViewportRect(element, this.canvas?.viewport ?? null);
    for (const [id, label] of Object.entries(state.webviewLabels)) {
      if (id !== tabId) void this.places.park(label, Math.max(100, rect.w), Math.max(100, rect.h));
    }
    const label = state.webviewLabels[tabId] ?? null;
    state.activeWebviewLabel = label;
    if (label) {
      if (this.frozen.isFrozen(tileId) || overlayOpen(state) || state.webviewHiddenUntilLoaded) {
        void this.places.park(label, Math.max(100, rect.w), Math.max(100, rect.h));
      } else {
        this.places.forget(label);
      }
    } else {
      void this.createTabWebview(tileId, tabId);
    }
    this.bringTileToFront(tileId, true);
    this.schedulePlacement();
    void this.captureFreezeFrame(tileId);
    const tab = activeTab(state);
    if (tab) this.controls.showAddress(tileId, tab.url);
    innerOf(element)?.setAttribute('data-active-tab-id', tabId);
    this.refreshNav(tileId);
    this.canvas?.markChanged();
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
    for (const unlisten of state.unlisteners.splice(0)) unlisten();
    this.subscribed.delete(state);
    clearTimeout(this.hiddenTimers.get(tileId));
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
    for (const unlisten of state.unlisteners.splice(0)) unlisten();
    this.subscribed.delete(state);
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
    const state = this.states.get(tileId);
    if (!state) throw new Error(`Browser instance '${tileId}' not found`);
    if (!state.activeWebviewLabel) throw new Error('No active webview for this browser instance');
    return state.activeWebviewLabel;
  }

  tabElementOf(tileId: string, tabId: string): HTMLElement | null {
    const tabs = this.elements.get(tileId)?.querySelectorAll<HTMLElement>('.browser-tab') ?? [];
    return [...tabs].find((tab) => tab.dataset.tabId === tabId) ?? null;
  }

  refreshNav(tileId: string): void {
    const state = this.states.get(tileId);
    const element = this.elements.get(tileId);
    if (!state || !element) return;
    const nav = navState(state);
    const back = element.querySelector<HTMLButtonElement>('.browser-back');
    const forward = element.querySelector<HTMLButtonElement>('.browser-forward');
    if (back) back.disabled = !nav.back;
    if (forward) forward.disabled = !nav.forward;
  }

  private refreshHomeMark(tileId: string): void {
    const state = this.states.get(tileId);
    const inner = this.elements.get(tileId) && innerOf(this.elements.get(tileId)!);
    if (!state || !inner) return;
    const tab = activeTab(state);
    if (!state.lockedApp && tab && isHomePage(tab.url)) inner.dataset.onGoogleHome = 'true';
    else delete inner.dataset.onGoogleHome;
  }

  private setFavicon(tabEl: HTMLElement, url: string): void {
    const image = tabEl.querySelector<HTMLImageElement>('.browser-tab-favicon');
    if (!image) return;
    image.dataset.faviconPageUrl = url;
    image.src = faviconFor(url);
  }

  private async lookUpFavicon(tileId: string, tabId: string, label: string, pageUrl: string): Promise<void> {
    try {
      const raw = await browserEvalWithResult(
        label,
        "(() => { const l = [...document.querySelectorAll('link[rel]')].find((e) => /(^|\\s)(icon|shortcut icon|apple-touch-icon)(\\s|$)/i.test(e.rel)); return l ? l.getAttribute('href') : ''; })()",
      );
      let href: unknown = raw;
      try {
        href = JSON.parse(raw);
      } catch {
        // not quoted
      }
      if (typeof href !== 'string' || !href) return;
      const page = new URL(pageUrl);
      const icon = new URL(href, page);
      if ((icon.protocol !== 'http:' && icon.protocol !== 'https:') || icon.origin !== page.origin) return;
      const image = this.tabElementOf(tileId, tabId)?.querySelector<HTMLImageElement>('.browser-tab-favicon');
      if (image) image.src = icon.href;
    } catch {
      // The origin's /favicon.ico stays.
    }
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

  private async preview(tileId: string, label: string): Promise<string | null> {
    const element = this.elements.get(tileId);
    const viewport = element?.querySelector<HTMLElement>('.browser-viewport');
    const box = viewport?.getBoundingClientRect();
    const ratio = Math.max(1, window.devicePixelRatio || 1);
    const options = {
      canvasZoom: Math.max(0.01, this.canvas?.view().zoom ?? 1),
      devicePixelRatio: ratio,
      ...(box && box.width > 0 && box.height > 0 ? { visibleWidth: Math.round(box.width), visibleHeight: Math.round(box.height) } : {}),
    };
    const result = await browserCapturePreview(label, options);
    return typeof result === 'string' && result.startsWith('data:image/') ? result : null;
  }

  async captureFreezeFrame(tileId: string, evenWithOverlay = false): Promise<void> {
    const state = this.states.get(tileId);
    const label = state?.activeWebviewLabel;
    if (!state || !label || (!evenWithOverlay && overlayOpen(state))) return;
    const request = ++state.freezeCaptureRequestId;
    const tabId = state.activeTabId;
    this.capturedAt.set(tileId, Date.now());
    try {
      const image = await this.preview(tileId, label);
      if (!image || this.states.get(tileId) !== state) return;
      if (state.activeTabId !== tabId || state.freezeCaptureRequestId !== request || (!evenWithOverlay && overlayOpen(state))) return;
      state.freezeFrameDataUrls[tabId] = image;
      if (this.frozen.isFrozen(tileId) || !state.lockedApp) this.updateFreezeFrame(tileId);
    } catch {
      // The previous frame stays in use.
    }
  }

  /** What the freeze overlay shows: the last frame under the page, the frame or fallback while frozen. */
  updateFreezeFrame(tileId: string): void {
    const state = this.states.get(tileId);
    const element = this.elements.get(tileId);
    if (!state || !element) return;
    const image = state.freezeFrameDataUrls[state.activeTabId];
    const frozen = this.frozen.isFrozen(tileId);
    if (overlayOpen(state) && !frozen) {
      if (image) this.showFrame(element, image, 'image');
      return;
    }
    if (frozen) {
      if (image) this.showFrame(element, image, 'image');
      else this.setFreezeState(element, 'fallback');
      return;
    }
    if (!state.lockedApp && image && !state.webviewHiddenUntilLoaded) this.showFrame(element, image, 'image');
    else this.setFreezeState(element, 'hidden');
  }

  private showFrame(element: HTMLElement, image: string, stateName: string): void {
    const img = element.querySelector<HTMLImageElement>('.browser-freeze-image');
    if (img && img.getAttribute('src') !== image) img.src = image;
    // The picture was taken at the canvas's zoom of now, at screen resolution: tiles.css draws it pixel
    // for pixel at that zoom.
    const overlay = element.querySelector<HTMLElement>('.browser-freeze-overlay');
    overlay?.style.setProperty('--freeze-zoom', String(Math.max(0.01, this.canvas?.view().zoom ?? 1)));
    this.setFreezeState(element, stateName);
    this.fadePlaceholder(element);
  }

  setFreezeState(element: HTMLElement, stateName: string): void {
    const overlay = element.querySelector<HTMLElement>('.browser-freeze-overlay');
    if (overlay) overlay.dataset.freezeState = stateName;
  }

  private setSpinner(element: HTMLElement, stateName: string): void {
    const spinner = element.querySelector<HTMLElement>('.browser-refresh-loading');
    if (spinner) spinner.dataset.refreshState = stateName;
  }

  private fadePlaceholder(element: HTMLElement): void {
    const placeholder = element.querySelector<HTMLElement>('.browser-webview-placeholder');
    if (!placeholder || placeholder.dataset.placeholderState !== 'loading') return;
    placeholder.dataset.placeholderState = 'fading-out';
    setTimeout(() => {
      if (placeholder.dataset.placeholderState !== 'fading-out') return;
      placeholder.replaceChildren();
      placeholder.dataset.placeholderState = 'neutral';
    }, 400);
  }

  /** Covers the viewport with a fresh picture before an overlay takes the web view away. */
  async freezeForOverlay(tileId: string): Promise<boolean> {
    const state = this.states.get(tileId);
    const element = this.elements.get(tileId);
    const label = state?.activeWebviewLabel;
    const img = element?.querySelector<HTMLImageElement>('.browser-freeze-image');
    if (!state || !element || !label || !img) return false;
    const token = this.overlayTokens.get(tileId) ?? new Token();
    this.overlayTokens.set(tileId, token);
    const mine = token.next();
    const tabId = state.activeTabId;
    const still = () => this.states.get(tileId) === state && state.activeTabId === tabId && token.current(mine);
    let image: string | null = null;
    try {
      image = await this.preview(tileId, label);
    } catch {
      image = null;
    }
    if (!image || !still()) return false;
    img.src = image;
    try {
      await img.decode();
    } catch {
      return false;
    }
    this.checkResolution(element, img, 'overlay-handoff');
    if (!still()) return false;
    state.freezeFrameDataUrls[tabId] = image;
    this.setFreezeState(element, 'image');
    this.fadePlaceholder(element);
    await frame();
    await frame();
    return still();
  }

  /** Puts the web view back once no overlay is left open. */
  restoreAfterOverlay(tileId: string): void {
    const state = this.states.get(tileId);
    if (!state || overlayOpen(state) || this.frozen.isFrozen(tileId)) return;
    if (state.activeWebviewLabel) this.places.forget(state.activeWebviewLabel);
    this.schedulePlacement();
    void frame()
      .then(frame)
      .then(() => this.updateFreezeFrame(tileId));
  }

  parkTile(tileId: string): void {
    const state = this.states.get(tileId);
    const element = this.elements.get(tileId);
    if (!state || !element) return;
    const rect = visibleViewportRect(element, this.canvas?.viewport ?? null);
    for (const label of Object.values(state.webviewLabels)) void this.places.park(label, Math.max(100, rect.w), Math.max(100, rect.h));
  }

  private checkResolution(element: HTMLElement, img: HTMLImageElement, source: string): void {
    const viewport = element.querySelector('.browser-viewport')?.getBoundingClientRect();
    if (!viewport) return;
    const ratio = Math.max(1, window.devicePixelRatio || 1);
    const natural = { w: img.naturalWidth, h: img.naturalHeight };
    if (!lowResolution(natural, { w: viewport.width, h: viewport.height }, ratio)) return;
    const key = `${source}:${natural.w}x${natural.h}:${Math.round(viewport.width)}x${Math.round(viewport.height)}`;
    if (this.lowResSeen.has(key)) return;
    if (this.lowResSeen.size > 30) this.lowResSeen.clear();
    this.lowResSeen.add(key);
    console.warn('[Browser] Freeze preview may be lower resolution than the displayed tile.', { source, natural, expected: { w: viewport.width * ratio, h: viewport.height * ratio } });
  }

  // Watching the canvas ---------------------------------------------------------------------------

  private watch(): void {
    if (!this.captureTimer) {
      // Pictures are kept fresh for the tiles in view, a few per tick in turn, so that many tiles do not
      // take every frame's time with snapshots.
      this.captureTimer = setInterval(() => {
        const due = [...this.states].filter(([id, state]) => {
          const element = this.elements.get(id);
          return element && !this.frozen.isFrozen(id) && !overlayOpen(state) && visibleViewportRect(element, this.canvas?.viewport ?? null).visible;
        });
        due.sort(([a], [b]) => (this.capturedAt.get(a) ?? 0) - (this.capturedAt.get(b) ?? 0));
        for (const [id] of due.slice(0, CAPTURES_PER_TICK)) void this.captureFreezeFrame(id);
      }, 2000);
    }
    // Floating parts of the whole window count, not only the canvas view's.
    const view = this.canvas?.viewport ? this.canvas.viewport.ownerDocument.body : null;
    if (!view || this.mutationObserver) return;
    const observeOccluders = () => {
      this.resizeObserver?.disconnect();
      this.resizeObserver = new ResizeObserver(() => requestAnimationFrame(() => this.schedulePlacement()));
      for (const element of view.querySelectorAll('[data-browser-occluder]')) this.resizeObserver.observe(element);
    };
    observeOccluders();
    this.mutationObserver = new MutationObserver((records) => {
      const relevant = records.some((record) => {
        const target = record.target as Element;
        if (record.type === 'attributes') return target.closest?.('[data-browser-occluder]') !== null || record.attributeName === 'data-browser-occluder';
        const nodes = [...record.addedNodes, ...record.removedNodes];
        return nodes.some((node) => node instanceof Element && (node.matches('[data-browser-occluder]') || node.querySelector('[data-browser-occluder]') !== null));
      });
      if (!relevant) return;
      observeOccluders();
      requestAnimationFrame(() => this.schedulePlacement());
    });
    this.mutationObserver.observe(view, { subtree: true, childList: true, attributes: true, attributeFilter: ['class', 'style', 'hidden', 'data-browser-occluder', 'open'] });
  }

  private stopWatching(): void {
    if (this.captureTimer) clearInterval(this.captureTimer);
    this.captureTimer = null;
    this.resizeObserver?.disconnect();
    this.resizeObserver = null;
    this.mutationObserver?.disconnect();
    this.mutationObserver = null;
  }

  private watchWindow(): void {
    if (this.windowCleanup) return;
    const move = (event: PointerEvent) => (this.lastPointer = { x: event.clientX, y: event.clientY });
    // The main page loses the focus when a tile's own page takes it: that tile becomes selected.
    const blur = () => {
      const point = this.lastPointer;
      if (!point) return;
      const under = document.elementFromPoint(point.x, point.y);
      const element = under?.closest<HTMLElement>('.browser-structure');
      if (element && this.elements.get(element.dataset.structureId ?? '') === element && !element.classList.contains('selected')) {
        this.canvas?.onSelectElement?.(element);
      }
    };
    window.addEventListener('pointermove', move, { passive: true });
    window.addEventListener('blur', blur);
    this.windowCleanup = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('blur', blur);
    };
  }

  /** The tile's own handlers: presses, buttons, tabs and the address field. */
  private bindTile(element: HTMLElement, id: string): void {
    if (this.bound.has(element)) return;
    this.bound.add(element);
    element.addEventListener('pointerdown', (event) => {
      // Moving the element to the front while a control is pressed would lose the press's click: a
      // control's press brings it forward once the click is done.
      if ((event.target as Element).closest('button, input, .browser-tab')) {
        this.bringTileToFront(id, true, false);
        const later = () => {
          window.removeEventListener('pointerup', later, true);
          window.removeEventListener('pointercancel', later, true);
          setTimeout(() => this.moveElementToFront(element), 0);
        };
        window.addEventListener('pointerup', later, true);
        window.addEventListener('pointercancel', later, true);
      } else {
        this.bringTileToFront(id, true);
      }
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

function loading(app: LockedApp | null): HTMLElement {
  const content = document.createElement('div');
  content.className = 'browser-loading-content';
  content.textContent = app?.trimmedApp ? `Loading ${lockedAppTitle(app)}` : 'Loading';
  content.append(loadingDots());
  return content;
}

function isHomePage(url: string): boolean {
  try {
    const host = new URL(url).hostname;
    const home = new URL(getBrowserHomeUrl()).hostname;
    const bare = home.replace(/^www\./, '');
    return host === bare || host === `www.${bare}`;
  } catch {
    return false;
  }
}

/** A custom embed's page gets the locked scrollbar as a style sheet of its own after each load. */
async function applyEmbedScrollbarStyle(label: string): Promise<void> {
  try {
    await browserCdpCall(label, 'CSS.enable', '{}').catch(() => {});
    const tree = JSON.parse(await browserCdpCall(label, 'Page.getFrameTree', '{}')) as { frameTree?: { frame?: { id?: string } } };
    const frameId = tree.frameTree?.frame?.id;
    if (!frameId) return;
    const sheet = JSON.parse(await browserCdpCall(label, 'CSS.createStyleSheet', JSON.stringify({ frameId }))) as { styleSheetId?: string };
    if (!sheet.styleSheetId) return;
    await browserCdpCall(label, 'CSS.setStyleSheetText', JSON.stringify({ styleSheetId: sheet.styleSheetId, text: embedScrollbarSheet() }));
  } catch (error) {
    console.warn('[Browser] Failed to apply custom embed scrollbar stylesheet:', error);
  }
}

export const browserTiles = new BrowserTiles();
