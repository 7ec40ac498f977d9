// Saving a queued or stored file where the user chooses. The page downloads a Blob address of the file;
// the host asks in its save dialog where to put it and reports the end, and only then is the address
// released: releasing it at once would leave the host nothing to read.
import { listen } from '$lib/bridge';
import { showNotice } from '$lib/stores/notice.svelte';
import { storedFileBlobUrl } from './media';

export const DOWNLOAD_FINISHED_EVENT = 'elvora://download-finished';

interface DownloadFinished {
  uri: string;
  path: string | null;
  error: string | null;
}

export interface Downloadable {
  name: string;
  type: string;
  file: Blob | null;
  /** A stored file's path, read through the bridge when there is no file at hand. */
  sourcePath?: string;
}

const started = new Set<string>();
let listening: Promise<unknown> | null = null;

function listenForEnds(): Promise<unknown> {
  listening ??= listen<DownloadFinished>(DOWNLOAD_FINISHED_EVENT, (event) => ended(event.payload)).catch((error: unknown) => {
    listening = null;
    throw error;
  });
  return listening;
}

function ended(payload: DownloadFinished | null): void {
  if (!payload || !started.delete(payload.uri)) return;
  URL.revokeObjectURL(payload.uri);
  if (payload.path) showNotice('success', `Saved to ${payload.path}`, 4000);
  else if (payload.error) showNotice('error', `Download failed: ${payload.error}`, 6000);
}

async function blobAddress(record: Downloadable): Promise<string> {
  if (record.file) return URL.createObjectURL(record.file);
  if (record.sourcePath) return storedFileBlobUrl(record.sourcePath, record.type);
  throw new Error(`${record.name} is not at hand`);
}

/** Downloads the record's file under its name; a failure to start shows an error notice. */
export async function downloadFile(record: Downloadable): Promise<void> {
  try {
    await listenForEnds();
    const address = await blobAddress(record);
    started.add(address);
    const link = document.createElement('a');
    link.download = record.name;
    link.href = address;
    link.click();
  } catch (error) {
    console.error('Failed to download attachment:', error);
    showNotice('error', `Download failed: ${error instanceof Error ? error.message : String(error)}`, 6000);
  }
}
