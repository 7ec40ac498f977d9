// One browser tile's tabs, web views, history and navigation: a controller per tile, over that tile's
// state, reached through the tiles of the canvas for everything the tiles share.
import {
  browserCdpCall,
  browserCreateWebview,
  browserDestroyWebview,
  browserEvalWithResult,
  browserGoBack,
  browserGoForward,
  browserNavigate,
  browserRegisterAcceleratorKeys,
  browserReload,
} from '$lib/api/browserCommands';
import { ApiError, errorText } from '$lib/api/callCommand';
import type { CanvasContext } from '$lib/canvas/kindHooks';
import { getBrowserHomeUrl, recordBrowserVisit, updateVisitTitle } from '$lib/settings/browserDefaults';
import { isLocalHost } from '$lib/settings/browserHelpers';
import { isCustomEmbedApp, sanitizeBrowserUrl, urlInLockedApp } from './lockedApps';
import { faviconFor, innerOf, tabElement, updateTabElement } from './markup';
import type { TileEvents } from './tileEvents';
import type { TilePictures } from './tilePictures';
import {
  activeTab,
  appendTab,
  applyNavigated,
  browserTileLabel,
  historyProfileKey,
  isWebAddress,
  jumpToEntry,
  loadedTitle,
  navState,
  overlayOpen,
  pushNavigation,
  removeTab,
  stepPlan,
  storedNavigation,
  TAB_NOTICE_COUNT,
  tabIndex,
  viewMadeAt,
  withoutZx,
  type BrowserTileState,
} from './tileState';
import { embedScrollbarSheet, plainTileScript, siteLockFor } from './trimScript';
import { closingWebview, destroyWebview, HIDDEN_START, labelListed, visibleViewportRect, type WebviewPlaces } from './webviews';

/** The host's refusal of a start address on the local machine or network to a tile without local access. */
const LOCAL_REFUSED = 'Browser navigation to local or private network addresses is blocked.';

/** The tile's own controls as its controller drives them (TileControls). */
export interface ControllerControls {
  showAddress(tileId: string, url: string): void;
  runAccelerator(tileId: string, name: string): boolean;
  applyHomeBackground(tileId: string, label: string): Promise<void>;
}

/** What a tile's controller reaches through the tiles of the canvas. */
export interface TileHost {
  readonly states: ReadonlyMap<string, BrowserTileState>;
  element(tileId: string): HTMLElement | null;
  canvas(): CanvasContext | null;
  readonly places: WebviewPlaces;
  readonly pictures: TilePictures;
  readonly events: TileEvents;
  controls(): ControllerControls;
  /** Web view creations under way, by label. */
  readonly creating: Map<string, Promise<void>>;
  isFrozen(tileId: string): boolean;
  zoomFor(state: BrowserTileState, tabId: string): number;
  schedulePlacement(): void;
  /** A placement pass under way stops. */
  stopPlacementPass(): void;
  scheduleReconcile(): void;
  bringTileToFront(tileId: string, raise: boolean): void;
  closeBrowserTile(tileId: string): Promise<void>;
  onBlocked(url: string): Promise<void>;
  notice(text: string): void;
}

/** How long a page stays hidden waiting for its first load before it shows anyway. */
const HIDDEN_LIMIT_MS = 15000;
const uuid = () => crypto.randomUUID();
const sleep = (ms: number) => new Promise<void>((ok) => setTimeout(ok, ms));

export class TileController {
  private hiddenTimer: ReturnType<typeof setTimeout> | undefined;
  /** label → what its view reported while it was being made, handed on once the view is the tab's. */
  private readonly held = new Map<string, (() => void)[]>();

  constructor(
    private readonly host: TileHost,
    readonly id: string,
    readonly state: BrowserTileState,
  ) {}

  /** This controller's state is still the tile's (no restore, Reset or close replaced it). */
  private get current(): boolean {
    return this.host.states.get(this.id) === this.state;
  }

  private get element(): HTMLElement | null {
    return this.host.element(this.id);
  }

  private markChanged(): void {
    this.host.canvas()?.markChanged();
  }

  // Web views -------------------------------------------------------------------------------------

  /** Creates a tab's web view; a creation already under way for the tab is waited for instead. */
  createTabWebview(tabId: string): Promise<void> {
    const label = browserTileLabel(this.id, tabId);
    const running = this.host.creating.get(label);
    if (running) return running;
    const done = this.createTabWebviewNow(tabId).finally(() => this.host.creating.delete(label));
    this.host.creating.set(label, done);
    return done;
  }

  private async createTabWebviewNow(tabId: string): Promise<void> {
    const { state, host } = this;
    const element = this.element;
    const canvas = host.canvas();
    const tab = state.tabs.find((t) => t.id === tabId);
    if (!this.current || !element || !tab || !canvas) return;
    const label = browserTileLabel(this.id, tabId);
    let made = false;
    try {
      // The host takes requests in the order they are sent: listening starts before the view exists, so a
      // page that reports at once is heard, and the creation is asked for at once, without waiting for the
      // page's own work in between. What the new view reports waits until it is the tab's.
      const listening = this.subscribe(tabId, label).catch((error: unknown) => console.warn(`[Browser] Failed to listen to webview ${label}:`, error));
      host.places.forget(label);
      this.held.set(label, []);
      const rect = visibleViewportRect(element, canvas.viewport);
      const hidden = state.webviewHiddenUntilLoaded;
      const lock = siteLockFor(state.lockedApp);
      const create = () => {
        viewMadeAt(state, tabId);
        return browserCreateWebview({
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
      };
      // A view still being closed under the label (the tile's earlier state, say) goes first, with what
      // it reported; a tile closed, restored or reset meanwhile gets no view for its old state.
      const gone = async (closing: Promise<void>) => {
        await closing;
        host.places.forget(label);
        this.held.set(label, []);
        return this.current && !!host.canvas();
      };
      const closing = closingWebview(label);
      if (closing && !(await gone(closing))) return;
      try {
        await create();
      } catch (error) {
        // One left under the label that nothing here was closing refuses the creation: it is closed, and
        // the creation asked for once more. Any other refusal (the address, say) stands.
        if (!(await labelListed(label))) throw error;
        if (!(await gone(destroyWebview(label, browserDestroyWebview)))) return;
        await create();
      }
      await listening;
      if (!this.current || !state.tabs.some((t) => t.id === tabId)) {
        await destroyWebview(label, browserDestroyWebview);
        return;
      }
      host.places.drop(label);
      if (hidden) this.startHiddenTimer();
      await Promise.all([
        host.places.zoom(label, host.zoomFor(state, tabId)).catch((error: unknown) => console.warn(`[Browser] Failed to reset zoom for webview ${label}:`, error)),
        state.lockedApp ? null : browserRegisterAcceleratorKeys(label).catch((error: unknown) => console.warn('[Browser] register accelerator keys failed:', error)),
      ]);
      state.webviewLabels[tabId] = label;
      if (state.activeTabId === tabId) state.activeWebviewLabel = label;
      else void host.places.park(label, Math.max(100, rect.w), Math.max(100, rect.h));
      if ((host.isFrozen(this.id) || !rect.visible) && !state.webviewHiddenUntilLoaded) {
        void host.places.park(label, Math.max(100, rect.w), Math.max(100, rect.h));
      }
      host.scheduleReconcile();
      host.schedulePlacement();
      made = true;
    } catch (error) {
      console.error(`[Browser] Failed to create webview ${label}:`, error);
      if (error instanceof ApiError && errorText(error.cause) === LOCAL_REFUSED && this.current && state.activeTabId === tabId) {
        host.pictures.showLocalWithheld(element, tab.url, state.lockedApp);
      }
    } finally {
      // A view that was not kept reported nothing the tile wants.
      if (made) this.release(label);
      else this.held.delete(label);
    }
  }

  /** Hands on what a view reported while it was being made. */
  private release(label: string): void {
    const waiting = this.held.get(label);
    this.held.delete(label);
    for (const report of waiting ?? []) report();
  }

  private startHiddenTimer(): void {
    clearTimeout(this.hiddenTimer);
    this.hiddenTimer = setTimeout(() => {
      this.hiddenTimer = undefined;
      if (!this.current || !this.state.webviewHiddenUntilLoaded) return;
      this.state.webviewHiddenUntilLoaded = false;
      this.state.refreshVisualStartedAt = null;
      this.finishReveal();
    }, HIDDEN_LIMIT_MS);
  }

  stopHiddenTimer(): void {
    clearTimeout(this.hiddenTimer);
    this.hiddenTimer = undefined;
  }

  private subscribe(tabId: string, label: string): Promise<void> {
    const report = (run: () => void) => {
      const waiting = this.held.get(label);
      if (waiting) waiting.push(run);
      else run();
    };
    const handlers = {
      navigated: (url: string) => report(() => this.onNavigated(tabId, url)),
      loaded: (url: string) => report(() => this.onLoaded(tabId, url)),
      blocked: (url: string) => report(() => void this.host.onBlocked(url)),
      newWindow: (url: string) => report(() => this.onNewWindow(url)),
      accelerator: (name: string) => report(() => void this.host.controls().runAccelerator(this.id, name)),
    };
    return this.host.events.subscribe(this.state, label, handlers, () => this.current);
  }

  /** Ends the tile's subscriptions, timer and web views. */
  end(): void {
    const { state, host } = this;
    this.stopHiddenTimer();
    host.events.unsubscribe(state);
    for (const label of Object.values(state.webviewLabels)) {
      host.places.forget(label);
      void destroyWebview(label, browserDestroyWebview);
    }
    state.webviewLabels = {};
    state.activeWebviewLabel = null;
  }

  activeLabel(): string {
    if (!this.state.activeWebviewLabel) throw new Error('No active webview for this browser instance');
    return this.state.activeWebviewLabel;
  }

  // Navigation ------------------------------------------------------------------------------------

  async navigate(url: string, allowLocal?: boolean): Promise<void> {
    const { state, host } = this;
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
      host.places.drop(label);
      await this.createTabWebview(tabId);
    } else if (label) {
      await browserNavigate(label, clean, allowLocal === true).catch((error: unknown) => console.warn('[Browser] Navigate failed:', error));
    } else {
      // A tab whose web view could not be made (its page unreachable or refused) gets one at the new address.
      if (this.element) host.pictures.resumeLoading(this.element, state.lockedApp);
      void (async () => {
        await host.creating.get(browserTileLabel(this.id, tabId));
        if (this.current && state.activeTabId === tabId && !state.webviewLabels[tabId]) await this.createTabWebview(tabId);
      })();
    }
    host.controls().showAddress(this.id, clean);
    this.tabElementOf(state.activeTabId)?.setAttribute('data-tab-url', clean);
    this.refreshNav();
    this.markChanged();
  }

  /** Back (-1) or Forward (1) in the active tab. */
  async step(direction: -1 | 1): Promise<void> {
    const state = this.state;
    const label = state.activeWebviewLabel;
    const plan = stepPlan(state, direction);
    if (!label || !plan) return;
    if (plan === 'stored') {
      const url = jumpToEntry(state, direction);
      if (!url) return;
      this.host.controls().showAddress(this.id, url);
      this.tabElementOf(state.activeTabId)?.setAttribute('data-tab-url', url);
      this.refreshNav();
      this.markChanged();
      await browserNavigate(label, url, false).catch((error: unknown) => console.warn(direction === -1 ? '[Browser] Go back failed:' : '[Browser] Go forward failed:', error));
      return;
    }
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

  async reload(): Promise<void> {
    const { state, host } = this;
    const element = this.element;
    const label = state.activeWebviewLabel;
    if (!element || !label || state.refreshVisualStartedAt !== null) return;
    const token = ++state.refreshVisualToken;
    state.refreshVisualStartedAt = Date.now();
    // Without a picture of the page (none could be taken) it is still parked behind the spinner and reloaded.
    if (!(await host.pictures.freezeForOverlay(this.id))) host.pictures.setFreezeState(element, 'fallback');
    if (state.refreshVisualToken !== token) return;
    const rect = visibleViewportRect(element, host.canvas()?.viewport ?? null);
    await host.places.park(label, Math.max(100, rect.w), Math.max(100, rect.h));
    await sleep(80);
    if (state.refreshVisualToken !== token) return;
    state.webviewHiddenUntilLoaded = true;
    element.dataset.browserRefreshing = 'true';
    host.pictures.setSpinner(element, 'loading');
    host.pictures.setFreezeState(element, 'hidden');
    host.stopPlacementPass();
    const end = () => {
      if (state.refreshVisualToken !== token || state.refreshVisualStartedAt === null) return;
      state.refreshVisualStartedAt = null;
      host.pictures.setSpinner(element, 'hidden');
      delete element.dataset.browserRefreshing;
      host.pictures.setFreezeState(element, 'hidden');
      if (state.webviewHiddenUntilLoaded) {
        state.webviewHiddenUntilLoaded = false;
        host.places.forget(label);
        host.schedulePlacement();
      }
    };
    setTimeout(end, HIDDEN_LIMIT_MS);
    try {
      await browserReload(label);
    } catch (error) {
      console.warn('[Browser] Reload failed:', error);
      end();
    }
  }

  private onNavigated(tabId: string, rawUrl: string): void {
    // The engine's own documents (about:blank before a page that did not load) are no place of the tab.
    if (!this.current || !isWebAddress(rawUrl)) return;
    const state = this.state;
    const stored = storedNavigation(state, tabId);
    const url = applyNavigated(state, tabId, rawUrl);
    if (tabId === state.activeTabId) {
      this.host.controls().showAddress(this.id, url);
      this.refreshHomeMark();
      this.refreshNav();
    }
    const tab = state.tabs.find((t) => t.id === tabId);
    const tabEl = this.tabElementOf(tabId);
    if (tab && tabEl) {
      updateTabElement(tabEl, tab);
      setFavicon(tabEl, url);
    }
    const key = historyProfileKey(state);
    if (key) recordBrowserVisit(url, url, key);
    // A reopened canvas reloads its stored pages: only a new address or history is a change.
    if (storedNavigation(state, tabId) !== stored) this.markChanged();
  }

  private onLoaded(tabId: string, url: string): void {
    const state = this.state;
    if (!this.current || !this.element) return;
    const tab = state.tabs.find((t) => t.id === tabId);
    const active = tabId === state.activeTabId;
    const elsewhere = tab !== undefined && withoutZx(url) !== tab.url;
    // A page restored from the back-forward cache reports its load only: it counts as the navigation. Not
    // so the end of the load an address typed meanwhile cut short, nor a failed load of a locked app (a
    // host outside its lock that never answered), nor the engine's own documents.
    if (elsewhere && !(active && state.entryAwaitingEngine) && urlInLockedApp(url, state.lockedApp)) this.onNavigated(tabId, url);
    // The engine has its entry for the address, loaded or failed.
    else if (tab && active && !elsewhere) state.entryAwaitingEngine = false;
    const title = loadedTitle(url);
    if (tab && title) {
      tab.title = title;
      const tabEl = this.tabElementOf(tabId);
      if (tabEl) updateTabElement(tabEl, tab);
      const key = historyProfileKey(state);
      if (key) updateVisitTitle(url, title, key);
    }
    if (tabId === state.activeTabId) this.refreshHomeMark();
    const label = state.webviewLabels[tabId];
    if (label) void this.lookUpFavicon(tabId, label, url);
    if (label && isCustomEmbedApp(state.lockedApp)) void applyEmbedScrollbarStyle(label);
    if (label && !state.lockedApp && isHomePage(url)) void this.host.controls().applyHomeBackground(this.id, label);
    if (state.webviewHiddenUntilLoaded && tabId === state.activeTabId) {
      void this.reveal();
      return;
    }
    if (tabId === state.activeTabId) void this.host.pictures.captureFreezeFrame(this.id);
  }

  /** The first load of a hidden web view (or a reload): picture, placeholder away, then the page. */
  private async reveal(): Promise<void> {
    const state = this.state;
    const element = this.element;
    if (!this.current || !element) return;
    this.stopHiddenTimer();
    const started = state.refreshVisualStartedAt;
    if (started !== null) {
      const wait = 700 - (Date.now() - started);
      if (wait > 0) await sleep(wait);
      state.refreshVisualStartedAt = null;
      this.host.pictures.setSpinner(element, 'hidden');
    }
    if (!this.current) return;
    state.webviewHiddenUntilLoaded = false;
    this.finishReveal();
  }

  private finishReveal(): void {
    const element = this.element;
    if (!element || !this.current) return;
    delete element.dataset.browserRefreshing;
    this.host.pictures.setSpinner(element, 'hidden');
    this.host.pictures.fadePlaceholder(element);
    if (this.state.activeWebviewLabel) this.host.places.forget(this.state.activeWebviewLabel);
    this.host.schedulePlacement();
  }

  private onNewWindow(url: string): void {
    try {
      this.addTab(url);
    } catch (error) {
      console.warn('[Browser] addBrowserTabFn from new-window failed:', error);
    }
  }

  // Tabs ------------------------------------------------------------------------------------------

  /** Opens a tab and switches to it; a locked app takes none. */
  addTab(url?: string | null, allowLocal?: boolean): string | null {
    const state = this.state;
    const element = this.element;
    if (!element || state.lockedApp) return null;
    if (state.tabs.length >= TAB_NOTICE_COUNT) {
      console.warn(`[Browser] ${state.tabs.length} tabs in tile — WebView2 memory pressure may increase.`);
      this.host.notice(`Heads up: ${state.tabs.length} tabs in this tile. Each one uses real RAM.`);
    }
    const target = (url && sanitizeBrowserUrl(url, allowLocal ?? state.allowLocal)) || getBrowserHomeUrl();
    const tab = { id: uuid(), title: 'New Tab', url: target };
    const previous = state.activeTabId;
    appendTab(state, tab);
    state.activeTabId = previous;
    const bar = element.querySelector('.browser-tab-bar');
    const plus = bar?.querySelector('.browser-tab-new');
    if (bar) bar.insertBefore(tabElement(tab, false, false), plus ?? null);
    this.switchTab(tab.id);
    this.markChanged();
    return tab.id;
  }

  closeTab(tabId: string): void {
    const { state, host } = this;
    const label = state.webviewLabels[tabId];
    const result = removeTab(state, tabId);
    if (result === null) return;
    if (result === 'tile') {
      void host.closeBrowserTile(this.id);
      return;
    }
    if (label) {
      delete state.webviewLabels[tabId];
      host.places.forget(label);
      void destroyWebview(label, browserDestroyWebview);
    }
    this.tabElementOf(tabId)?.remove();
    if (result.wasActive) {
      state.activeWebviewLabel = null;
      const next = result.active;
      state.activeTabId = '';
      this.switchTab(next);
    }
    host.pictures.updateFreezeFrame(this.id);
    this.markChanged();
    host.scheduleReconcile();
  }

  switchTab(tabId: string): void {
    const { state, host } = this;
    const element = this.element;
    if (!element || state.activeTabId === tabId || tabIndex(state, tabId) < 0) return;
    state.activeTabId = tabId;
    this.refreshHomeMark();
    for (const tabEl of element.querySelectorAll<HTMLElement>('.browser-tab')) tabEl.classList.toggle('active', tabEl.dataset.tabId === tabId);
    const rect = visibleViewportRect(element, host.canvas()?.viewport ?? null);
    for (const [id, label] of Object.entries(state.webviewLabels)) {
      if (id !== tabId) void host.places.park(label, Math.max(100, rect.w), Math.max(100, rect.h));
    }
    const label = state.webviewLabels[tabId] ?? null;
    state.activeWebviewLabel = label;
    if (label) {
      if (host.isFrozen(this.id) || overlayOpen(state) || state.webviewHiddenUntilLoaded) {
        void host.places.park(label, Math.max(100, rect.w), Math.max(100, rect.h));
      } else {
        host.places.forget(label);
      }
    } else {
      void this.createTabWebview(tabId);
    }
    host.bringTileToFront(this.id, true);
    host.schedulePlacement();
    void host.pictures.captureFreezeFrame(this.id);
    const tab = activeTab(state);
    if (tab) host.controls().showAddress(this.id, tab.url);
    innerOf(element)?.setAttribute('data-active-tab-id', tabId);
    this.refreshNav();
    this.markChanged();
  }

  tabElementOf(tabId: string): HTMLElement | null {
    const tabs = this.element?.querySelectorAll<HTMLElement>('.browser-tab') ?? [];
    return [...tabs].find((tab) => tab.dataset.tabId === tabId) ?? null;
  }

  /** Back and Forward enabled as the active tab's history allows. */
  refreshNav(): void {
    const element = this.element;
    if (!element) return;
    const nav = navState(this.state);
    const back = element.querySelector<HTMLButtonElement>('.browser-back');
    const forward = element.querySelector<HTMLButtonElement>('.browser-forward');
    if (back) back.disabled = !nav.back;
    if (forward) forward.disabled = !nav.forward;
  }

  /** Marks the tile whose active tab shows the home page. */
  refreshHomeMark(): void {
    const element = this.element;
    const inner = element && innerOf(element);
    if (!inner) return;
    const tab = activeTab(this.state);
    if (!this.state.lockedApp && tab && isHomePage(tab.url)) inner.dataset.onGoogleHome = 'true';
    else delete inner.dataset.onGoogleHome;
  }

  private async lookUpFavicon(tabId: string, label: string, pageUrl: string): Promise<void> {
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
      const image = this.tabElementOf(tabId)?.querySelector<HTMLImageElement>('.browser-tab-favicon');
      if (image) image.src = icon.href;
    } catch {
      // The origin's /favicon.ico stays.
    }
  }
}

function setFavicon(tabEl: HTMLElement, url: string): void {
  const image = tabEl.querySelector<HTMLImageElement>('.browser-tab-favicon');
  if (!image) return;
  image.dataset.faviconPageUrl = url;
  image.src = faviconFor(url);
}

export function isHomePage(url: string): boolean {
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
