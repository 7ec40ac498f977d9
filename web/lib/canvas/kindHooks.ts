// Where the behaviour of canvas elements plugs in. The document brings every inserted element up to date
// on load, after undo and redo and after Reset; each binder registered here is then run for it. Selection
// and transforms, the per-kind controls, colours, media cards, browser tiles and Workbench views register
// their binders; a kind nobody registered keeps its stored markup unchanged.
import type { ConnectedRegion, CanvasStroke, CanvasZone } from '$lib/ideas/content';
import type { Point, ViewState } from './viewport';

/** The operations of the open canvas that element behaviour may call. */
export interface CanvasContext {
  readonly surface: HTMLElement | null;
  readonly viewport: HTMLElement | null;
  view(): ViewState;
  /** A client (screen) point as a document point. */
  clientToDocument(point: Point): Point;
  takeSnapshot(): void;
  markChanged(): void;
  /** Strokes, zones and regions as they are now (the live arrays). */
  strokes(): CanvasStroke[];
  zones(): CanvasZone[];
  connectedRegions(): ConnectedRegion[];
  /** Called when the element positions changed, so overlays and native views follow. */
  layoutChanged(): void;
}

export type ElementBinder = (element: HTMLElement, canvas: CanvasContext) => void;

const elementBinders: ElementBinder[] = [];
const kindBinders = new Map<string, ElementBinder[]>();
const afterBinders: ElementBinder[] = [];

function addTo<T>(list: T[], item: T): () => void {
  list.push(item);
  return () => {
    const at = list.indexOf(item);
    if (at >= 0) list.splice(at, 1);
  };
}

/** Runs for every inserted element (press, context menu, pointer and double-click handlers). */
export const registerElementBinder = (binder: ElementBinder) => addTo(elementBinders, binder);

/** Runs for the elements of one kind (`data-structure-type`, or "media" and "content-card"). */
export function registerKindBinder(kind: string, binder: ElementBinder): () => void {
  const list = kindBinders.get(kind) ?? [];
  kindBinders.set(kind, list);
  return addTo(list, binder);
}

/** Runs last for every element, after connectors are normalised: colours, dot spacing and the like. */
export const registerFinishingBinder = (binder: ElementBinder) => addTo(afterBinders, binder);

/** The key under which an element's kind binders are found. */
export function bindingKind(element: HTMLElement): string {
  if (element.classList.contains('media-structure')) {
    return element.querySelector(':scope > .structure-content-card') ? 'content-card' : 'media';
  }
  return element.dataset.structureType ?? '';
}

export function runElementBinders(element: HTMLElement, canvas: CanvasContext): void {
  for (const binder of elementBinders) binder(element, canvas);
  for (const binder of kindBinders.get(bindingKind(element)) ?? []) binder(element, canvas);
}

export function runFinishingBinders(element: HTMLElement, canvas: CanvasContext): void {
  for (const binder of afterBinders) binder(element, canvas);
}
