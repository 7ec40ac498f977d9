// Interaction freezes: while the canvas scrolls, the blocked card shows, or one tile is dragged or resized,
// the affected tiles' web views are parked and still pictures stand in for them.
// 'covered': something is drawn over the whole canvas (the share menu, free view, a confirmation).
export type InteractionKind = 'scroll' | 'blocked' | 'covered' | 'resize' | 'drag';

export class FreezeState {
  scroll = false;
  blocked = false;
  covered = false;
  resizeTarget: string | null = null;
  dragTarget: string | null = null;

  begin(kind: InteractionKind, tileId: string | null = null): void {
    if (kind === 'scroll') this.scroll = true;
    else if (kind === 'blocked') this.blocked = true;
    else if (kind === 'covered') this.covered = true;
    else if (kind === 'resize') this.resizeTarget = tileId;
    else this.dragTarget = tileId;
  }

  end(kind: InteractionKind): void {
    if (kind === 'scroll') this.scroll = false;
    else if (kind === 'blocked') this.blocked = false;
    else if (kind === 'covered') this.covered = false;
    else if (kind === 'resize') this.resizeTarget = null;
    else this.dragTarget = null;
  }

  /** The tiles a freeze of this kind affects: all, or the one target. */
  affects(kind: InteractionKind, tileId: string | null, all: string[]): string[] {
    return kind === 'scroll' || kind === 'blocked' || kind === 'covered' ? all : all.filter((id) => id === tileId);
  }

  isFrozen(tileId: string): boolean {
    return this.scroll || this.blocked || this.covered || this.resizeTarget === tileId || this.dragTarget === tileId;
  }
}

/** Ends a scroll freeze a fixed time after the last scroll event. */
export class ScrollSettle {
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly onStart: () => void,
    private readonly onEnd: () => void,
    private readonly delayMs = 50,
  ) {}

  get active(): boolean {
    return this.timer !== null;
  }

  scrolled(): void {
    if (this.timer === null) this.onStart();
    else clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.onEnd();
    }, this.delayMs);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

/** A token guarding one async step: a result is used only when its token is still the latest. */
export class Token {
  value = 0;
  next(): number {
    return ++this.value;
  }
  current(token: number): boolean {
    return token === this.value;
  }
}

export const LOW_RES_THRESHOLD = 0.95;

/** Whether a preview's natural size falls short of the shown size times the ratio. */
export function lowResolution(natural: { w: number; h: number }, visible: { w: number; h: number }, ratio: number): boolean {
  return natural.w < visible.w * ratio * LOW_RES_THRESHOLD || natural.h < visible.h * ratio * LOW_RES_THRESHOLD;
}
