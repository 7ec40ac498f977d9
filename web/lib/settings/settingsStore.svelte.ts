// The front end's settings: one object in local storage, loaded once per window when this module is first
// imported. Every change rewrites the whole object and mirrors the diagnostics choices to the native side,
// whose crash-report filter reads them without the front end.
import { setNativeDiagnosticsSettings } from './api';
import {
  DEFAULT_BROWSER_HOME_URL,
  DEFAULT_SEARCH_ENGINE,
  normalizeCustomEmbeds,
  normalizeUrlHistory,
  type CustomEmbed,
  type SearchEngine,
  type UrlHistoryEntry,
} from './browserHelpers';

export const SETTINGS_STORAGE_KEY = 'elvora-settings';

export interface DiagnosticsSettings {
  usageAnalytics: boolean;
  automaticErrorReports: boolean;
  localTroubleshootingLog: boolean;
}

export type ModelResponseMode = 'fast' | 'normal' | 'calm';
export type WorktreeOpenMode = 'newWorkbench' | 'ask' | 'replaceCurrent';

export interface FrontendSettings {
  autoSaveMode: string;
  modelResponseMode: ModelResponseMode;
  worktreeOpenMode: WorktreeOpenMode;
  customEmbeds: CustomEmbed[];
  displayName: string;
  avatarDataUrl: string | null;
  diagnostics: DiagnosticsSettings;
  browserDefaultHomeUrl: string;
  browserDefaultSearchEngine: SearchEngine;
  browserDefaultDownloadFolder: string | null;
  browserMiddleClickNewTab: boolean;
  browserUrlHistory: UrlHistoryEntry[];
  /** Members written by other versions are kept and written back unchanged. */
  [member: string]: unknown;
}

/** A fresh copy of the defaults, members in their stored order. */
export function defaultSettings(): FrontendSettings {
  return {
    autoSaveMode: 'all-edits',
    modelResponseMode: 'calm',
    worktreeOpenMode: 'ask',
    customEmbeds: [],
    displayName: '',
    avatarDataUrl: null,
    diagnostics: { usageAnalytics: false, automaticErrorReports: false, localTroubleshootingLog: true },
    browserDefaultHomeUrl: DEFAULT_BROWSER_HOME_URL,
    browserDefaultSearchEngine: DEFAULT_SEARCH_ENGINE,
    browserDefaultDownloadFolder: null,
    browserMiddleClickNewTab: true,
    browserUrlHistory: [],
  };
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

/** Only a stored boolean true turns a report switch on; only a stored false turns the log off. */
export function normalizeDiagnostics(value: unknown): DiagnosticsSettings {
  const stored = isRecord(value) ? value : {};
  return {
    usageAnalytics: stored.usageAnalytics === true,
    automaticErrorReports: stored.automaticErrorReports === true,
    localTroubleshootingLog: stored.localTroubleshootingLog !== false,
  };
}

export function normalizeModelResponseMode(value: unknown): ModelResponseMode {
  return value === 'normal' || value === 'fast' ? value : 'calm';
}

/** The stored settings laid over the defaults; the defaults when nothing usable is stored. */
export function loadSettings(storage: Pick<Storage, 'getItem'> | null = safeLocalStorage()): FrontendSettings {
  try {
    const text = storage?.getItem(SETTINGS_STORAGE_KEY) ?? null;
    if (text === null) return defaultSettings();
    const parsed: unknown = JSON.parse(text);
    if (!isRecord(parsed)) return defaultSettings();
    const merged: FrontendSettings = { ...defaultSettings(), ...parsed };
    merged.diagnostics = normalizeDiagnostics(merged.diagnostics);
    merged.modelResponseMode = normalizeModelResponseMode(merged.modelResponseMode);
    merged.customEmbeds = normalizeCustomEmbeds(merged.customEmbeds);
    merged.browserUrlHistory = normalizeUrlHistory(merged.browserUrlHistory);
    return merged;
  } catch {
    return defaultSettings();
  }
}

function safeLocalStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

type Listener<T> = (value: T) => void;

let current = $state.raw<FrontendSettings>(loadSettings());
const listeners = new Set<Listener<FrontendSettings>>();

/** The window's settings. Changes go through `set` or `update`, which save and mirror them. */
export const settingsStore = {
  get current(): FrontendSettings {
    return current;
  },
  set(next: FrontendSettings): void {
    current = next;
    for (const listener of [...listeners]) listener(next);
  },
  update(change: (settings: FrontendSettings) => FrontendSettings): void {
    settingsStore.set(change(current));
  },
  /** Calls the listener at once and after every change; answers the function that stops it. */
  subscribe(listener: Listener<FrontendSettings>): () => void {
    listeners.add(listener);
    listener(current);
    return () => listeners.delete(listener);
  },
};

/** The diagnostics last handed to the native side: other changes of the settings do not send them again. */
let mirroredKey: string | null = null;

function saveAndMirror(settings: FrontendSettings): void {
  try {
    safeLocalStorage()?.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(settings));
  } catch {
    // Storage full or unavailable: the window goes on with its in-memory settings.
  }
  try {
    const { usageAnalytics, automaticErrorReports, localTroubleshootingLog } = settings.diagnostics;
    const mirrored = { usageAnalytics, automaticErrorReports, localTroubleshootingLog };
    const key = JSON.stringify(mirrored);
    if (key === mirroredKey) return;
    mirroredKey = key;
    // Only the main window may make this call; the other windows' refusals are expected and ignored (and a
    // refused or failed mirror is sent again with the next change).
    void Promise.resolve(setNativeDiagnosticsSettings(mirrored)).catch(() => {
      if (mirroredKey === key) mirroredKey = null;
    });
  } catch {
    // The mirror never troubles the user.
  }
}

settingsStore.subscribe(saveAndMirror);

export interface ReadableSetting<T> {
  readonly current: T;
  /** Calls the listener at once and whenever the value changes. */
  subscribe(listener: Listener<T>): () => void;
}

function derivedSetting<T>(select: (settings: FrontendSettings) => T): ReadableSetting<T> {
  return {
    get current(): T {
      return select(settingsStore.current);
    },
    subscribe(listener: Listener<T>): () => void {
      let seen = false;
      let last: T;
      return settingsStore.subscribe((settings) => {
        const value = select(settings);
        if (seen && Object.is(value, last)) return;
        seen = true;
        last = value;
        listener(value);
      });
    },
  };
}

function replace<K extends keyof FrontendSettings>(member: K, value: FrontendSettings[K]): void {
  settingsStore.update((settings) => ({ ...settings, [member]: value }));
}

export function getModelResponseMode(): ModelResponseMode {
  return settingsStore.current.modelResponseMode;
}

export function setModelResponseMode(mode: ModelResponseMode): void {
  replace('modelResponseMode', mode);
}

export const modelResponseMode = Object.assign(derivedSetting(getModelResponseMode), { set: setModelResponseMode });

/** The service tier of a local Codex turn. */
export function codexServiceTier(mode: ModelResponseMode = getModelResponseMode()): 'fast' | null {
  return mode === 'fast' ? 'fast' : null;
}

export function getWorktreeOpenMode(): WorktreeOpenMode {
  return settingsStore.current.worktreeOpenMode;
}

export function setWorktreeOpenMode(mode: WorktreeOpenMode): void {
  replace('worktreeOpenMode', mode);
}

export const worktreeOpenMode = Object.assign(derivedSetting(getWorktreeOpenMode), { set: setWorktreeOpenMode });

export const displayName = derivedSetting((settings) => settings.displayName ?? '');

export function setDisplayName(name: string): void {
  replace('displayName', name);
}

export const avatarDataUrl = derivedSetting((settings) => settings.avatarDataUrl ?? null);

export function setAvatarDataUrl(dataUrl: string | null): void {
  replace('avatarDataUrl', dataUrl);
}

export const usageAnalyticsEnabled = derivedSetting((settings) => settings.diagnostics.usageAnalytics);
export const automaticErrorReportsEnabled = derivedSetting((settings) => settings.diagnostics.automaticErrorReports);
export const localTroubleshootingLogEnabled = derivedSetting(
  (settings) => settings.diagnostics.localTroubleshootingLog,
);

export function getDiagnosticsSettings(): DiagnosticsSettings {
  return { ...settingsStore.current.diagnostics };
}

function setDiagnostic(member: keyof DiagnosticsSettings, on: boolean): void {
  settingsStore.update((settings) => ({ ...settings, diagnostics: { ...settings.diagnostics, [member]: on } }));
}

export const setUsageAnalytics = (on: boolean) => setDiagnostic('usageAnalytics', on);
export const setAutomaticErrorReports = (on: boolean) => setDiagnostic('automaticErrorReports', on);
export const setLocalTroubleshootingLog = (on: boolean) => setDiagnostic('localTroubleshootingLog', on);
