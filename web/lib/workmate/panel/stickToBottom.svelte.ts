// Whether the message list follows its end. Only the user's own scrolling leaves the end or comes back
// to it: a wheel turn, a touch, a press held on the list (a drag, the scrollbar included) or a scrolling
// key. The panel's own scrolls, smooth or not, and content that grows, shrinks or is laid out again never
// change it, however the list moved meanwhile.

/** The view counts as at its end within this many pixels. */
export const BOTTOM_SLACK_PX = 2;
/** A wheel's scrolling (smooth or by inertia) goes on this long after its last event. */
export const WHEEL_HOLD_MS = 300;
/** A touch's scrolling goes on by inertia this long after the finger leaves. */
export const TOUCH_HOLD_MS = 600;
/** A scrolling key's (smooth) scrolling goes on this long after its last press. */
export const KEY_HOLD_MS = 300;
const PRESS_HOLD_MS = 100;
const SCROLL_KEYS = new Set(['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End', ' ']);

/** Whether a key pressed in the list scrolls it: not one typed into a field inside it. */
export function scrollsList(event: Pick<KeyboardEvent, 'key' | 'target' | 'altKey' | 'metaKey'>): boolean {
  if (!SCROLL_KEYS.has(event.key) || event.altKey || event.metaKey) return false;
  const target = event.target as Element | null;
  return !target?.closest?.('input, textarea, select, [contenteditable]:not([contenteditable="false"])');
}

export interface ScrollView {
  scrollTop: number;
  readonly scrollHeight: number;
  readonly clientHeight: number;
  scrollTo(options: ScrollToOptions): void;
}

export interface ScrollClock {
  now(): number;
  frame(run: () => void): void;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const pageClock: ScrollClock = {
  now: () => performance.now(),
  frame: (run) => void requestAnimationFrame(run),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class StickToBottom {
  /** The list follows its end. */
  stick = $state(true);
  /** The list is at its end now (the button to the latest message hides). */
  atBottom = $state(true);
  private view: ScrollView | null = null;
  private gestureUntil = 0;
  private pressed = false;
  private queued = false;
  private smooth = false;
  private resume: unknown = null;

  constructor(private readonly clock: ScrollClock = pageClock) {}

  attach(view: ScrollView | null): void {
    this.view = view;
    if (view) this.measure(view);
  }

  dispose(): void {
    this.clock.clearTimeout(this.resume);
    this.view = null;
  }

  /** The user scrolls now, or their scrolling may still be moving the list. */
  get userScrolling(): boolean {
    return this.pressed || this.clock.now() < this.gestureUntil;
  }

  wheel(): void {
    this.hold(WHEEL_HOLD_MS);
  }

  key(): void {
    this.hold(KEY_HOLD_MS);
  }

  press(): void {
    this.pressed = true;
  }

  release(kind: 'touch' | 'pointer'): void {
    if (!this.pressed) return;
    this.pressed = false;
    this.hold(kind === 'touch' ? TOUCH_HOLD_MS : PRESS_HOLD_MS);
  }

  onScroll(): void {
    const view = this.view;
    if (!view) return;
    this.measure(view);
    if (this.userScrolling) this.stick = this.atBottom;
  }

  /** After a change of what the list shows: to the end on the next frame, while it follows. */
  follow(smooth = false): void {
    this.smooth ||= smooth;
    if (!this.stick || this.userScrolling || this.queued) return;
    this.queued = true;
    this.clock.frame(() => {
      this.queued = false;
      const view = this.view;
      const behavior = this.smooth ? 'smooth' : 'auto';
      this.smooth = false;
      if (!view || !this.stick || this.userScrolling) return;
      view.scrollTo({ top: view.scrollHeight, behavior });
      this.measure(view);
    });
  }

  /** The user sent something or asked for the latest message: follow again, smoothly. */
  toLatest(): void {
    this.stick = true;
    this.pressed = false;
    this.gestureUntil = 0;
    this.follow(true);
  }

  private hold(ms: number): void {
    this.gestureUntil = Math.max(this.gestureUntil, this.clock.now() + ms);
    this.clock.clearTimeout(this.resume);
    // Changes held back while the user scrolled are caught up once they stop, if they stayed at the end.
    this.resume = this.clock.setTimeout(() => this.follow(), Math.max(0, this.gestureUntil - this.clock.now()) + 1);
  }

  private measure(view: ScrollView): void {
    this.atBottom = view.scrollHeight - view.scrollTop - view.clientHeight <= BOTTOM_SLACK_PX;
  }
}
