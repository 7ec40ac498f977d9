// The open canvas as the browser tiles and their controls see it.
import type { CanvasContext } from '$lib/canvas/kindHooks';

/** The canvas editor's extras that tiles use beside the element context. */
export interface TileCanvas extends CanvasContext {
  showNotice?: (kind: string, text: string, durationMs?: number) => void;
  browserTilesTrusted?: boolean | undefined;
  saveContent?: () => unknown;
  bindElement?: (element: HTMLElement) => void;
  takeInsertionPoint?: () => { x: number; y: number } | null;
}
