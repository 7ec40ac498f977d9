// A tile's state in the canvas content: data attributes on its "structure-browser" element, read back
// when the canvas markup is loaded (opening, undo, redo) and copied for duplicates and Reset.
import type { BrowserProfileMode } from '$lib/api/browserCommands';
import { isLocalHost } from '$lib/settings/browserHelpers';
import { normalizeLockedApp, sanitizeBrowserUrl, tileStartUrl, type LockedApp } from './lockedApps';
import type { BrowserTileState, StoredTile, TabMapField } from './tileState';

export type { StoredTile } from './tileState';

const PROFILE_MODES: BrowserProfileMode[] = ['shared', 'isolated', 'incognito'];

/** An optional attribute's value: left out when empty. */
const optional = (value: string | null | undefined) => (value === '' ? null : value);

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

/** The entries of a stored map whose values pass `keep`; anything but an object is an empty map. */
const mapOf = (value: unknown, keep: (value: unknown) => boolean): Record<string, unknown> =>
  isRecord(value) ? Object.fromEntries(Object.entries(value).filter(([, entry]) => keep(entry))) : {};

function parsedMapOf(text: string | null, keep: (value: unknown) => boolean): Record<string, unknown> {
  if (!text) return {};
  try {
    return mapOf(JSON.parse(text), keep);
  } catch {
    return {};
  }
}

const isZoom = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;
const isBool = (value: unknown): value is boolean => typeof value === 'boolean';

type TextField = 'searchEngineOverride' | 'downloadFolderOverride' | 'customHomeBackgroundPath';

/** The tile's optional texts and their attributes, which are left out when empty. */
const TEXT_FIELDS: { field: TextField; attribute: string }[] = [
  { field: 'searchEngineOverride', attribute: 'data-browser-search-engine-override' },
  { field: 'downloadFolderOverride', attribute: 'data-browser-download-folder-override' },
  { field: 'customHomeBackgroundPath', attribute: 'data-browser-custom-home-background-path' },
];

/** The maps kept per tab id, their attributes and the values they may hold. */
const TAB_MAPS: { field: TabMapField; attribute: string; keep: (value: unknown) => boolean }[] = [
  { field: 'tabZoom', attribute: 'data-browser-tab-zoom', keep: isZoom },
  { field: 'tabPinned', attribute: 'data-browser-tab-pinned', keep: isBool },
  { field: 'tabReadMode', attribute: 'data-browser-tab-read-mode', keep: isBool },
];

const textFields = (value: (entry: (typeof TEXT_FIELDS)[number]) => string | null) =>
  Object.fromEntries(TEXT_FIELDS.map((entry) => [entry.field, value(entry)])) as Pick<StoredTile, TextField>;

const tabMaps = (value: (entry: (typeof TAB_MAPS)[number]) => Record<string, unknown>) =>
  Object.fromEntries(TAB_MAPS.map((entry) => [entry.field, value(entry)])) as Pick<StoredTile, TabMapField>;

type AttributeValues = [name: string, value: string | null | undefined][];

/**
 * Sets the attributes in the order given, a null value removing its attribute. Attributes already in
 * that order keep their places; otherwise all of them are written again, so the saved markup of a state
 * does not depend on which attributes the element had before.
 */
function writeInOrder(element: HTMLElement, values: AttributeValues): void {
  const kept = values.filter(([, value]) => value !== null && value !== undefined) as [string, string][];
  for (const [name, value] of values) if ((value === null || value === undefined) && element.hasAttribute(name)) element.removeAttribute(name);
  const names = new Set(kept.map(([name]) => name));
  const present = element.getAttributeNames().filter((name) => names.has(name));
  // Attributes not there yet are appended after the present ones.
  const order = [...present, ...kept.map(([name]) => name).filter((name) => !element.hasAttribute(name))];
  if (order.some((name, i) => name !== kept[i][0])) for (const name of present) element.removeAttribute(name);
  for (const [name, value] of kept) if (element.getAttribute(name) !== value) element.setAttribute(name, value);
}

/** Writes the tile's state into its elements before a save, always in the same attribute order. */
export function writeTileAttributes(outer: HTMLElement, inner: HTMLElement, state: BrowserTileState): void {
  const profile: AttributeValues = [
    ['data-browser-profile-mode', state.profileMode],
    ['data-browser-profile-id', optional(state.profileId)],
  ];
  writeInOrder(inner, [
    ['data-active-tab-id', state.activeTabId],
    ['data-browser-tabs', JSON.stringify(state.tabs.map(({ id, title, url }) => ({ id, title, url })))],
    ['data-browser-history', JSON.stringify(state.history)],
    ['data-browser-history-index', JSON.stringify(state.historyIndex)],
    ['data-browser-locked-app', state.lockedApp ? JSON.stringify(state.lockedApp) : ''],
    ['data-browser-mode', state.lockedApp ? 'locked-app' : 'chrome'],
    ['data-browser-allow-local', state.allowLocal && !state.lockedApp ? 'true' : null],
    ...profile,
    ...TEXT_FIELDS.map(({ field, attribute }): AttributeValues[number] => [attribute, optional(state[field])]),
    ...TAB_MAPS.map(({ field, attribute }): AttributeValues[number] => [attribute, JSON.stringify(state[field])]),
    ['data-platform-id', optional(state.lockedApp?.platformId)],
    ['data-browser-label', optional(state.lockedApp?.label)],
  ]);
  writeInOrder(outer, profile);
}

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

type Unchecked = 'tabs' | 'history' | 'historyIndex' | 'lockedApp';

/** Raw stored values of a tile, before the rules of `completeStoredTile`. */
export type RawTile = Omit<StoredTile, Unchecked | 'activeTabId' | 'profileMode'> & { [K in Unchecked]: unknown } & {
  activeTabId: string | null;
  profileMode: string | null;
};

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
    ...textFields(({ attribute }) => inner.getAttribute(attribute)),
    ...tabMaps(({ attribute, keep }) => parsedMapOf(inner.getAttribute(attribute), keep)),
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
  // A plain tile keeps a local address it may not open: the page is refused, and the tile says how to allow it.
  const start = (url: unknown) => {
    const text = typeof url === 'string' ? url : '';
    const local = lockedApp || allowLocal ? null : sanitizeBrowserUrl(text, true);
    return local && isLocalHost(new URL(local).hostname) ? local : tileStartUrl(text, lockedApp, allowLocal, options.home);
  };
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
  const only = (map: Record<string, unknown>) => Object.fromEntries(Object.entries(map).filter(([id]) => tabIds.has(id)));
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
    ...tabMaps(({ field }) => only(raw[field])),
  };
}

/** The tile-specific part of its resource initial state. */
export function initialStateOf(state: StoredTile): Record<string, unknown> {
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
    ...textFields(({ field }) => state[field]),
    ...tabMaps(({ field }) => ({ ...state[field] })),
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
  return {
    tabs: snapshot.tabs,
    activeTabId: text(snapshot.activeTabId),
    history: snapshot.history,
    historyIndex: snapshot.historyIndex,
    lockedApp: snapshot.lockedApp ?? null,
    allowLocal: snapshot.allowLocal === true,
    profileMode: text(snapshot.profileMode),
    profileId: text(snapshot.profileId),
    ...textFields(({ field }) => text(snapshot[field])),
    ...tabMaps(({ field, keep }) => mapOf(snapshot[field], keep)),
  };
}

/** A copy for a duplicate: new tab ids (maps re-keyed), a fresh isolated profile, no closed tabs. */
export function duplicateStored(state: StoredTile, newId: () => string, home: string): StoredTile {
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
  const rekey = (map: Record<string, unknown>) =>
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
    ...textFields(({ field }) => state[field]),
    ...tabMaps(({ field }) => rekey(state[field])),
  };
}
