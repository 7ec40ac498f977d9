// What a double click on a PDF, text or other-file card opens.
import { displayName, mediaKind } from './fileKinds';

export type ViewerRequest =
  | { kind: 'pdf'; path: string; name: string }
  | { kind: 'text'; path: string; name: string }
  | { kind: 'open'; path: string; name: string };

/** The viewer request of a card, or null for cards that play in place (pictures, video, audio). */
export function viewerRequest(card: HTMLElement): ViewerRequest | null {
  const path = card.dataset.filePath ?? '';
  if (!path) return null;
  const kind = card.dataset.mediaSubtype ?? mediaKind(card.dataset.mediaType, path);
  const name = displayName(path);
  if (kind === 'pdf') return { kind: 'pdf', path, name };
  if (kind === 'text') return { kind: 'text', path, name };
  if (kind === 'image' || kind === 'video' || kind === 'audio') return null;
  return { kind: 'open', path, name };
}

export interface OpenDocumentServices {
  openFile(path: string): Promise<void>;
}

/**
 * Opens an other-file card with the system's handler. A path the native side refuses is not handed to the
 * shell instead: the path comes from the canvas markup, which an imported file controls.
 */
export async function openDocument(path: string, services: OpenDocumentServices): Promise<void> {
  try {
    await services.openFile(path);
  } catch (error) {
    console.error('Failed to open document:', error);
  }
}
