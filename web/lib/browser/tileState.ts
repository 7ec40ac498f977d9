// The in-memory state of a browser tile and the rules of its tabs and histories.
import type { BrowserProfileMode } from '$lib/api/browserCommands';
import type { LockedApp } from './lockedApps';

export interface BrowserTab {
  id: string;
  title: string;
  url: string;
}

export interface ClosedTab {
  url: string;
  title: string;
}

/** What a tile keeps in the canvas content: saved, restored, duplicated and reset. */
export interface StoredTile {
  tabs: BrowserTab[];
  activeTabId: string;
  history: string[][];
  historyIndex: number[];
  lockedApp: LockedApp | null;
  allowLocal: boolean;
  profileMode: BrowserProfileMode;
  profileId: string | null;
  searchEngineOverride: string | null;
  downloadFolderOverride: string | null;
  customHomeBackgroundPath: string | null;
  tabZoom: Record<string, number>;
  tabPinned: Record<string, boolean>;
  tabReadMode: Record<string, boolean>;
}

/** The stored fields kept per tab id. */
export const TAB_MAP_FIELDS = ['tabZoom', 'tabPinned', 'tabReadMode'] as const;
export type TabMapField = (typeof TAB_MAP_FIELDS)[number];

export interface BrowserTileState extends StoredTile {
  structureId: string;
  webviewLabels: Record<string, string>;
  activeWebviewLabel: string | null;
  unlisteners: (() => void)[];
  freezeFrameDataUrls: Record<string, string>;
  freezeCaptureRequestId: number;
  webviewHiddenUntilLoaded: boolean;
  customHomeBackgroundDataUrl: string | null;
  closedTabStack: ClosedTab[];
  pendingNavDirection: -1 | 1 | null;
  /** When Back or Forward was asked: a step the engine never took does not steer a later navigation. */
  pendingNavAt: number;
  /** The current entry was added by the tile (a typed address), before the engine reported it. */
  entryAwaitingEngine: boolean;
  /** By tab id, the positions of its history that its web view's own session history holds. */
  engineSpans: Record<string, EngineSpan>;
  refreshVisualToken: number;
  refreshVisualStartedAt: number | null;
  tileSettingsOpen: boolean;
  urlAutocompleteOpen: boolean;
  hamburgerMenuInsideViewport: boolean;
}

export const MAX_CLOSED_TABS = 10;
export const TILE_NOTICE_COUNT = 12;
export const TAB_NOTICE_COUNT = 8;

/** "bw-", 8 characters of the tile id, "-", 8 of the tab id. */
export const browserTileLabel = (tileId: string, tabId: string) => `bw-${tileId.slice(0, 8)}-${tabId.slice(0, 8)}`;

/** Whose history a tile's visits go to; none for incognito. */
export function historyProfileKey(state: Pick<BrowserTileState, 'profileMode' | 'profileId'>): string | null {
  if (state.profileMode === 'incognito') return null;
  if (state.profileMode === 'isolated' && state.profileId) return `isolated:${state.profileId}`;
  return 'shared';
}

type StartEmpty = 'searchEngineOverride' | 'customHomeBackgroundPath' | TabMapField;

/** A new tile's state: the stored fields, those that start empty optional. */
export type NewTileOptions = Pick<BrowserTileState, 'structureId'> & Omit<StoredTile, StartEmpty> & Partial<Pick<StoredTile, StartEmpty>>;

export function newTileState(options: NewTileOptions): BrowserTileState {
  return {
    searchEngineOverride: null,
    customHomeBackgroundPath: null,
    tabZoom: {},
    tabPinned: {},
    tabReadMode: {},
    ...options,
    webviewLabels: {},
    activeWebviewLabel: null,
    unlisteners: [],
    freezeFrameDataUrls: {},
    freezeCaptureRequestId: 0,
    webviewHiddenUntilLoaded: true,
    customHomeBackgroundDataUrl: null,
    closedTabStack: [],
    pendingNavDirection: null,
    pendingNavAt: 0,
    entryAwaitingEngine: false,
    engineSpans: {},
    refreshVisualToken: 0,
    refreshVisualStartedAt: null,
    tileSettingsOpen: false,
    urlAutocompleteOpen: false,
    hamburgerMenuInsideViewport: false,
  };
}

export const tabIndex = (state: BrowserTileState, tabId: string) => state.tabs.findIndex((tab) => tab.id === tabId);
export const activeTab = (state: BrowserTileState) => state.tabs.find((tab) => tab.id === state.activeTabId) ?? null;
export const overlayOpen = (state: BrowserTileState) =>
  state.tileSettingsOpen || state.urlAutocompleteOpen || state.hamburgerMenuInsideViewport;

export function navState(state: BrowserTileState): { back: boolean; forward: boolean } {
  const i = tabIndex(state, state.activeTabId);
  if (i < 0) return { back: false, forward: false };
  const position = state.historyIndex[i] ?? 0;
  return { back: position > 0, forward: position < (state.history[i]?.length ?? 1) - 1 };
}

export interface EngineSpan {
  base: number;
  top: number;
}

/** A page address the history keeps: the engine's own documents (about:blank, an empty address) are not. */
export function isWebAddress(url: string): boolean {
  try {
    const { protocol } = new URL(url);
    return protocol === 'http:' || protocol === 'https:';
  } catch {
    return false;
  }
}

/** The tab's web view was made at its current entry: its own history holds that entry alone. */
export function viewMadeAt(state: BrowserTileState, tabId: string): void {
  const i = tabIndex(state, tabId);
  if (i < 0) return;
  const position = state.historyIndex[i] ?? 0;
  state.engineSpans[tabId] = { base: position, top: position };
}

/** A new last entry at `position`, which the web view's history holds too. */
function spanReaches(state: BrowserTileState, tabId: string, position: number): void {
  const span = state.engineSpans[tabId];
  if (span) state.engineSpans[tabId] = { base: Math.min(span.base, position), top: position };
}

/** A navigation of the active tab: entries after the position go, the URL is appended. */
export function pushNavigation(state: BrowserTileState, url: string): void {
  const i = tabIndex(state, state.activeTabId);
  if (i < 0) return;
  const position = state.historyIndex[i] ?? 0;
  const kept = (state.history[i] ?? []).slice(0, position + 1);
  kept.push(url);
  state.history[i] = kept;
  state.historyIndex[i] = kept.length - 1;
  state.tabs[i].url = url;
  state.entryAwaitingEngine = true;
  spanReaches(state, state.activeTabId, kept.length - 1);
}

/**
 * How Back (-1) or Forward (1) of the active tab is taken: by the web view's own history while it holds
 * the entry, else by loading the stored entry (a view made after a reopen has no history of its own).
 */
export function stepPlan(state: BrowserTileState, direction: -1 | 1): 'engine' | 'stored' | null {
  const i = tabIndex(state, state.activeTabId);
  if (i < 0) return null;
  const position = state.historyIndex[i] ?? 0;
  const next = position + direction;
  if (next < 0 || next >= (state.history[i]?.length ?? 0)) return null;
  const span = state.engineSpans[state.activeTabId];
  return span && next >= span.base && next <= span.top ? 'engine' : 'stored';
}

/** Moves the active tab to a stored entry that its web view then loads afresh; answers its address. */
export function jumpToEntry(state: BrowserTileState, direction: -1 | 1): string | null {
  const i = tabIndex(state, state.activeTabId);
  if (i < 0) return null;
  const next = (state.historyIndex[i] ?? 0) + direction;
  const url = state.history[i]?.[next];
  if (url === undefined) return null;
  state.historyIndex[i] = next;
  state.tabs[i].url = url;
  state.entryAwaitingEngine = true;
  state.pendingNavDirection = null;
  state.engineSpans[state.activeTabId] = { base: next, top: next };
  return url;
}

/** How long a Back or Forward waits for the engine's report before it no longer counts. */
export const NAV_STEP_LIMIT_MS = 5000;

/** The address without the query parameter "zx". */
export function withoutZx(url: string): string {
  try {
    const parsed = new URL(url);
    if (!parsed.searchParams.has('zx')) return url;
    parsed.searchParams.delete('zx');
    return parsed.href;
  } catch {
    return url;
  }
}

/**
 * A tab's page reported a navigation. The tab's URL follows; only the active tab's history changes: a
 * pending Back or Forward moves the position, anything else is a new entry.
 */
export function applyNavigated(state: BrowserTileState, tabId: string, rawUrl: string, now = Date.now()): string {
  const url = withoutZx(rawUrl);
  const i = tabIndex(state, tabId);
  if (i < 0) return url;
  state.tabs[i].url = url;
  if (tabId !== state.activeTabId) return url;
  const history = state.history[i] ?? [];
  const position = state.historyIndex[i] ?? 0;
  if (state.pendingNavDirection !== null && now - state.pendingNavAt > NAV_STEP_LIMIT_MS) state.pendingNavDirection = null;
  const awaiting = state.entryAwaitingEngine;
  state.entryAwaitingEngine = false;
  if (state.pendingNavDirection !== null) {
    const next = position + state.pendingNavDirection;
    if (next >= 0 && next < history.length) {
      history[next] = url;
      state.historyIndex[i] = next;
    }
    state.pendingNavDirection = null;
    state.history[i] = history;
    return url;
  }
  if (history[position] === url) return url;
  // The engine's one entry for a typed address is where it landed (a redirect, a normalised address).
  if (awaiting && position < history.length) {
    history[position] = url;
    state.history[i] = history;
    return url;
  }
  const kept = history.slice(0, position + 1);
  kept.push(url);
  state.history[i] = kept;
  state.historyIndex[i] = kept.length - 1;
  spanReaches(state, tabId, kept.length - 1);
  return url;
}

/** What a save keeps of a tab's navigation: its URL, history and position, as one comparable text. */
export function storedNavigation(state: BrowserTileState, tabId: string): string {
  const i = tabIndex(state, tabId);
  return i < 0 ? '' : JSON.stringify([state.tabs[i].url, state.history[i] ?? [], state.historyIndex[i] ?? 0]);
}

export function appendTab(state: BrowserTileState, tab: BrowserTab): void {
  state.tabs.push(tab);
  state.history.push([tab.url]);
  state.historyIndex.push(0);
  state.activeTabId = tab.id;
}

export function pushClosed(stack: ClosedTab[], tab: ClosedTab): void {
  stack.push(tab);
  while (stack.length > MAX_CLOSED_TABS) stack.shift();
}

/**
 * Removes a tab. Answers 'tile' when it was the only one (the tile closes instead), else the tab to
 * activate: the one before it, or the new first when it was the first.
 */
export function removeTab(state: BrowserTileState, tabId: string): 'tile' | { active: string; wasActive: boolean } | null {
  const i = tabIndex(state, tabId);
  if (i < 0) return null;
  const tab = state.tabs[i];
  pushClosed(state.closedTabStack, { url: tab.url, title: tab.title });
  if (state.tabs.length === 1) return 'tile';
  const wasActive = state.activeTabId === tabId;
  state.tabs.splice(i, 1);
  state.history.splice(i, 1);
  state.historyIndex.splice(i, 1);
  delete state.freezeFrameDataUrls[tabId];
  delete state.engineSpans[tabId];
  for (const field of TAB_MAP_FIELDS) delete state[field][tabId];
  if (wasActive) state.activeTabId = state.tabs[Math.max(0, i - 1)].id;
  return { active: state.activeTabId, wasActive };
}

/** The tabs "Close other tabs" or "Close tabs to the right" closes: never pinned ones. */
export function tabsToClose(state: BrowserTileState, tabId: string, which: 'others' | 'right'): string[] {
  const i = tabIndex(state, tabId);
  return state.tabs
    .filter((tab, at) => (which === 'others' ? tab.id !== tabId : at > i))
    .filter((tab) => !state.tabPinned[tab.id])
    .map((tab) => tab.id);
}

/** The next or previous tab, cyclically; null with fewer than two tabs. */
export function cycleTab(state: BrowserTileState, direction: 1 | -1): string | null {
  if (state.tabs.length < 2) return null;
  const i = tabIndex(state, state.activeTabId);
  return state.tabs[(i + direction + state.tabs.length) % state.tabs.length].id;
}

/** Puts tabs, histories and positions in the given order of tab ids. */
export function reorderTabs(state: BrowserTileState, order: string[]): void {
  const rows = state.tabs.map((tab, i) => ({ tab, history: state.history[i], index: state.historyIndex[i] }));
  rows.sort((a, b) => order.indexOf(a.tab.id) - order.indexOf(b.tab.id));
  state.tabs = rows.map((row) => row.tab);
  state.history = rows.map((row) => row.history);
  state.historyIndex = rows.map((row) => row.index);
}

/** A tab's title as its element shows it: 20 characters, then "...". */
export const shownTabTitle = (title: string) => {
  const text = title || 'New Tab';
  const chars = Array.from(text);
  return chars.length > 20 ? `${chars.slice(0, 20).join('')}...` : text;
};

/** The title a loaded page gives its tab: the host, at most 200 characters. */
export function loadedTitle(url: string): string | null {
  try {
    const host = new URL(url).hostname;
    return host ? Array.from(host).slice(0, 200).join('') : null;
  } catch {
    return null;
  }
}
