// Import progress as the home page shows it: one state per running import, the toast's line and bar.

export type ImportPhase = 'starting' | 'extracting' | 'finalizing' | 'complete';

/** The payload of "vsq-import-progress". */
export interface ImportProgressEvent {
  importId: string;
  phase: ImportPhase;
  completedBytes: number;
  totalBytes: number;
  currentFile: string | null;
}

export interface ImportProgressState extends ImportProgressEvent {
  cancelling: boolean;
}

export function startingProgress(importId: string): ImportProgressState {
  return { importId, phase: 'starting', completedBytes: 0, totalBytes: 0, currentFile: null, cancelling: false };
}

/** The state after a payload: this import's payloads replace the first five fields; `cancelling` stays. */
export function applyProgress(state: ImportProgressState, event: ImportProgressEvent): ImportProgressState {
  if (event.importId !== state.importId) return state;
  return {
    importId: state.importId,
    phase: event.phase,
    completedBytes: Number(event.completedBytes),
    totalBytes: Number(event.totalBytes),
    currentFile: event.currentFile ?? null,
    cancelling: state.cancelling,
  };
}

export function progressPercent(completed: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.round((completed / total) * 100));
}

const UNITS = ['B', 'KB', 'MB', 'GB'];

export function formatSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const number = value >= 10 || unit === 0 ? Math.round(value).toString() : value.toFixed(1);
  return `${number} ${UNITS[unit]}`;
}

/** The toast's second line. */
export function progressLine(state: Pick<ImportProgressState, 'completedBytes' | 'totalBytes'>): string {
  if (!(state.totalBytes > 0)) return 'Preparing attachments';
  const percent = progressPercent(state.completedBytes, state.totalBytes);
  return `${percent}% · ${formatSize(state.completedBytes)} of ${formatSize(state.totalBytes)}`;
}

/** A new import id: the web view's random UUID, else a time-and-random text. */
export function newImportId(
  randomUUID: (() => string) | null = globalThis.crypto?.randomUUID?.bind(globalThis.crypto) ?? null,
  now: () => number = Date.now,
): string {
  if (randomUUID) return randomUUID();
  return `vsq-${now()}-${Math.random().toString(36).slice(2, 10)}`;
}
