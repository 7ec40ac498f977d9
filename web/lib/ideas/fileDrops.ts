// Files dropped from outside the program. The host takes such drops itself and reports them as
// "elvora://drag-*" events with the dropped paths and the pointer's position in the view; each path is
// staged into managed storage and read back as a File.
import { getFileMetadata, readFileAsBase64, stageUserFileForAttachment } from '$lib/api/commands';
import { listen } from '$lib/bridge';
import { base64ToBlob } from './media';

export interface DropPosition {
  x: number;
  y: number;
}

interface DragPayload {
  paths?: string[];
  position?: DropPosition;
}

export interface FileDropHandlers {
  /** Whether a point of the view lies over the drop target. */
  isOver: (position: DropPosition) => boolean;
  onOver: (over: boolean) => void;
  onFiles: (files: File[]) => void;
}

const AUDIO_TYPES: Record<string, string> = { mp3: 'audio/mpeg', wav: 'audio/wav', ogg: 'audio/ogg', m4a: 'audio/mp4', flac: 'audio/flac', aac: 'audio/aac' };

/** The browser-style type of a staged file: the native table's, audio types filled in, else none. */
export function droppedFileType(name: string, reported: string): string {
  if (reported && reported !== 'application/octet-stream') return reported;
  const extension = name.includes('.') ? name.slice(name.lastIndexOf('.') + 1).toLowerCase() : '';
  return AUDIO_TYPES[extension] ?? '';
}

export async function fileFromPath(path: string): Promise<File> {
  const staged = await stageUserFileForAttachment(path);
  const [base64, metadata] = await Promise.all([readFileAsBase64(staged.path), getFileMetadata(staged.path)]);
  const type = droppedFileType(staged.name, metadata.mediaType);
  return new File([base64ToBlob(base64, type)], staged.name, { type });
}

/** Listens to the host's drag events; answers the function that stops listening. */
export function listenForFileDrops(handlers: FileDropHandlers): () => void {
  const stops: (() => void)[] = [];
  let stopped = false;
  const on = (name: string, handler: (payload: DragPayload) => void) =>
    listen<DragPayload | null>(name, (event) => handler(event.payload ?? {})).then(
      (stop) => (stopped ? stop() : stops.push(stop)),
      (error: unknown) => console.error(`listen ${name} failed:`, error),
    );
  const track = (payload: DragPayload) => handlers.onOver(!!payload.position && handlers.isOver(payload.position));
  void on('elvora://drag-enter', track);
  void on('elvora://drag-over', track);
  void on('elvora://drag-leave', () => handlers.onOver(false));
  void on('elvora://drag-drop', (payload) => {
    handlers.onOver(false);
    if (!payload.position || !handlers.isOver(payload.position) || !payload.paths?.length) return;
    Promise.all(payload.paths.map(fileFromPath)).then(handlers.onFiles, (error: unknown) =>
      console.error('Failed to take dropped files:', error),
    );
  });
  return () => {
    stopped = true;
    stops.splice(0).forEach((stop) => stop());
  };
}
