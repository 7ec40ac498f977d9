// The events of canvas import; the commands are the shared ones (lib/api/commands).
import { listen, type UnlistenFn } from '$lib/bridge';
import type { ImportProgressEvent } from './progress';

export const onVsqImportProgress = (handler: (event: ImportProgressEvent) => void): Promise<UnlistenFn> =>
  listen<ImportProgressEvent>('vsq-import-progress', (event) => handler(event.payload));

/** A second start handed over a canvas file: the payload is its path. */
export const onOpenVsqFile = (handler: (path: string) => void): Promise<UnlistenFn> =>
  listen<string>('open-vsq-file', (event) => handler(event.payload));
