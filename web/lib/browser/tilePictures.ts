// The still pictures that stand in for a tile's page: freeze frames taken from its web view, the freeze
// overlay, the refresh spinner and the placeholder shown before the page (loading, paused).
import { browserCapturePreview } from '$lib/api/browserCommands';
import { lowResolution, Token } from './freeze';
import { lockedAppTitle, type LockedApp } from './lockedApps';
import { loadingDots } from './markup';
import { overlayOpen, type BrowserTileState } from './tileState';
import { visibleViewportRect, type VisibleRect, type WebviewPlaces } from './webviews';

/** What the pictures need of the tiles. */
export interface PictureHost {
  readonly states: ReadonlyMap<string, BrowserTileState>;
  element(tileId: string): HTMLElement | null;
  /** The canvas's zoom, at least 0.01. */
  zoom(): number;
  viewport(): HTMLElement | null;
  isFrozen(tileId: string): boolean;
  readonly places: WebviewPlaces;
  schedulePlacement(): void;
}

/** Where in the viewport a picture's page was, in the tile's own pixels, when its web view was cut back to a part. */
export interface PagePlace {
  x: number;
  y: number;
  w: number;
  h: number;
}

interface Preview {
  image: string;
  place: PagePlace | null;
}

/** The part of the viewport `box` that the web view covers, in its own pixels; null for all of it or none. */
function pagePlace(piece: VisibleRect, box: DOMRect, zoom: number): PagePlace | null {
  const whole = Math.abs(piece.x - box.left) < 1 && Math.abs(piece.y - box.top) < 1 && Math.abs(piece.w - box.width) < 1 && Math.abs(piece.h - box.height) < 1;
  if (!piece.visible || whole) return null;
  return { x: (piece.x - box.left) / zoom, y: (piece.y - box.top) / zoom, w: piece.w / zoom, h: piece.h / zoom };
}

/** Draws a picture over the part of the viewport its page had, or over all of it. */
function placeImage(img: HTMLImageElement, place: PagePlace | null): void {
  if (!place) {
    delete img.dataset.pagePlace;
    for (const name of ['--page-x', '--page-y', '--page-w', '--page-h']) img.style.removeProperty(name);
    return;
  }
  img.dataset.pagePlace = '';
  img.style.setProperty('--page-x', String(place.x));
  img.style.setProperty('--page-y', String(place.y));
  img.style.setProperty('--page-w', String(place.w));
  img.style.setProperty('--page-h', String(place.h));
}

/** The tile's placeholder set to `state` with new empty content of `className`, or null without one. */
function placeholderContent(element: HTMLElement, state: string, className: string): HTMLElement | null {
  const placeholder = element.querySelector<HTMLElement>('.browser-webview-placeholder');
  if (!placeholder) return null;
  placeholder.dataset.placeholderState = state;
  const content = document.createElement('div');
  content.className = className;
  placeholder.replaceChildren(content);
  return content;
}

/** How many tiles in view get a fresh picture per tick of the periodic capture. */
const CAPTURES_PER_TICK = 4;

const frame = () => new Promise<void>((ok) => requestAnimationFrame(() => ok()));

export class TilePictures {
  /** When each tile's picture was last asked for. */
  readonly capturedAt = new Map<string, number>();
  private readonly overlayTokens = new Map<string, Token>();
  private lowResSeen = new Set<string>();

  constructor(private readonly host: PictureHost) {}

  /** The pictures' page places, by tab, for the states they were taken for. */
  private readonly pagePlaces = new WeakMap<BrowserTileState, Record<string, PagePlace | null>>();

  private async preview(tileId: string, label: string): Promise<Preview | null> {
    const element = this.host.element(tileId);
    const viewport = element?.querySelector<HTMLElement>('.browser-viewport');
    const box = viewport?.getBoundingClientRect();
    const ratio = Math.max(1, window.devicePixelRatio || 1);
    const zoom = this.host.zoom();
    const options = {
      canvasZoom: zoom,
      devicePixelRatio: ratio,
      ...(box && box.width > 0 && box.height > 0 ? { visibleWidth: Math.round(box.width), visibleHeight: Math.round(box.height) } : {}),
    };
    const place = element && box ? pagePlace(visibleViewportRect(element, this.host.viewport()), box, zoom) : null;
    const result = await browserCapturePreview(label, options);
    return typeof result === 'string' && result.startsWith('data:image/') ? { image: result, place } : null;
  }

  /** Keeps a preview as the tab's freeze frame. */
  private keep(state: BrowserTileState, tabId: string, preview: Preview): void {
    state.freezeFrameDataUrls[tabId] = preview.image;
    const places = this.pagePlaces.get(state) ?? {};
    places[tabId] = preview.place;
    this.pagePlaces.set(state, places);
  }

  /**
   * A fresh preview of each tile's active tab (or its last freeze frame), for the canvas capture; each new
   * one is kept as the tab's freeze frame.
   */
  async previewFrames(): Promise<Map<string, string | null>> {
    const out = new Map<string, string | null>();
    for (const [id, state] of this.host.states) {
      const label = state.activeWebviewLabel;
      let preview: Preview | null = null;
      if (label) {
        try {
          preview = await this.preview(id, label);
        } catch (error) {
          console.warn(`[Print] Browser preview capture failed for ${id}:`, error);
        }
      }
      if (preview) this.keep(state, state.activeTabId, preview);
      out.set(id, preview?.image ?? state.freezeFrameDataUrls[state.activeTabId] ?? null);
    }
    return out;
  }

  async captureFreezeFrame(tileId: string, evenWithOverlay = false): Promise<void> {
    const state = this.host.states.get(tileId);
    const label = state?.activeWebviewLabel;
    if (!state || !label || (!evenWithOverlay && overlayOpen(state))) return;
    const request = ++state.freezeCaptureRequestId;
    const tabId = state.activeTabId;
    this.capturedAt.set(tileId, Date.now());
    try {
      const preview = await this.preview(tileId, label);
      if (!preview || this.host.states.get(tileId) !== state) return;
      if (state.activeTabId !== tabId || state.freezeCaptureRequestId !== request || (!evenWithOverlay && overlayOpen(state))) return;
      this.keep(state, tabId, preview);
      if (this.host.isFrozen(tileId) || !state.lockedApp) this.updateFreezeFrame(tileId);
    } catch {
      // The previous frame stays in use.
    }
  }

  /**
   * The periodic capture: pictures are kept fresh for the tiles in view, a few per tick in turn, so that
   * many tiles do not take every frame's time with snapshots.
   */
  refreshInView(): void {
    const due = [...this.host.states].filter(([id, state]) => {
      const element = this.host.element(id);
      return element && !this.host.isFrozen(id) && !overlayOpen(state) && visibleViewportRect(element, this.host.viewport()).visible;
    });
    due.sort(([a], [b]) => (this.capturedAt.get(a) ?? 0) - (this.capturedAt.get(b) ?? 0));
    for (const [id] of due.slice(0, CAPTURES_PER_TICK)) void this.captureFreezeFrame(id);
  }

  /** What the freeze overlay shows: the last frame under the page, the frame or fallback while frozen. */
  updateFreezeFrame(tileId: string): void {
    const state = this.host.states.get(tileId);
    const element = this.host.element(tileId);
    if (!state || !element) return;
    const image = state.freezeFrameDataUrls[state.activeTabId];
    const place = this.pagePlaces.get(state)?.[state.activeTabId] ?? null;
    const frozen = this.host.isFrozen(tileId);
    if (overlayOpen(state) && !frozen) {
      if (image) this.showFrame(element, image, place, 'image');
      return;
    }
    if (frozen) {
      if (image) this.showFrame(element, image, place, 'image');
      else this.setFreezeState(element, 'fallback');
      return;
    }
    if (!state.lockedApp && image && !state.webviewHiddenUntilLoaded) this.showFrame(element, image, place, 'image');
    else this.setFreezeState(element, 'hidden');
  }

  private showFrame(element: HTMLElement, image: string, place: PagePlace | null, stateName: string): void {
    const img = element.querySelector<HTMLImageElement>('.browser-freeze-image');
    if (img && img.getAttribute('src') !== image) img.src = image;
    if (img) placeImage(img, place);
    // The picture was taken at the canvas's zoom of now, at screen resolution: tiles.css draws it pixel
    // for pixel at that zoom.
    const overlay = element.querySelector<HTMLElement>('.browser-freeze-overlay');
    overlay?.style.setProperty('--freeze-zoom', String(this.host.zoom()));
    this.setFreezeState(element, stateName);
    this.fadePlaceholder(element);
  }

  setFreezeState(element: HTMLElement, stateName: string): void {
    const overlay = element.querySelector<HTMLElement>('.browser-freeze-overlay');
    if (overlay) overlay.dataset.freezeState = stateName;
  }

  setSpinner(element: HTMLElement, stateName: string): void {
    const spinner = element.querySelector<HTMLElement>('.browser-refresh-loading');
    if (spinner) spinner.dataset.refreshState = stateName;
  }

  fadePlaceholder(element: HTMLElement): void {
    const placeholder = element.querySelector<HTMLElement>('.browser-webview-placeholder');
    if (!placeholder || placeholder.dataset.placeholderState !== 'loading') return;
    placeholder.dataset.placeholderState = 'fading-out';
    setTimeout(() => {
      if (placeholder.dataset.placeholderState !== 'fading-out') return;
      placeholder.replaceChildren();
      placeholder.dataset.placeholderState = 'neutral';
    }, 400);
  }

  /** The placeholder of a tile that waits for the user to let an imported canvas's tiles load. */
  showPaused(element: HTMLElement, load: () => void): void {
    const content = placeholderContent(element, 'trust-pending', 'browser-loading-content');
    if (!content) return;
    const text = document.createElement('p');
    text.textContent = 'Browser tile paused from imported canvas.';
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'browser-trust-load';
    button.textContent = 'Load browser tile';
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      load();
    });
    content.append(text, button);
  }

  /** The placeholder while the tile's page loads. */
  showLoading(element: HTMLElement, app: LockedApp | null): void {
    const content = placeholderContent(element, 'loading', 'browser-loading-content');
    if (!content) return;
    content.textContent = app?.trimmedApp ? `Loading ${lockedAppTitle(app)}` : 'Loading';
    content.append(loadingDots());
  }

  /** The placeholder of a tile whose local page was refused: local access is given on this computer only. */
  showLocalWithheld(element: HTMLElement, url: string, app: LockedApp | null): void {
    const content = placeholderContent(element, 'local-withheld', 'browser-loading-content browser-local-withheld');
    if (!content) return;
    const text = document.createElement('p');
    text.textContent = `The local page ${url} was not loaded: this tile may not open local addresses.`;
    const how = document.createElement('p');
    how.textContent = app
      ? 'To allow it, add the page as a custom embed under Resources on this computer and open it from there.'
      : 'To load it, click the address bar and press Enter.';
    content.append(text, how);
  }

  /** Back to the loading placeholder when the tile had shown that its local page was refused. */
  resumeLoading(element: HTMLElement, app: LockedApp | null): void {
    if (element.querySelector<HTMLElement>('.browser-webview-placeholder')?.dataset.placeholderState === 'local-withheld') this.showLoading(element, app);
  }

  /** Covers the viewport with a fresh picture before an overlay takes the web view away. */
  async freezeForOverlay(tileId: string): Promise<boolean> {
    const state = this.host.states.get(tileId);
    const element = this.host.element(tileId);
    const label = state?.activeWebviewLabel;
    const img = element?.querySelector<HTMLImageElement>('.browser-freeze-image');
    if (!state || !element || !label || !img) return false;
    const token = this.overlayTokens.get(tileId) ?? new Token();
    this.overlayTokens.set(tileId, token);
    const mine = token.next();
    const tabId = state.activeTabId;
    const still = () => this.host.states.get(tileId) === state && state.activeTabId === tabId && token.current(mine);
    let preview: Preview | null = null;
    try {
      preview = await this.preview(tileId, label);
    } catch {
      preview = null;
    }
    if (!preview || !still()) return false;
    img.src = preview.image;
    placeImage(img, preview.place);
    try {
      await img.decode();
    } catch {
      return false;
    }
    this.checkResolution(element, img, 'overlay-handoff');
    if (!still()) return false;
    this.keep(state, tabId, preview);
    this.setFreezeState(element, 'image');
    this.fadePlaceholder(element);
    await frame();
    await frame();
    return still();
  }

  /** Puts the web view back once no overlay is left open. */
  restoreAfterOverlay(tileId: string): void {
    const state = this.host.states.get(tileId);
    if (!state || overlayOpen(state) || this.host.isFrozen(tileId)) return;
    if (state.activeWebviewLabel) this.host.places.forget(state.activeWebviewLabel);
    this.host.schedulePlacement();
    void frame()
      .then(frame)
      .then(() => this.updateFreezeFrame(tileId));
  }

  parkTile(tileId: string): void {
    const state = this.host.states.get(tileId);
    const element = this.host.element(tileId);
    if (!state || !element) return;
    const rect = visibleViewportRect(element, this.host.viewport());
    for (const label of Object.values(state.webviewLabels)) void this.host.places.park(label, Math.max(100, rect.w), Math.max(100, rect.h));
  }

  private checkResolution(element: HTMLElement, img: HTMLImageElement, source: string): void {
    const viewport = element.querySelector('.browser-viewport')?.getBoundingClientRect();
    if (!viewport) return;
    const ratio = Math.max(1, window.devicePixelRatio || 1);
    const natural = { w: img.naturalWidth, h: img.naturalHeight };
    if (!lowResolution(natural, { w: viewport.width, h: viewport.height }, ratio)) return;
    const key = `${source}:${natural.w}x${natural.h}:${Math.round(viewport.width)}x${Math.round(viewport.height)}`;
    if (this.lowResSeen.has(key)) return;
    if (this.lowResSeen.size > 30) this.lowResSeen.clear();
    this.lowResSeen.add(key);
    console.warn('[Browser] Freeze preview may be lower resolution than the displayed tile.', { source, natural, expected: { w: viewport.width * ratio, h: viewport.height * ratio } });
  }
}
