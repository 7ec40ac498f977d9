// The canvas capture behind "Save as Image", "Copy as Image" and "Print": the visible canvas container
// rendered to a PNG data URL, with the editor's chrome hidden and every browser tile shown as a still image
// of its active tab. Every change made to the page for the capture is undone afterwards.
import { toCanvas } from 'html-to-image';
import { browserCaptureScreenshot, type BrowserCaptureClip } from '$lib/api/browserCommands';
import { browserTileHost } from '$lib/canvas/resourceHooks';

export const MAX_CAPTURE_SIDE = 32767;
export const MAX_CAPTURE_AREA = 268435456;

/** The scale at which a W by H rectangle fits the capture limits (with the pixel ratio when given). */
export function captureScale(width: number, height: number, pixelRatio = 1): number {
  if (width <= 0 || height <= 0) return 1;
  const ratio = Math.max(1, pixelRatio || 1);
  const w = width * ratio;
  const h = height * ratio;
  return Math.min(1, MAX_CAPTURE_SIDE / w, MAX_CAPTURE_SIDE / h, Math.sqrt(MAX_CAPTURE_AREA / (w * h)));
}

/** Hidden for the capture: selection marks, menus, toolbars, notices and the Workmate's pieces. */
export const CAPTURE_HIDDEN = [
  '.selection-overlay', '.structure-selection-box', '.textbox-selection-box', '.selection-handle', '.textbox-border-drag',
  '.rotation-connector', '.rotation-handle', '.insert-toolbar', '.toolbar', '.toolbar-buttons', '.context-menu-backdrop',
  '.context-menu', '.undo-redo-context-menu', '.block-selection-bar', '.settings-menu', '.zone-size-backdrop',
  '.zone-size-popup', '.border-style-backdrop', '.border-style-menu', '.layer-dropdown', '.layer-dropdown-backdrop',
  '.share-menu', '.share-menu-backdrop', '.share-menu-item', '.export-view-footer', '.export-view-actions',
  '.export-notice', '.blocked-nav-overlay', '.pdf-viewer-overlay', '.workmate-button', '.workmate-btn-layer',
  '.workmate-btn', '.workmate-chat', '.social-browser-resize-handle',
  // The same chrome under this editor's own names. The selection layer spans the whole canvas: hiding it
  // would have the engine paint the canvas under it anew, so only what it holds is hidden.
  '.selection-layer > *', '.structure-settings-panel', '.zone-panel', '.zone-bar', '.item-context-menu', '.item-menu-backdrop',
].join(', ');

/** Undo steps of the page changes, run last to first; a failing step does not stop the others. */
export class PageChanges {
  private readonly undo: (() => void)[] = [];

  setStyle(element: HTMLElement, property: string, value: string): void {
    const before = element.getAttribute('style');
    element.style.setProperty(property, value, 'important');
    this.undo.push(() => {
      if (before === null) element.removeAttribute('style');
      else element.setAttribute('style', before);
    });
  }

  setAttribute(element: Element, name: string, value: string): void {
    const before = element.getAttribute(name);
    element.setAttribute(name, value);
    this.undo.push(() => {
      if (before === null) element.removeAttribute(name);
      else element.setAttribute(name, before);
    });
  }

  addClass(element: Element, name: string): void {
    if (element.classList.contains(name)) return;
    element.classList.add(name);
    this.undo.push(() => element.classList.remove(name));
  }

  insertBefore(node: Element, reference: Element): void {
    reference.parentNode?.insertBefore(node, reference);
    this.undo.push(() => node.remove());
  }

  restore(): void {
    for (const step of this.undo.splice(0).reverse()) {
      try {
        step();
      } catch (error) {
        console.error('[CanvasCapture] Cleanup step failed:', error);
      }
    }
  }
}

const BLANK_PICTURE = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

/** The frame a video shows, as a PNG data URL; a transparent pixel when it has none or cannot be read. */
function videoFrame(video: HTMLVideoElement): string {
  try {
    if (video.readyState < HTMLMediaElement.HAVE_CURRENT_DATA || !video.videoWidth || !video.videoHeight) return BLANK_PICTURE;
    const canvas = video.ownerDocument.createElement('canvas');
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    const context = canvas.getContext('2d');
    if (!context) return BLANK_PICTURE;
    context.drawImage(video, 0, 0, canvas.width, canvas.height);
    return canvas.toDataURL('image/png');
  } catch {
    return BLANK_PICTURE;
  }
}

/**
 * The renderer copies a video as its current source's frame, or else by fetching its poster, which the
 * page's policy refuses (and an empty poster is the page itself): either fails the whole picture. A video
 * playing from a source object has no current source, so for the capture it is shown as a still picture of
 * its frame, of its own size, in its place.
 */
export function prepareVideos(container: HTMLElement, changes: PageChanges): void {
  for (const video of container.querySelectorAll('video')) {
    if (video.currentSrc) continue;
    const still = video.ownerDocument.createElement('img');
    still.className = 'capture-video-still';
    still.alt = '';
    still.src = videoFrame(video);
    still.style.cssText = `display: block; width: ${video.offsetWidth}px; height: ${video.offsetHeight}px; object-fit: contain;`;
    changes.insertBefore(still, video);
    changes.setStyle(video, 'display', 'none');
  }
}

function scrollsItself(element: HTMLElement): boolean {
  const style = getComputedStyle(element);
  return [style.overflow, style.overflowX, style.overflowY].some((value) => value === 'auto' || value === 'scroll');
}

/** Hides the chrome and puts the tiles' still images in place; the changes are recorded for undoing. */
export function preparePage(container: HTMLElement, frames: Map<string, string | null>, changes: PageChanges): void {
  // Only a container that scrolls itself has scroll bars to keep out of the picture. On one that does not,
  // hiding the overflow changes nothing inside its box but costs a layout of the whole canvas.
  if (scrollsItself(container)) {
    changes.setStyle(container, 'overflow', 'hidden');
    changes.setStyle(container, 'scrollbar-width', 'none');
    changes.setStyle(container, '-ms-overflow-style', 'none');
  }
  // The canvas's own viewport scrolls inside it: shown scroll bars go the way the canvas setting hides them.
  if (container.querySelector('.canvas-viewport')) changes.addClass(container, 'canvas-scrollbars-hidden');
  for (const element of container.ownerDocument.querySelectorAll<HTMLElement>(CAPTURE_HIDDEN)) {
    changes.setStyle(element, 'display', 'none');
  }
  prepareVideos(container, changes);
  for (const tile of container.querySelectorAll<HTMLElement>('.browser-structure[data-structure-id]')) {
    const frame = frames.get(tile.dataset.structureId ?? '') ?? null;
    if (frame) {
      const placeholder = tile.querySelector<HTMLElement>('.browser-webview-placeholder, .browser-webview-placeholder-locked');
      if (placeholder) changes.setStyle(placeholder, 'display', 'none');
    }
    const overlay = tile.querySelector('.browser-freeze-overlay');
    if (!overlay) continue;
    const image = overlay.querySelector('.browser-freeze-image');
    if (frame && image) {
      changes.setAttribute(image, 'src', frame);
      changes.setAttribute(overlay, 'data-freeze-state', 'image');
    } else {
      changes.setAttribute(overlay, 'data-freeze-state', 'fallback');
    }
  }
}

/** A step of a capture, for the sharing benchmark's breakdown. */
const mark = (step: string) => performance.mark(`elvora:capture-${step}`);

function imageSettled(image: HTMLImageElement, timeoutMs: number): Promise<void> {
  const settled =
    image.complete || typeof image.decode !== 'function' ? Promise.resolve() : image.decode().catch(() => {});
  return Promise.race([settled, new Promise<void>((resolve) => setTimeout(resolve, timeoutMs))]);
}

/**
 * Waits for the pending interface update and for the container's pictures (the tiles' stills among them).
 * No rendered frame is waited for: the engine's picture lays out and paints the page as it stands when it
 * is taken, and so does the renderer; a frame of a large canvas costs tens of milliseconds, and the window
 * never has to show the prepared page.
 */
async function settle(container: HTMLElement): Promise<void> {
  await Promise.resolve();
  await Promise.all([...container.querySelectorAll('img')].map((image) => imageSettled(image, 5000)));
  mark('images');
}

/** Which nodes the renderer copies: elements of the document outside the container's box are left out. */
export type NodeFilter = (node: Node) => boolean;

/**
 * Leaves out the document's elements (the surface's children) that do not meet the container's box: they
 * are not in the picture, and copying each with its styles is what makes rendering a large canvas slow.
 */
export function visibleOnly(container: HTMLElement): NodeFilter {
  const box = container.getBoundingClientRect();
  const hidden = new Set<Element>();
  for (const surface of container.querySelectorAll('.canvas-surface')) {
    for (const element of surface.children) {
      const rect = element.getBoundingClientRect();
      const meets = rect.right >= box.left && rect.left <= box.right && rect.bottom >= box.top && rect.top <= box.bottom;
      if (!meets) hidden.add(element);
    }
  }
  // A video without a current source has a still picture beside it for the capture (prepareVideos).
  return (node) => !hidden.has(node as Element) && !(node instanceof HTMLVideoElement && !node.currentSrc);
}

export interface CaptureOptions {
  /** The canvas zoom (1 when unset, at least 0.01): tile previews are taken at it. */
  zoom: number;
  pixelRatio?: number;
  render?: (container: HTMLElement, scale: number, filter: NodeFilter) => Promise<string>;
  /** The engine's picture of a rectangle of the main window's view (a PNG data URL). */
  screenshot?: (clip: BrowserCaptureClip) => Promise<string>;
}

const mainScreenshot = (clip: BrowserCaptureClip) => browserCaptureScreenshot('main', clip, false);

/** The first background colour that is not transparent, from the element up. */
function backgroundOf(element: HTMLElement): string | undefined {
  for (let at: HTMLElement | null = element; at; at = at.parentElement) {
    const colour = getComputedStyle(at).backgroundColor;
    if (colour && colour !== 'transparent' && !/^rgba\(.*,\s*0\)$/.test(colour)) return colour;
  }
  return undefined;
}

/**
 * The renderer copies elements without their scroll position, so the scrolled document is rendered as the
 * visible box of the viewport's content, moved by the scroll; the drawing layer's pictures (canvases over
 * the viewport) are drawn over it. The picture has the canvas's background, as the window shows it.
 */
async function renderPng(container: HTMLElement, scale: number, filter: NodeFilter): Promise<string> {
  const box = container.getBoundingClientRect();
  const viewport = container.querySelector<HTMLElement>('.canvas-viewport');
  const content = viewport?.firstElementChild as HTMLElement | null | undefined;
  // The page's fonts are the system's own (no web fonts): the renderer has none to embed.
  const common = { pixelRatio: scale, skipAutoScale: true, skipFonts: true, cacheBust: false, filter, backgroundColor: backgroundOf(container) };
  if (!viewport || !content) return (await toCanvas(container, common)).toDataURL('image/png');
  const picture = await toCanvas(content, {
    ...common,
    width: box.width,
    height: box.height,
    style: { transform: `translate(${-viewport.scrollLeft}px, ${-viewport.scrollTop}px)`, transformOrigin: '0 0' },
  });
  const context = picture.getContext('2d');
  if (context) {
    const ratio = picture.width / Math.max(1, box.width);
    for (const layer of container.querySelectorAll<HTMLCanvasElement>('.drawing-layer canvas')) {
      const rect = layer.getBoundingClientRect();
      if (rect.width <= 0 || rect.height <= 0) continue;
      context.drawImage(layer, (rect.left - box.left) * ratio, (rect.top - box.top) * ratio, rect.width * ratio, rect.height * ratio);
    }
  }
  return picture.toDataURL('image/png');
}

/** The container as a PNG data URL, or null when it cannot be rendered. */
export async function captureCanvas(container: HTMLElement | null, options: CaptureOptions): Promise<string | null> {
  if (!container) return null;
  const pixelRatio = Math.max(1, options.pixelRatio ?? window.devicePixelRatio ?? 1);
  const changes = new PageChanges();
  mark('start');
  try {
    // Browser tiles are native views over the page: their still images stand in for them.
    const frames =
      (await browserTileHost()?.previewFrames?.({ canvasZoom: Math.max(0.01, options.zoom || 1), devicePixelRatio: pixelRatio })) ??
      new Map<string, string | null>();
    preparePage(container, frames, changes);
    mark('prepared');
    await settle(container);
    mark('settled');
    const box = container.getBoundingClientRect();
    // The engine's own picture of the window's view is what the user sees, and far quicker than copying
    // the page; the page is rendered only when that fails.
    try {
      const shot = await (options.screenshot ?? mainScreenshot)({
        x: Math.max(0, box.left + window.scrollX),
        y: Math.max(0, box.top + window.scrollY),
        width: Math.max(1, box.width),
        height: Math.max(1, box.height),
        scale: captureScale(box.width, box.height, pixelRatio),
      });
      mark('screenshot');
      if (typeof shot === 'string' && shot.startsWith('data:image/')) return shot;
    } catch (error) {
      console.error('Canvas viewport capture failed:', error);
    }
    const scale = captureScale(box.width, box.height);
    const dataUrl = await (options.render ?? renderPng)(container, scale, visibleOnly(container));
    mark('rendered');
    return typeof dataUrl === 'string' && dataUrl.startsWith('data:image/') ? dataUrl : null;
  } catch (error) {
    console.error('Canvas viewport capture failed:', error);
    return null;
  } finally {
    changes.restore();
  }
}
