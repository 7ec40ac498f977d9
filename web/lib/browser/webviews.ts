// Where the tiles' native web views sit: placed over the visible part of their viewport, or parked
// off-screen. A placement pass goes to the host as one batch; what a web view already has (geometry, zoom,
// shown, stacking) is not sent again.
import { browserPlaceWebviews, type WebviewPlace } from '$lib/api/browserCommands';
import { closeWebview, hideWebview, listWebviews, setWebviewZoom } from '$lib/bridge';
import { geometryKey, visiblePiece, type Rect } from './rects';

export const PARK = -10000;
export const HIDDEN_START = -9999;
export const CORNER_RADIUS = 8;

const sleep = (ms: number) => new Promise<void>((ok) => setTimeout(ok, ms));

/** What placing a web view over its rectangle changes. */
export interface Placing {
  place: WebviewPlace | null;
  moved: boolean;
  /** Its visible size differs from the one it was last placed with. */
  resized: boolean;
  zoomed: boolean;
}

export class WebviewPlaces {
  /** label → the key of the last position and size given to it. */
  private readonly applied = new Map<string, string>();
  /** label → the zoom factor last given to it. */
  private readonly zooms = new Map<string, number>();
  /** label → the size it was last placed with on screen (kept through parking). */
  private readonly sizes = new Map<string, string>();
  /** Labels shown since they were last parked. */
  private readonly shown = new Set<string>();
  /** The labels last raised by a pass, back to front. */
  private raisedOrder: string | null = null;

  forget(label: string): void {
    this.applied.delete(label);
    this.shown.delete(label);
    this.raisedOrder = null;
  }

  /** Forgets where every web view was put, so the next pass sets it again. */
  forgetAll(): void {
    this.applied.clear();
    this.shown.clear();
    this.raisedOrder = null;
  }

  /** Forgets a closed web view entirely. */
  drop(label: string): void {
    this.forget(label);
    this.zooms.delete(label);
    this.sizes.delete(label);
    this.parkedKeys.delete(label);
  }

  forgetZoom(label: string): void {
    this.zooms.delete(label);
  }

  /** The place that parks a web view with its size kept, or null when it is parked so already. */
  parking(label: string, w: number, h: number): WebviewPlace | null {
    this.shown.delete(label);
    const key = geometryKey(PARK, PARK, w, h);
    if (this.applied.get(label) === key) return null;
    this.parkedKeys.set(label, key);
    return { label, x: PARK, y: PARK };
  }

  /** label → the parked key its last parking place stands for (the size it keeps). */
  private readonly parkedKeys = new Map<string, string>();

  /** The place that puts a web view over `rect`, shown, at `zoom`; `place` is null when nothing changes. */
  placing(label: string, rect: Rect, zoom: number): Placing {
    const x = Math.round(rect.x);
    const y = Math.round(rect.y);
    const w = Math.max(1, Math.round(rect.w));
    const h = Math.max(1, Math.round(rect.h));
    const moved = this.applied.get(label) !== geometryKey(x, y, w, h);
    const size = `${w},${h}`;
    const last = this.sizes.get(label);
    const resized = last !== undefined && last !== size;
    const zoomed = this.zooms.get(label) !== zoom;
    if (!moved && !zoomed && this.shown.has(label)) return { place: null, moved, resized, zoomed };
    const place: WebviewPlace = { label, show: true };
    if (moved) Object.assign(place, { x, y, width: w, height: h, cornerRadius: CORNER_RADIUS });
    if (zoomed) place.zoom = zoom;
    return { place, moved, resized, zoomed };
  }

  /** Whether `labels`, back to front, were the last pass's stacking. */
  raisedAlready(labels: string[]): boolean {
    return this.raisedOrder === labels.join(' ');
  }

  /**
   * Sends one batch. What it sets is remembered at once, so that a batch sent after it compares with it
   * (the host applies batches in order); a failed batch is forgotten, so the next pass sends it again.
   * Answers the labels without a web view.
   */
  async send(places: WebviewPlace[], raised: string[] | null = null): Promise<Set<string>> {
    if (places.length === 0) return new Set();
    const before = places.map((place) => [place.label, this.applied.get(place.label)] as const);
    for (const place of places) this.remember(place);
    if (raised) this.raisedOrder = raised.join(' ');
    else if (places.some((place) => place.raise)) this.raisedOrder = null;
    try {
      const { missing } = await browserPlaceWebviews(places);
      for (const label of missing) this.drop(label);
      return new Set(missing);
    } catch (error) {
      for (const [label] of before) this.forget(label);
      for (const place of places) if (place.zoom !== undefined) this.zooms.delete(place.label);
      throw error;
    }
  }

  private remember(place: WebviewPlace): void {
    if (place.x === PARK && place.y === PARK) {
      this.applied.set(place.label, this.parkedKeys.get(place.label) ?? geometryKey(PARK, PARK, 0, 0));
      this.shown.delete(place.label);
    } else if (place.x !== undefined && place.y !== undefined && place.width !== undefined && place.height !== undefined) {
      this.applied.set(place.label, geometryKey(place.x, place.y, place.width, place.height));
      this.sizes.set(place.label, `${place.width},${place.height}`);
    }
    if (place.zoom !== undefined) this.zooms.set(place.label, place.zoom);
    if (place.show) this.shown.add(place.label);
  }

  /** Parks the web views (failures are left for the next pass). */
  async park(label: string, w: number, h: number): Promise<void> {
    await this.parkAll([[label, w, h]]);
  }

  async parkAll(views: [label: string, w: number, h: number][]): Promise<void> {
    const places: WebviewPlace[] = [];
    for (const [label, w, h] of views) {
      const place = this.parking(label, w, h);
      if (place) places.push(place);
    }
    await this.send(places).catch(() => {});
  }

  /** Sets the zoom factor now; true when it changed. */
  async zoom(label: string, factor: number): Promise<boolean> {
    if (this.zooms.get(label) === factor) return false;
    await setWebviewZoom(label, factor);
    this.zooms.set(label, factor);
    return true;
  }

  async raise(label: string): Promise<void> {
    await this.send([{ label, raise: true }]).catch((error: unknown) => console.warn('[Browser] failed to raise webview:', error));
  }
}

/** Closings under way, by label. */
const closing = new Map<string, Promise<void>>();

/** The closing of the label's web view that is under way, if any: a new view under the label waits for it. */
export function closingWebview(label: string): Promise<void> | null {
  return closing.get(label) ?? null;
}

/**
 * Closes one web view and waits (up to 6 × 50 ms) until the host has forgotten its label. A label the host
 * does not list has only the destroy command's bookkeeping to clear.
 */
export function destroyWebview(label: string, destroyCommand: (label: string) => Promise<unknown>): Promise<void> {
  const run = closeNow(label, destroyCommand).finally(() => {
    if (closing.get(label) === run) closing.delete(label);
  });
  closing.set(label, run);
  return run;
}

/** Whether the host has a web view under the label (true when it cannot tell). */
export function labelListed(label: string): Promise<boolean> {
  return listWebviews().then(
    (views) => views.some((view) => view.label === label),
    () => true,
  );
}

async function closeNow(label: string, destroyCommand: (label: string) => Promise<unknown>): Promise<void> {
  try {
    if (!(await labelListed(label))) {
      await destroyCommand(label).catch(() => {});
      return;
    }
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

/**
 * What floats over tile pages: the parts of the window marked as such, and every dialog, menu and list
 * box the app shows, whoever opened it. A modal dialog covers the whole window, its backdrop included.
 */
export const OCCLUDER =
  '[data-browser-occluder], [role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"], [aria-modal="true"], dialog[open]';

/** The window area an occluder covers for this tile, or null. */
function coverOf(element: Element, tile: HTMLElement): Rect | null {
  if (tile.contains(element)) return null;
  // A canvas item's own parts are not floating, nor is a dialog under another layer (a home page dialog
  // under the open canvas): only what is marked counts there.
  if (!element.hasAttribute('data-browser-occluder') && (element.closest('.canvas-surface') || !onTop(element))) return null;
  if (element.getAttribute('aria-modal') === 'true') {
    if (!shown(element)) return null;
    const view = element.ownerDocument.documentElement;
    return { x: 0, y: 0, w: Math.max(view.clientWidth, window.innerWidth), h: Math.max(view.clientHeight, window.innerHeight) };
  }
  return shown(element) ? rectOf(element.getBoundingClientRect()) : null;
}

/** Whether the element is what the window shows at its centre, so not under another layer. */
function onTop(element: Element): boolean {
  const box = element.getBoundingClientRect();
  const document = element.ownerDocument;
  if (typeof document.elementFromPoint !== 'function') return true;
  const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return !hit || element.contains(hit) || hit.contains(element);
}

/** The surface's own items; other children (layers, marks) span the surface and cover no page. */
const CANVAS_ITEM = '.inserted-structure, .browser-structure, .editor-line';
const overlaps = (a: Rect, b: Rect) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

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
  // Whatever floats over the page anywhere in the window, and the canvas items in front of this tile (an
  // item later on the surface paints over an earlier one): tiles, structures and text lines.
  for (const element of tile.ownerDocument.querySelectorAll(OCCLUDER)) {
    const cover = coverOf(element, tile);
    if (cover) occluders.push(cover);
  }
  const page = rectOf(own);
  for (let next = tile.nextElementSibling; next; next = next.nextElementSibling) {
    if (!next.matches(CANVAS_ITEM)) continue;
    const rect = rectOf(next.getBoundingClientRect());
    if (overlaps(rect, page) && shown(next)) occluders.push(rect);
  }
  const piece = visiblePiece(page, canvas, occluders);
  return piece ? { ...piece, visible: true } : { x: 0, y: 0, w: own.width, h: own.height, visible: false };
}
