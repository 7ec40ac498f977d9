// The host's updater operations.
import { Channel, invoke, restartProcess } from '$lib/bridge';

/** An update the host found and holds under `rid` until it is installed. */
export interface UpdateDescription {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

/** Null when nothing newer than the running version is offered. */
export const checkUpdate = () => invoke<UpdateDescription | null>('plugin:updater|check');

/** Resolves once the downloaded package is verified and installed; rejects with the host's error text. */
export async function downloadAndInstall(rid: number, onEvent: (event: DownloadEvent) => void = () => {}): Promise<void> {
  const channel = new Channel<DownloadEvent>(onEvent);
  try {
    await invoke<null>('plugin:updater|download_and_install', { rid, onEvent: channel });
  } finally {
    channel.close();
  }
}

export const relaunch = () => restartProcess();
