// What the tiles listen to: the native events of each tab's web view, routed to the tile that owns it,
// and the window and canvas changes that move pages or freshen their pictures.
import { listen } from '$lib/bridge';
import type { BrowserTileState } from './tileState';
import { OCCLUDER } from './webviews';

/** What a tab's web view reports. */
export interface TabEventHandlers {
  navigated(url: string): void;
  loaded(url: string): void;
  blocked(url: string): void;
  newWindow(url: string): void;
  accelerator(name: string): void;
}

/** The events of a tab's web view: each is named by its prefix and the view's label. */
export const TAB_EVENTS: readonly (readonly [prefix: string, handler: keyof TabEventHandlers])[] = [
  ['browser-navigated:', 'navigated'],
  ['browser-loaded:', 'loaded'],
  ['browser-nav-blocked:', 'blocked'],
  ['browser-new-window-requested:', 'newWindow'],
  ['browser-accelerator:', 'accelerator'],
];

/** What the watchers call back into. */
export interface WatchHost {
  /** The element whose document is watched for floating parts (the canvas's viewport). */
  root(): HTMLElement | null;
  /** Every two seconds while a tile is open. */
  tick(): void;
  /** Something that may cover a page appeared, moved, resized or went. */
  coverChanged(): void;
  /** The tile element at a point of the window, when it is a tile of this canvas. */
  tileAt(point: { x: number; y: number }): HTMLElement | null;
  select(element: HTMLElement): void;
}


export class TileEvents {
  /** tile → label → its subscriptions, ready once the promise settles. */
  private readonly subscribed = new WeakMap<BrowserTileState, Map<string, Promise<void>>>();
  private captureTimer: ReturnType<typeof setInterval> | null = null;
  private resizeObserver: ResizeObserver | null = null;
  private mutationObserver: MutationObserver | null = null;
  private windowCleanup: (() => void) | null = null;
  private lastPointer: { x: number; y: number } | null = null;

  constructor(private readonly host: WatchHost) {}

  /**
   * Subscribes the tile to the events of one of its views, once per label: a view made again under its
   * label (local access gained) keeps the subscriptions it has. The events are listened to together and
   * the promise settles once all of them are, so a caller that awaits it before making the view misses
   * nothing the page reports. Keeps nothing once `alive` answers false.
   */
  subscribe(state: BrowserTileState, label: string, handlers: TabEventHandlers, alive: () => boolean): Promise<void> {
    const labels = this.subscribed.get(state) ?? new Map<string, Promise<void>>();
    this.subscribed.set(state, labels);
    const running = labels.get(label);
    if (running) return running;
    const done = this.listenAll(state, labels, label, handlers, alive).catch((error: unknown) => {
      // A failed subscription is tried again by the next view made under the label.
      if (labels.get(label) === done) labels.delete(label);
      throw error;
    });
    labels.set(label, done);
    return done;
  }

  private async listenAll(state: BrowserTileState, labels: Map<string, Promise<void>>, label: string, handlers: TabEventHandlers, alive: () => boolean): Promise<void> {
    const results = await Promise.allSettled(TAB_EVENTS.map(([prefix, name]) => listen<unknown>(prefix + label, (event) => handlers[name](String(event.payload)))));
    const unlisteners = results.flatMap((result) => (result.status === 'fulfilled' ? [result.value] : []));
    const failed = results.find((result) => result.status === 'rejected');
    // Ended meanwhile (tile replaced or unsubscribed), or only partly subscribed: keep none of them.
    if (failed || !alive() || this.subscribed.get(state) !== labels) {
      for (const unlisten of unlisteners) unlisten();
      if (failed) throw (failed as PromiseRejectedResult).reason;
      return;
    }
    state.unlisteners.push(...unlisteners);
  }

  /** Ends every subscription of the tile's views. */
  unsubscribe(state: BrowserTileState): void {
    for (const unlisten of state.unlisteners.splice(0)) unlisten();
    this.subscribed.delete(state);
  }

  /** The periodic capture and the watch for floating parts of the window, while tiles are open. */
  watch(): void {
    if (!this.captureTimer) this.captureTimer = setInterval(() => this.host.tick(), 2000);
    // Floating parts of the whole window count, not only the canvas view's.
    const root = this.host.root();
    const view = root ? root.ownerDocument.body : null;
    if (!view || this.mutationObserver) return;
    const later = () => requestAnimationFrame(() => this.host.coverChanged());
    const observeOccluders = () => {
      this.resizeObserver?.disconnect();
      this.resizeObserver = new ResizeObserver(later);
      for (const element of view.querySelectorAll(OCCLUDER)) this.resizeObserver.observe(element);
    };
    observeOccluders();
    this.mutationObserver = new MutationObserver((records) => {
      const relevant = records.some((record) => {
        const target = record.target as Element;
        if (record.type === 'attributes') return target.closest?.(OCCLUDER) !== null || record.attributeName === 'data-browser-occluder' || record.attributeName === 'open';
        const nodes = [...record.addedNodes, ...record.removedNodes];
        return nodes.some((node) => node instanceof Element && (node.matches(OCCLUDER) || node.querySelector(OCCLUDER) !== null));
      });
      if (!relevant) return;
      observeOccluders();
      later();
    });
    this.mutationObserver.observe(view, { subtree: true, childList: true, attributes: true, attributeFilter: ['class', 'style', 'hidden', 'data-browser-occluder', 'open'] });
  }

  stopWatching(): void {
    if (this.captureTimer) clearInterval(this.captureTimer);
    this.captureTimer = null;
    this.resizeObserver?.disconnect();
    this.resizeObserver = null;
    this.mutationObserver?.disconnect();
    this.mutationObserver = null;
  }

  /** The main page loses the focus when a tile's own page takes it: that tile becomes selected. */
  watchWindow(): void {
    if (this.windowCleanup) return;
    const move = (event: PointerEvent) => (this.lastPointer = { x: event.clientX, y: event.clientY });
    const blur = () => {
      const point = this.lastPointer;
      if (!point) return;
      const element = this.host.tileAt(point);
      if (element && !element.classList.contains('selected')) this.host.select(element);
    };
    window.addEventListener('pointermove', move, { passive: true });
    window.addEventListener('blur', blur);
    this.windowCleanup = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('blur', blur);
    };
  }

  stopWatchingWindow(): void {
    this.windowCleanup?.();
    this.windowCleanup = null;
  }
}
