// A tile's state in the canvas content: data attributes on its "structure-browser" element, read back
// when the canvas markup is loaded (opening, undo, redo) and copied for duplicates and Reset.
import type { BrowserProfileMode } from '$lib/api/browserCommands';
import { normalizeLockedApp, tileStartUrl, type LockedApp } from './lockedApps';
import type { BrowserTab, BrowserTileState } from './tileState';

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

const PROFILE_MODES: BrowserProfileMode[] = ['shared', 'isolated', 'incognito'];

function setOrRemove(element: HTMLElement, name: string, value: string | null | undefined): void {
  if (value === null || value === undefined || value === '') element.removeAttribute(name);
  else element.setAttribute(name, value);
}

/** Writes the tile's state into its elements before a save. */
export function writeTileAttributes(outer: HTMLElement, inner: HTMLElement, state: BrowserTileState): void {
  inner.setAttribute('data-active-tab-id', state.activeTabId);
  inner.setAttribute('data-browser-tabs', JSON.stringify(state.tabs.map(({ id, title, url }) => ({ id, title, url }))));
  inner.setAttribute('data-browser-history', JSON.stringify(state.history));
  inner.setAttribute('data-browser-history-index', JSON.stringify(state.historyIndex));
  inner.setAttribute('data-browser-locked-app', state.lockedApp ? JSON.stringify(state.lockedApp) : '');
  inner.setAttribute('data-browser-mode', state.lockedApp ? 'locked-app' : 'chrome');
  setOrRemove(inner, 'data-browser-allow-local', state.allowLocal && !state.lockedApp ? 'true' : null);
  for (const element of [inner, outer]) {
    element.setAttribute('data-browser-profile-mode', state.profileMode);
    setOrRemove(element, 'data-browser-profile-id', state.profileId);
  }
  setOrRemove(inner, 'data-browser-search-engine-override', state.searchEngineOverride);
  setOrRemove(inner, 'data-browser-download-folder-override', state.downloadFolderOverride);
  setOrRemove(inner, 'data-browser-custom-home-background-path', state.customHomeBackgroundPath);
  inner.setAttribute('data-browser-tab-zoom', JSON.stringify(state.tabZoom));
  inner.setAttribute('data-browser-tab-pinned', JSON.stringify(state.tabPinned));
  inner.setAttribute('data-browser-tab-read-mode', JSON.stringify(state.tabReadMode));
  setOrRemove(inner, 'data-platform-id', state.lockedApp?.platformId);
  setOrRemove(inner, 'data-browser-label', state.lockedApp?.label);
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

function mapOf<T>(text: string | null, keep: (value: unknown) => value is T): Record<string, T> {
  if (!text) return {};
  try {
    const parsed = JSON.parse(text) as unknown;
    if (!isRecord(parsed)) return {};
    return Object.fromEntries(Object.entries(parsed).filter(([, value]) => keep(value))) as Record<string, T>;
  } catch {
    return {};
  }
}

const isZoom = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;
const isBool = (value: unknown): value is boolean => typeof value === 'boolean';

export interface ReadOptions {
  /** The tile id; names the tile in the failure line. */
  tileId: string;
  newId: () => string;
  home: string;
  defaultDownloadFolder: string | null;
  /** False for a canvas that came from an import: local access and stored file paths are dropped. */
  trusted: boolean;
  /** The placeholder's tab id, used when no tab survives. */
  fallbackTabId?: string | null;
}

/** Raw stored values of a tile, before the rules of `completeStoredTile`. */
export interface RawTile {
  tabs: unknown;
  activeTabId: string | null;
  history: unknown;
  historyIndex: unknown;
  lockedApp: unknown;
  allowLocal: boolean;
  profileMode: string | null;
  profileId: string | null;
  searchEngineOverride: string | null;
  downloadFolderOverride: string | null;
  customHomeBackgroundPath: string | null;
  tabZoom: Record<string, number>;
  tabPinned: Record<string, boolean>;
  tabReadMode: Record<string, boolean>;
}

/** Parses the stored attributes in order; a failure keeps what was parsed before it, the rest empty. */
export function readTileAttributes(inner: HTMLElement, tileId: string): RawTile {
  const raw: RawTile = {
    tabs: [],
    activeTabId: inner.getAttribute('data-active-tab-id'),
    history: [],
    historyIndex: [],
    lockedApp: null,
    allowLocal: inner.getAttribute('data-browser-allow-local') === 'true',
    profileMode: inner.getAttribute('data-browser-profile-mode'),
    profileId: inner.getAttribute('data-browser-profile-id'),
    searchEngineOverride: inner.getAttribute('data-browser-search-engine-override'),
    downloadFolderOverride: inner.getAttribute('data-browser-download-folder-override'),
    customHomeBackgroundPath: inner.getAttribute('data-browser-custom-home-background-path'),
    tabZoom: mapOf(inner.getAttribute('data-browser-tab-zoom'), isZoom),
    tabPinned: mapOf(inner.getAttribute('data-browser-tab-pinned'), isBool),
    tabReadMode: mapOf(inner.getAttribute('data-browser-tab-read-mode'), isBool),
  };
  try {
    raw.tabs = JSON.parse(inner.getAttribute('data-browser-tabs') || '[]');
    raw.history = JSON.parse(inner.getAttribute('data-browser-history') || '[]');
    raw.historyIndex = JSON.parse(inner.getAttribute('data-browser-history-index') || '[]');
    const app = inner.getAttribute('data-browser-locked-app');
    raw.lockedApp = app ? JSON.parse(app) : null;
  } catch {
    console.warn(`[Browser] Failed to restore state for instance ${tileId}`);
  }
  return raw;
}

/** The stored state completed by the restore rules: URLs through the start rule, one tab at least. */
export function completeStoredTile(raw: RawTile, options: ReadOptions): StoredTile {
  const normalized = normalizeLockedApp(isRecord(raw.lockedApp) ? (raw.lockedApp as Partial<LockedApp>) : null);
  // Local access is granted by the user on this installation, never by a file.
  const lockedApp = normalized && !options.trusted ? { ...normalized, allowLocal: false } : normalized;
  const allowLocal = lockedApp ? lockedApp.allowLocal : options.trusted && raw.allowLocal;
  const start = (url: unknown) => tileStartUrl(typeof url === 'string' ? url : '', lockedApp, allowLocal, options.home);
  const storedTabs = Array.isArray(raw.tabs) ? raw.tabs.filter(isRecord) : [];
  const histories = Array.isArray(raw.history) ? raw.history : [];
  const positions = Array.isArray(raw.historyIndex) ? raw.historyIndex : [];
  let rows = storedTabs.map((tab, i) => {
    const url = start(tab.url);
    const list = Array.isArray(histories[i]) ? (histories[i] as unknown[]).map(start) : [];
    const history = list.length > 0 ? list : [url];
    const position = Number.isInteger(positions[i]) ? (positions[i] as number) : history.length - 1;
    return {
      tab: {
        id: typeof tab.id === 'string' && tab.id ? tab.id : options.newId(),
        title: typeof tab.title === 'string' && tab.title ? tab.title : 'Tab',
        url,
      },
      history,
      index: Math.max(0, Math.min(position, history.length - 1)),
    };
  });
  if (lockedApp && rows.length > 1) {
    rows = [rows.find((row) => row.tab.id === raw.activeTabId) ?? rows[0]];
  }
  if (rows.length === 0) {
    const url = lockedApp ? lockedApp.launchUrl : options.home;
    rows = [{ tab: { id: options.fallbackTabId || options.newId(), title: lockedApp?.label ?? 'Google Chrome', url }, history: [url], index: 0 }];
  }
  const tabs = rows.map((row) => row.tab);
  const activeTabId = tabs.some((tab) => tab.id === raw.activeTabId) ? (raw.activeTabId as string) : tabs[0].id;
  let profileMode: BrowserProfileMode;
  let profileId: string | null;
  if (lockedApp) {
    profileMode = 'isolated';
    profileId = `locked-${lockedApp.platformId}`;
  } else {
    profileMode = PROFILE_MODES.includes(raw.profileMode as BrowserProfileMode) ? (raw.profileMode as BrowserProfileMode) : 'shared';
    profileId = profileMode === 'isolated' ? raw.profileId || options.newId() : null;
    // An imported canvas names profiles of another installation (or of a locked app): it gets its own.
    if (profileMode === 'isolated' && (!options.trusted || profileId?.startsWith('locked-'))) profileId = options.newId();
  }
  const tabIds = new Set(tabs.map((tab) => tab.id));
  const only = <T>(map: Record<string, T>) => Object.fromEntries(Object.entries(map).filter(([id]) => tabIds.has(id)));
  return {
    tabs,
    activeTabId,
    history: rows.map((row) => row.history),
    historyIndex: rows.map((row) => row.index),
    lockedApp,
    allowLocal,
    profileMode,
    profileId,
    searchEngineOverride: raw.searchEngineOverride,
    downloadFolderOverride: raw.downloadFolderOverride ?? options.defaultDownloadFolder,
    customHomeBackgroundPath: options.trusted ? raw.customHomeBackgroundPath : null,
    tabZoom: only(raw.tabZoom),
    tabPinned: only(raw.tabPinned),
    tabReadMode: only(raw.tabReadMode),
  };
}

/** The tile-specific part of its resource initial state. */
export function initialStateOf(state: StoredTile | BrowserTileState): Record<string, unknown> {
  return {
    browserMode: state.lockedApp ? 'locked-app' : 'chrome',
    profileMode: state.profileMode,
    profileId: state.profileId,
    allowLocal: state.allowLocal,
    lockedApp: state.lockedApp,
    tabs: state.tabs.map(({ id, title, url }) => ({ id, title, url })),
    activeTabId: state.activeTabId,
    history: state.history.map((list) => [...list]),
    historyIndex: [...state.historyIndex],
    searchEngineOverride: state.searchEngineOverride,
    downloadFolderOverride: state.downloadFolderOverride,
    customHomeBackgroundPath: state.customHomeBackgroundPath,
    tabZoom: { ...state.tabZoom },
    tabPinned: { ...state.tabPinned },
    tabReadMode: { ...state.tabReadMode },
  };
}

/** An initial state that came with an imported canvas, without what only this installation may grant. */
export function untrustedInitialState(snapshot: Record<string, unknown>): Record<string, unknown> {
  const app = isRecord(snapshot.lockedApp) ? { ...snapshot.lockedApp, allowLocal: false } : snapshot.lockedApp;
  return { ...snapshot, allowLocal: false, lockedApp: app, customHomeBackgroundPath: null };
}

/** A resource initial state as raw stored values, for Reset. */
export function rawFromInitialState(snapshot: Record<string, unknown>): RawTile {
  const text = (value: unknown) => (typeof value === 'string' && value ? value : null);
  const map = <T>(value: unknown, keep: (v: unknown) => v is T) =>
    isRecord(value) ? (Object.fromEntries(Object.entries(value).filter(([, v]) => keep(v))) as Record<string, T>) : {};
  return {
    tabs: snapshot.tabs,
    activeTabId: text(snapshot.activeTabId),
    history: snapshot.history,
    historyIndex: snapshot.historyIndex,
    lockedApp: snapshot.lockedApp ?? null,
    allowLocal: snapshot.allowLocal === true,
    profileMode: text(snapshot.profileMode),
    profileId: text(snapshot.profileId),
    searchEngineOverride: text(snapshot.searchEngineOverride),
    downloadFolderOverride: text(snapshot.downloadFolderOverride),
    customHomeBackgroundPath: text(snapshot.customHomeBackgroundPath),
    tabZoom: map(snapshot.tabZoom, isZoom),
    tabPinned: map(snapshot.tabPinned, isBool),
    tabReadMode: map(snapshot.tabReadMode, isBool),
  };
}

/** A copy for a duplicate: new tab ids (maps re-keyed), a fresh isolated profile, no closed tabs. */
export function duplicateStored(state: StoredTile | BrowserTileState, newId: () => string, home: string): StoredTile {
  const source = state.lockedApp
    ? [Math.max(0, state.tabs.findIndex((tab) => tab.id === state.activeTabId))]
    : state.tabs.map((_, i) => i);
  const start = (url: string) => tileStartUrl(url, state.lockedApp, state.allowLocal, home);
  const ids = new Map<string, string>();
  const tabs = source.map((i) => {
    const tab = state.tabs[i];
    const id = newId();
    ids.set(tab.id, id);
    return { id, title: tab.title || state.lockedApp?.label || 'Tab', url: start(tab.url) };
  });
  const history = source.map((i) => (state.history[i]?.length ? state.history[i].map(start) : [start(state.tabs[i].url)]));
  const historyIndex = source.map((i, at) => Math.max(0, Math.min(state.historyIndex[i] ?? 0, history[at].length - 1)));
  const rekey = <T>(map: Record<string, T>) =>
    Object.fromEntries(Object.entries(map).flatMap(([id, value]) => (ids.has(id) ? [[ids.get(id) as string, value]] : [])));
  const activeTabId = ids.get(state.activeTabId) ?? tabs[0].id;
  return {
    tabs,
    activeTabId,
    history,
    historyIndex,
    lockedApp: state.lockedApp,
    allowLocal: state.allowLocal,
    profileMode: state.profileMode,
    profileId: state.lockedApp ? state.profileId : state.profileMode === 'isolated' ? newId() : null,
    searchEngineOverride: state.searchEngineOverride,
    downloadFolderOverride: state.downloadFolderOverride,
    customHomeBackgroundPath: state.customHomeBackgroundPath,
    tabZoom: rekey(state.tabZoom),
    tabPinned: rekey(state.tabPinned),
    tabReadMode: rekey(state.tabReadMode),
  };
}
