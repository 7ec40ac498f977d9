// Shared pieces of the structure kinds: building item markup, one undo step per change, safe numbers from
// stored markup, delegated control handlers bound once per element, and the panel's control list.
import type { CanvasContext, PanelTargets } from '../../kindHooks';
import { trackPointer } from '../../selection/pointerTracking';
import { accentColor } from '../colors';

/** A number read from stored markup: finite or the fallback (never NaN). */
export function storedNumber(value: string | null | undefined, fallback: number): number {
  if (value === null || value === undefined) return fallback;
  const n = Number.parseFloat(value);
  return Number.isFinite(n) ? n : fallback;
}

/** A stored size in pixels: positive and finite, else the fallback. */
export function storedSize(value: string | null | undefined, fallback: number): number {
  const n = storedNumber(value, Number.NaN);
  return Number.isFinite(n) && n > 0 ? n : fallback;
}

export const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), Math.max(low, high));

export function make(doc: Document, tag: string, cls: string, text?: string): HTMLElement {
  const element = doc.createElement(tag);
  if (cls) element.className = cls;
  if (text !== undefined) element.textContent = text;
  return element;
}

export function makeButton(doc: Document, cls: string, title: string, text = ''): HTMLButtonElement {
  const button = make(doc, 'button', cls, text) as HTMLButtonElement;
  button.title = title;
  return button;
}

export const removeButton = (doc: Document, cls: string, title = 'Remove') => makeButton(doc, cls, title, '×');

/** The structure's root inside its element (`structure-<kind>`). */
export const rootIn = (element: HTMLElement, cls: string) =>
  (element.firstElementChild?.classList.contains(cls) ? element.firstElementChild : element.querySelector(`.${cls}`)) as HTMLElement | null;

export const accent = accentColor;

/** One undo step: a snapshot, the change, the canvas marked changed. Nothing is recorded when the change declines. */
export function change(canvas: CanvasContext, apply: () => boolean | void): boolean {
  canvas.takeSnapshot();
  const done = apply() !== false;
  canvas.markChanged();
  canvas.layoutChanged();
  return done;
}

/** The element's own width or height in document pixels (its inline size, else the fallback). */
export const elementSize = (element: HTMLElement, axis: 'width' | 'height', fallback: number) =>
  storedSize(element.style[axis], fallback);

const bound = new WeakMap<HTMLElement, Set<string>>();

/** Runs `bind` once per element and key: delegated listeners stay across Reset, which replaces the markup. */
export function bindOnce(element: HTMLElement, key: string, bind: () => void): void {
  const keys = bound.get(element) ?? new Set<string>();
  if (keys.has(key)) return;
  keys.add(key);
  bound.set(element, keys);
  bind();
}

/** A click on a part matching the selector inside the element. */
export function onClickPart(element: HTMLElement, selector: string, handle: (part: HTMLElement, event: MouseEvent) => void): void {
  element.addEventListener('click', (event) => {
    const part = (event.target as Element | null)?.closest<HTMLElement>(selector);
    if (!part || !element.contains(part)) return;
    event.preventDefault();
    event.stopPropagation();
    handle(part, event);
  });
}

/** A primary press on a part (a drag handle): the canvas's own move gesture does not start. */
export function onPressPart(element: HTMLElement, selector: string, handle: (part: HTMLElement, event: PointerEvent) => void): void {
  element.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    const part = (event.target as Element | null)?.closest<HTMLElement>(selector);
    if (!part || !element.contains(part)) return;
    event.preventDefault();
    event.stopPropagation();
    handle(part, event);
  });
}

/**
 * A drag from a press: one undo step, taken when the pointer first moves; `move` gets the movement in
 * screen pixels since the press.
 */
export function drag(
  canvas: CanvasContext,
  press: PointerEvent,
  move: (dx: number, dy: number, event: PointerEvent) => void,
  end?: (moved: boolean) => void,
): void {
  let moved = false;
  trackPointer(
    press,
    (event) => {
      if (!moved) {
        moved = true;
        canvas.takeSnapshot();
      }
      move(event.clientX - press.clientX, event.clientY - press.clientY, event);
      canvas.markChanged();
      canvas.layoutChanged();
    },
    () => end?.(moved),
  );
}

/** Opens the inline editor on a new text item. */
export const editNew = (canvas: CanvasContext, part: HTMLElement | null) => {
  if (part) canvas.editInline?.(part);
};

/** Adds a text item as one undo step, then opens its editor (the edit is a step of its own). */
export function addAndEdit(canvas: CanvasContext, create: () => HTMLElement | null): void {
  let node: HTMLElement | null = null;
  change(canvas, () => {
    node = create();
  });
  editNew(canvas, node);
}

export type Control =
  | { kind: 'button'; label: string; run: () => void; title?: string }
  | { kind: 'select'; label: string; options: string[]; value: number; set: (index: number) => void }
  | { kind: 'check'; label: string; checked: boolean; set: (on: boolean) => void }
  | { kind: 'range'; label: string; min: number; max: number; value: number; set: (value: number) => void }
  | { kind: 'stepper'; label: string; down: () => void; up: () => void }
  | { kind: 'note'; text: string };

export type PanelSpec = (element: HTMLElement, canvas: CanvasContext, targets: PanelTargets) => Control[];

export const buttonControl = (label: string, run: () => void): Control => ({ kind: 'button', label, run });

/** A structure kind as registered: the type keys its binder runs for, its panel kind, and its hooks. */
export interface KindModule {
  types: string[];
  panelKind: string;
  bind?: (element: HTMLElement, canvas: CanvasContext) => void;
  panel?: PanelSpec;
  relayout?: (structure: HTMLElement, canvas: CanvasContext) => void;
  deleteItem?: (item: HTMLElement, structure: HTMLElement, canvas: CanvasContext) => boolean;
  afterEdit?: (part: HTMLElement, structure: HTMLElement, canvas: CanvasContext) => void;
  onKeyUp?: (event: KeyboardEvent, canvas: CanvasContext) => void;
}
