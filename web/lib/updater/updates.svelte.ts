// Looking for updates and the update on offer, shared by the home page's prompt, the settings menu and
// the canvas settings panel.
import { checkUpdate, downloadAndInstall, relaunch } from './api';

export type UpdateCheckStatus =
  | { kind: 'checking'; message: string }
  | { kind: 'up-to-date'; message: string }
  | { kind: 'error'; message: string };

export interface AvailableUpdate {
  status: 'available';
  version: string;
  currentVersion: string;
  notes: string;
  date: string;
  /** Downloads and installs this update, then restarts the program. */
  install: () => Promise<void>;
}

export type UpdateCheckResult = { status: 'up-to-date' } | AvailableUpdate | { status: 'error'; error: unknown };

/** The status of the last visible check. */
export const updateCheckStatusStore = $state<{ current: UpdateCheckStatus | null }>({ current: null });
export const availableUpdate = $state<{ current: AvailableUpdate | null }>({ current: null });

const UP_TO_DATE_CLEAR_MS = 3500;
const ERROR_CLEAR_MS = 5000;

export function failureMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string')
    return (error as { message: string }).message;
  return String(error);
}

// A check's clear timer removes only the status that check set, so it never wipes a newer check's.
function showStatus(status: UpdateCheckStatus, clearAfterMs?: number): void {
  updateCheckStatusStore.current = status;
  const shown = updateCheckStatusStore.current;
  if (clearAfterMs === undefined) return;
  setTimeout(() => {
    if (updateCheckStatusStore.current === shown) updateCheckStatusStore.current = null;
  }, clearAfterMs);
}

/** Looks for an update; never rejects. Only `silent: true` keeps the status and console untouched. */
export async function checkForUpdates({ silent }: { silent?: boolean } = {}): Promise<UpdateCheckResult> {
  const quiet = silent === true;
  if (!quiet) showStatus({ kind: 'checking', message: 'Checking for updates…' });
  try {
    const found = await checkUpdate();
    if (!found) {
      if (!quiet) showStatus({ kind: 'up-to-date', message: "You're on the latest version." }, UP_TO_DATE_CLEAR_MS);
      return { status: 'up-to-date' };
    }
    const offer: AvailableUpdate = {
      status: 'available',
      version: found.version,
      currentVersion: found.currentVersion,
      notes: found.body ?? '',
      date: found.date ?? '',
      install: async () => {
        await downloadAndInstall(found.rid);
        await relaunch();
      },
    };
    availableUpdate.current = offer;
    if (!quiet) updateCheckStatusStore.current = null;
    return offer;
  } catch (error) {
    if (!quiet) {
      console.error('[Updater] check failed:', error);
      showStatus({ kind: 'error', message: `Update check failed: ${failureMessage(error)}` }, ERROR_CLEAR_MS);
    }
    return { status: 'error', error };
  }
}

export interface UpdatePrompt {
  readonly installing: boolean;
  readonly installError: string | null;
  /** Installs the update on offer; does nothing when none is on offer or one installation is running. */
  install(): Promise<void>;
  /** "Later": the offer goes until a later check finds it again. */
  later(): void;
}

/** The prompt's own state, for the page that shows `UpdateToast`. */
export function createUpdatePrompt(): UpdatePrompt {
  const state = $state({ installing: false, installError: null as string | null });
  return {
    get installing() {
      return state.installing;
    },
    get installError() {
      return state.installError;
    },
    async install() {
      const offer = availableUpdate.current;
      if (!offer || state.installing) return;
      state.installing = true;
      state.installError = null;
      try {
        await offer.install();
        availableUpdate.current = null;
      } catch (error) {
        state.installError = failureMessage(error);
        console.error('[Updater] install failed:', error);
      } finally {
        state.installing = false;
      }
    },
    later() {
      availableUpdate.current = null;
      state.installError = null;
    },
  };
}
