// The canvas's own undo history: whole-canvas snapshots taken before each change. Large attribute values
// (data-URL images above all) and unchanged strokes are kept once in a pool that the snapshots share, so
// fifty steps of a canvas holding big images do not hold fifty copies of each.
import type { CanvasStroke, CanvasZone, ConnectedRegion } from '$lib/ideas/content';

export interface CanvasState {
  html: string;
  /** The same markup already cut by `splitLargeValues` (in pieces of any size), when the capture has it. */
  htmlPieces?: string[];
  strokes: CanvasStroke[];
  zones: CanvasZone[];
  connectedRegions: ConnectedRegion[];
}

export const UNDO_LIMIT = 50;
export const TYPING_BURST_MS = 500;
/** Attribute values at least this long are pooled. */
const POOLED_LENGTH = 1024;
const LARGE_VALUE = new RegExp(`"([^"]{${POOLED_LENGTH},})"`, 'g');

type Piece = string;

/** A stored snapshot: the markup cut around its pooled values, and pooled JSON of each part. */
export interface Snapshot {
  readonly htmlPieces: Piece[];
  readonly strokes: Piece[];
  readonly zones: Piece;
  readonly connectedRegions: Piece;
}

/** Strings shared by snapshots, counted so that a value goes when its last snapshot does. */
class StringPool {
  private readonly entries = new Map<string, { value: string; count: number }>();

  take(value: string): string {
    const entry = this.entries.get(value);
    if (entry) {
      entry.count += 1;
      return entry.value;
    }
    this.entries.set(value, { value, count: 1 });
    return value;
  }

  release(value: string): void {
    const entry = this.entries.get(value);
    if (!entry) return;
    entry.count -= 1;
    if (entry.count <= 0) this.entries.delete(value);
  }

  /** Characters held by the pool (each shared value once). */
  size(): number {
    let total = 0;
    for (const key of this.entries.keys()) total += key.length;
    return total;
  }
}

export interface HistoryOptions {
  capture: () => CanvasState | null;
  restore: (state: CanvasState) => void;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
}

/**
 * Markup cut around its large attribute values: own text and large values alternate, starting and ending
 * with own text. Parts of the markup may be cut one by one and joined where their own texts meet.
 */
export function splitLargeValues(html: string): string[] {
  const pieces: string[] = [];
  let last = 0;
  for (const match of html.matchAll(LARGE_VALUE)) {
    const start = match.index! + 1;
    pieces.push(html.slice(last, start), match[1]);
    last = start + match[1].length;
  }
  pieces.push(html.slice(last));
  return pieces;
}

export class CanvasHistory {
  private undoStack: Snapshot[] = [];
  private redoStack: Snapshot[] = [];
  private readonly pool = new StringPool();
  private burstTimer: unknown = null;
  private suppressed = false;
  private readonly options: Required<HistoryOptions>;
  /** Called after every change of the stacks. */
  onChange: () => void = () => {};

  constructor(options: HistoryOptions) {
    this.options = {
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      ...options,
    };
  }

  get undoLength(): number {
    return this.undoStack.length;
  }

  get redoLength(): number {
    return this.redoStack.length;
  }

  /** While suppressed (insertions on behalf of the assistant), taking a snapshot does nothing. */
  setSuppressed(on: boolean): void {
    this.suppressed = on;
  }

  /** Pushes the current state and empties the redo stack. */
  takeSnapshot(): void {
    if (this.suppressed) return;
    const snapshot = this.captureSnapshot();
    if (!snapshot) return;
    this.pushUndo(snapshot);
    this.clearRedo();
    this.onChange();
  }

  /** The current state as a snapshot, to be pushed later with `pushSnapshot` (assistant commands). */
  captureSnapshot(): Snapshot | null {
    const state = this.options.capture();
    return state ? this.store(state) : null;
  }

  pushSnapshot(snapshot: Snapshot): void {
    this.pushUndo(snapshot);
    this.clearRedo();
    this.onChange();
  }

  /** Drops a snapshot that will not be pushed (a failed assistant command). */
  discardSnapshot(snapshot: Snapshot): void {
    this.release(snapshot);
  }

  /** The first input of a burst takes a snapshot; the burst ends 500 ms after the last input. */
  typingInput(): void {
    if (this.burstTimer === null) this.takeSnapshot();
    else this.options.clearTimeout(this.burstTimer);
    this.burstTimer = this.options.setTimeout(() => {
      this.burstTimer = null;
    }, TYPING_BURST_MS);
  }

  undo(steps = 1): void {
    this.move(this.undoStack, this.redoStack, steps, false);
  }

  redo(steps = 1): void {
    this.move(this.redoStack, this.undoStack, steps, true);
  }

  undoAll(): void {
    this.undo(this.undoStack.length);
  }

  /**
   * The markup that each step of an undo (or redo) of `steps` would put back, in order, without changing
   * anything: what goes from the surface on the way can be told before it goes. Steps that would show no
   * change are passed over as the move passes over them.
   */
  plannedMarkup(direction: 'undo' | 'redo', steps: number): string[] {
    const from = direction === 'undo' ? this.undoStack : this.redoStack;
    const count = Math.min(Math.max(0, Math.floor(steps)), from.length);
    if (count === 0) return [];
    const live = this.captureSnapshot();
    if (!live) return [];
    const planned: string[] = [];
    let current = live;
    let index = from.length - 1;
    while (planned.length < count) {
      while (index >= 0 && sameSnapshot(from[index], current)) index--;
      if (index < 0) break;
      current = from[index--];
      planned.push(current.htmlPieces.join(''));
    }
    this.release(live);
    return planned;
  }

  redoAll(): void {
    this.redo(this.redoStack.length);
  }

  /** Characters held by the snapshots, each shared value counted once. */
  heldCharacters(): number {
    const own = (s: Snapshot) => s.htmlPieces.reduce((sum, piece, i) => (i % 2 === 0 ? sum + piece.length : sum), 0);
    return this.pool.size() + [...this.undoStack, ...this.redoStack].reduce((sum, s) => sum + own(s), 0);
  }

  dispose(): void {
    if (this.burstTimer !== null) this.options.clearTimeout(this.burstTimer);
    this.burstTimer = null;
    for (const snapshot of [...this.undoStack, ...this.redoStack]) this.release(snapshot);
    this.undoStack = [];
    this.redoStack = [];
  }

  private move(from: Snapshot[], to: Snapshot[], steps: number, toIsUndo: boolean): void {
    const count = Math.min(Math.max(0, Math.floor(steps)), from.length);
    if (count === 0) return;
    for (let i = 0; i < count; i++) {
      const current = this.captureSnapshot();
      if (!current) break;
      // A step that would put back what is on screen (taken before a change that changed nothing) is
      // dropped: the step goes on to the one before it, so that every undo shows a change.
      let target = from.pop();
      while (target && sameSnapshot(target, current)) {
        this.release(target);
        target = from.pop();
      }
      if (!target) {
        this.release(current);
        break;
      }
      if (toIsUndo) this.pushUndo(current);
      else to.push(current);
      this.options.restore(this.load(target));
      this.release(target);
    }
    this.onChange();
  }

  private pushUndo(snapshot: Snapshot): void {
    this.undoStack.push(snapshot);
    while (this.undoStack.length > UNDO_LIMIT) this.release(this.undoStack.shift()!);
  }

  private clearRedo(): void {
    for (const snapshot of this.redoStack) this.release(snapshot);
    this.redoStack = [];
  }

  private store(state: CanvasState): Snapshot {
    const split = state.htmlPieces ?? splitLargeValues(state.html);
    const htmlPieces = split.map((piece, i) => (i % 2 === 1 ? this.pool.take(piece) : piece));
    return {
      htmlPieces,
      strokes: state.strokes.map((stroke) => this.pool.take(JSON.stringify(stroke))),
      zones: this.pool.take(JSON.stringify(state.zones)),
      connectedRegions: this.pool.take(JSON.stringify(state.connectedRegions)),
    };
  }

  private load(snapshot: Snapshot): CanvasState {
    return {
      html: snapshot.htmlPieces.join(''),
      strokes: snapshot.strokes.map((stroke) => JSON.parse(stroke) as CanvasStroke),
      zones: JSON.parse(snapshot.zones) as CanvasZone[],
      connectedRegions: JSON.parse(snapshot.connectedRegions) as ConnectedRegion[],
    };
  }

  private release(snapshot: Snapshot): void {
    // Odd pieces of the markup are the pooled values.
    snapshot.htmlPieces.forEach((piece, i) => {
      if (i % 2 === 1) this.pool.release(piece);
    });
    snapshot.strokes.forEach((stroke) => this.pool.release(stroke));
    this.pool.release(snapshot.zones);
    this.pool.release(snapshot.connectedRegions);
  }
}

const samePieces = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((piece, i) => piece === b[i]);

function sameSnapshot(a: Snapshot, b: Snapshot): boolean {
  return a.zones === b.zones && a.connectedRegions === b.connectedRegions && samePieces(a.strokes, b.strokes) && samePieces(a.htmlPieces, b.htmlPieces);
}

/** Whether a key press is undo or redo for the canvas: null when it is neither. */
export function historyKey(event: {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}): 'undo' | 'redo' | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  const key = event.key.toLowerCase();
  if (key === 'z') return event.shiftKey ? 'redo' : 'undo';
  if (key === 'y') return 'redo';
  return null;
}

/**
 * Whether the canvas handles undo and redo for a key event: not when it was handled already or its
 * target is a field or an editable element other than the surface (inline editors, panels).
 */
export function canvasTakesHistoryKey(event: { defaultPrevented: boolean; target: EventTarget | null }, surface: Element | null): boolean {
  if (event.defaultPrevented) return false;
  const target = event.target as Element | null;
  if (!target || typeof target.closest !== 'function') return true;
  if (target.closest('input, textarea, select')) return false;
  const editable = target.closest('[contenteditable]:not([contenteditable="false"])');
  if (editable && editable !== surface) return false;
  return true;
}
