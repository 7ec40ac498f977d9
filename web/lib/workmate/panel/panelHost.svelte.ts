// Where the canvas keeps the Workmate button and panel while it is open: the open and mounted flags with
// their delays, the panel's size and position clamped into the view, the button's offset, and the
// button's menu. Nothing of it is stored.

export const PANEL_DEFAULT = { width: 420, height: 580 };
export const MOUNT_DELAY_MS = 300;
export const UNMOUNT_DELAY_MS = 240;
const EDGE = 12;
const BUTTON = 44;

export interface ViewBounds {
  width: number;
  /** The lower edge of the canvas header and the upper edge of its footer. */
  top: number;
  bottom: number;
}

export interface HostTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: HostTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), Math.max(low, high));

export class WorkmateHostState {
  open = $state(false);
  mounted = $state(false);
  width = $state(PANEL_DEFAULT.width);
  height = $state(PANEL_DEFAULT.height);
  x = $state<number | null>(null);
  y = $state<number | null>(null);
  panelOffsetY = $state(0);
  buttonOffsetY = $state(0);
  pushBadge = $state(false);
  menu = $state<{ x: number; y: number } | null>(null);
  private timer: unknown = null;

  constructor(
    private readonly bounds: () => ViewBounds,
    private readonly timers: HostTimers = realTimers,
  ) {}

  /** The panel's position kept inside the view. */
  clampPanel(x: number, y: number): { x: number; y: number } {
    const b = this.bounds();
    return {
      x: clamp(x, EDGE, b.width - this.width - EDGE),
      y: clamp(y, b.top + EDGE, b.bottom - this.height - EDGE),
    };
  }

  /** The button's offset from the middle of the view, kept 12 pixels inside header and footer. */
  clampButtonOffset(offset: number): number {
    const b = this.bounds();
    const middle = (b.top + b.bottom) / 2;
    return clamp(offset, b.top + EDGE - (middle - BUTTON / 2), b.bottom - EDGE - (middle + BUTTON / 2));
  }

  toggle(): void {
    this.timers.clearTimeout(this.timer);
    if (!this.open) {
      if (this.x !== null && this.y !== null) ({ x: this.x, y: this.y } = this.clampPanel(this.x, this.y));
      this.open = true;
      this.timer = this.timers.setTimeout(() => (this.mounted = true), MOUNT_DELAY_MS);
    } else {
      this.mounted = false;
      this.timer = this.timers.setTimeout(() => {
        this.open = false;
        this.pushBadge = false;
      }, UNMOUNT_DELAY_MS);
    }
  }

  close(): void {
    if (this.open) this.toggle();
  }

  onPositionChange(detail: { buttonOffsetY: number; panelOffsetY: number }): void {
    if (!this.open) this.buttonOffsetY = this.clampButtonOffset(detail.buttonOffsetY);
    this.panelOffsetY = detail.panelOffsetY;
  }

  onMove(detail: { x: number; y: number; offsetY: number }): void {
    ({ x: this.x, y: this.y } = this.clampPanel(detail.x, detail.y));
    this.panelOffsetY = detail.offsetY;
  }

  onResize(detail: { width: number; height: number; offsetY: number; pushBadge: boolean; x?: number; y?: number }): void {
    this.width = detail.width;
    this.height = detail.height;
    this.pushBadge = detail.pushBadge;
    this.panelOffsetY = detail.offsetY;
    if (detail.x !== undefined && detail.y !== undefined) ({ x: this.x, y: this.y } = this.clampPanel(detail.x, detail.y));
  }

  openMenu(at: { x: number; y: number }): void {
    this.menu = at;
  }

  closeMenu(): void {
    this.menu = null;
  }

  dispose(): void {
    this.timers.clearTimeout(this.timer);
  }
}
