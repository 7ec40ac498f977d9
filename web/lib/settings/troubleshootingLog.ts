// The local troubleshooting log: a short list of redacted error and warning entries kept on this device.
// It leaves the device only when the user attaches it to a problem report. Nothing here ever throws.
import { redactMessage } from './redaction';
import { localTroubleshootingLogEnabled } from './settingsStore.svelte';

export const LOG_STORAGE_KEY = 'elvora-troubleshooting-log';
export const MAX_LOG_ENTRIES = 100;

export type LogLevel = 'info' | 'warn' | 'error';

export interface TroubleshootingEntry {
  timestamp: string;
  level: LogLevel;
  source: string;
  message: string;
  appVersion: string;
  os: string;
}

const LEVELS: readonly unknown[] = ['info', 'warn', 'error'];

let appVersion = 'unknown';

/** Sets the version stamped on later entries; an empty or missing version reads "unknown". */
export function setLogAppVersion(version: string | null | undefined): void {
  appVersion = typeof version === 'string' && version !== '' ? version : 'unknown';
}

export function platformName(): string {
  try {
    const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
    return nav.userAgentData?.platform || nav.platform || 'unknown';
  } catch {
    return 'unknown';
  }
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function isEntry(value: unknown): value is TroubleshootingEntry {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const entry = value as Record<string, unknown>;
  return (
    typeof entry.timestamp === 'string' &&
    LEVELS.includes(entry.level) &&
    typeof entry.source === 'string' &&
    typeof entry.message === 'string'
  );
}

/** The valid stored entries, oldest first, at most the last 100; empty on any failure. */
export function readTroubleshootingLog(): TroubleshootingEntry[] {
  try {
    const parsed: unknown = JSON.parse(storage()?.getItem(LOG_STORAGE_KEY) ?? '[]');
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(isEntry).slice(-MAX_LOG_ENTRIES);
  } catch {
    return [];
  }
}

export function writeTroubleshootingLog(entries: readonly TroubleshootingEntry[]): void {
  try {
    storage()?.setItem(LOG_STORAGE_KEY, JSON.stringify(entries.slice(-MAX_LOG_ENTRIES)));
  } catch {
    // An entry that cannot be stored is dropped.
  }
}

export function clearTroubleshootingLog(): void {
  try {
    storage()?.removeItem(LOG_STORAGE_KEY);
  } catch {
    // Ignored, like every other failure of the log.
  }
}

/** Appends one entry while the log setting is on. Reads, extends and writes within one turn. */
export function logTroubleshooting(source: unknown, level: LogLevel, message: unknown): void {
  try {
    if (!localTroubleshootingLogEnabled.current) return;
    const entry: TroubleshootingEntry = {
      timestamp: new Date().toISOString(),
      level,
      source: redactMessage(source),
      message: redactMessage(message),
      appVersion,
      os: platformName(),
    };
    writeTroubleshootingLog([...readTroubleshootingLog(), entry]);
  } catch {
    // The entry is lost; logging never troubles the user.
  }
}

export function formatTroubleshootingLog(entries: readonly TroubleshootingEntry[] = readTroubleshootingLog()): string {
  if (entries.length === 0) return 'No local troubleshooting entries.';
  return entries
    .map((entry) => `[${entry.timestamp}] ${entry.level.toUpperCase()} ${entry.source}: ${entry.message}`)
    .join('\n');
}
