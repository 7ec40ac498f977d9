// Where the tiles' native web views sit: placed over the visible part of their viewport, or parked
// off-screen. Geometry is sent only when it changes; every failure is caught here.
import { browserRaiseWebview, browserSetRoundedCorners } from '$lib/api/browserCommands';
import { closeWebview, hideWebview, listWebviews, setWebviewPosition, setWebviewSize, setWebviewZoom, showWebview } from '$lib/bridge';
import { geometryKey, visiblePiece, type Rect } from './rects';

export const PARK = -10000;
export const HIDDEN_START = -9999;

const sleep = (ms: number) => new Promise<void>((ok) => setTimeout(ok, ms));

export class WebviewPlaces {
  /** label → the key of the last position and size given to it. */
  private readonly applied = new Map<string, string>();

  forget(label: string): void {
    this.applied.delete(label);
  }

  /** Forgets where every web view was put, so the next pass sets it again. */
  forgetAll(): void {
    this.applied.clear();
  }

  /** Forgets a closed web view entirely. */
  drop(label: string): void {
    this.applied.delete(label);
    this.zooms.delete(label);
  }

  async park(label: string, w: number, h: number): Promise<void> {
    const key = geometryKey(PARK, PARK, w, h);
    if (this.applied.get(label) === key) return;
    try {
      await setWebviewPosition(label, PARK, PARK);
      this.applied.set(label, key);
    } catch {
      // The next pass tries again.
    }
  }

  /** label → the zoom factor last given to it. */
  private readonly zooms = new Map<string, number>();

  /**
   * Moves and sizes the web view when its key changed: 'moved', 'same' when nothing had to change, or
   * 'stopped' when `still` said to stop midway.
   */
  async place(label: string, rect: Rect, still: () => boolean): Promise<'moved' | 'same' | 'stopped'> {
    const x = Math.round(rect.x);
    const y = Math.round(rect.y);
    const w = Math.max(1, Math.round(rect.w));
    const h = Math.max(1, Math.round(rect.h));
    const key = geometryKey(x, y, w, h);
    if (this.applied.get(label) === key) return 'same';
    await setWebviewPosition(label, x, y);
    if (!still()) return 'stopped';
    await setWebviewSize(label, w, h);
    if (!still()) return 'stopped';
    this.applied.set(label, key);
    browserSetRoundedCorners(label, 8).catch(() => {});
    return 'moved';
  }

  /** Sets the zoom factor; true when it changed. */
  async zoom(label: string, factor: number): Promise<boolean> {
    if (this.zooms.get(label) === factor) return false;
    await setWebviewZoom(label, factor);
    this.zooms.set(label, factor);
    return true;
  }

  forgetZoom(label: string): void {
    this.zooms.delete(label);
  }

  async show(label: string): Promise<void> {
    await showWebview(label);
  }

  async raise(label: string): Promise<void> {
    await browserRaiseWebview(label).catch((error: unknown) => console.warn('[Browser] failed to raise webview:', error));
  }
}

/** Closes one web view and waits (up to 6 × 50 ms) until the host has forgotten its label. */
export async function destroyWebview(label: string, destroyCommand: (label: string) => Promise<unknown>): Promise<void> {
  try {
    await hideWebview(label).catch(() => {});
    await closeWebview(label).catch(() => {});
    await destroyCommand(label).catch(() => {});
    for (let i = 0; i < 6; i++) {
      const views = await listWebviews().catch(() => []);
      if (!views.some((view) => view.label === label)) return;
      await sleep(50);
    }
    await hideWebview(label).catch(() => {});
    console.warn(`[Browser] Webview ${label} is still registered after close.`);
  } catch {
    // Nothing more can be done for it.
  }
}

/** The labels of every tile web view of the main window. */
export async function tileWebviewLabels(): Promise<string[]> {
  return (await listWebviews()).filter((view) => view.windowLabel === 'main' && view.label.startsWith('bw-')).map((view) => view.label);
}

const shown = (element: Element) => {
  const style = getComputedStyle(element);
  if (style.display === 'none' || style.visibility === 'hidden' || style.opacity === '0') return false;
  const box = element.getBoundingClientRect();
  return box.width > 0 && box.height > 0;
};

const rectOf = (box: DOMRect): Rect => ({ x: box.left, y: box.top, w: box.width, h: box.height });

export interface VisibleRect extends Rect {
  visible: boolean;
}

/** Where the tile's web view belongs, in window pixels: its viewport minus everything floating over it. */
export function visibleViewportRect(tile: HTMLElement, scroller: HTMLElement | null): VisibleRect {
  const viewport = tile.querySelector<HTMLElement>('.browser-viewport');
  const hidden = { x: 0, y: 0, w: 0, h: 0, visible: false };
  if (!viewport || !scroller) return hidden;
  const own = viewport.getBoundingClientRect();
  const box = scroller.getBoundingClientRect();
  const canvas: Rect = { x: box.left, y: box.top, w: scroller.clientWidth, h: scroller.clientHeight };
  const occluders: Rect[] = [];
  // Whatever floats over the page anywhere in the window, and the tiles in front of this one (a later
  // tile paints over an earlier one).
  for (const element of tile.ownerDocument.querySelectorAll('[data-browser-occluder]')) {
    if (tile.contains(element) || !shown(element)) continue;
    occluders.push(rectOf(element.getBoundingClientRect()));
  }
  for (let next = tile.nextElementSibling; next; next = next.nextElementSibling) {
    if (next.classList.contains('browser-structure') && shown(next)) occluders.push(rectOf(next.getBoundingClientRect()));
  }
  const piece = visiblePiece(rectOf(own), canvas, occluders);
  return piece ? { ...piece, visible: true } : { x: 0, y: 0, w: own.width, h: own.height, visible: false };
}
