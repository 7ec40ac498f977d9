// Where the behaviour of canvas elements plugs in. The document brings every inserted element up to date
// on load, after undo and redo and after Reset; each binder registered here is then run for it. Selection
// and transforms, the per-kind controls, colours, media cards, browser tiles and Workbench views register
// their binders; a kind nobody registered keeps its stored markup unchanged.
import type { Component } from 'svelte';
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
  /** Runs work that reads layout once the opening canvas has painted its first view and every element can be measured (at once after that). */
  afterFirstPaint?: (work: () => void) => void;
  setStrokes(strokes: CanvasStroke[]): void;
  setZones(zones: CanvasZone[]): void;
  setConnectedRegions(regions: ConnectedRegion[]): void;
  /** Opens the inline editor on a text part of a structure (a new item's text, an edit button). */
  editInline?: (part: HTMLElement) => void;
  /** Selects an inserted element (and opens its settings panel). */
  onSelectElement?: ((element: HTMLElement) => void) | null;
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

/** Targets of the settings panel's layer lists, kept per open panel. */
export interface PanelTargets {
  hierarchy: number;
  storyboard: number;
  decisionTree: number;
  kanban: number;
}

/** What one structure kind adds to the settings panel and to item editing. */
export interface StructureKindHooks {
  /** The kind's section of the settings panel. */
  panelSection?: Component<{ element: HTMLElement; canvas: CanvasContext; targets: PanelTargets }>;
  /** Lays the structure out again after its items changed: a move step, a cancelled move, a delete, a swap. */
  relayout?: (structure: HTMLElement, canvas: CanvasContext) => void;
  /** Deletes an item by the kind's own rule; false leaves it to the plain removal of its unit. */
  deleteItem?: (item: HTMLElement, structure: HTMLElement, canvas: CanvasContext) => boolean;
  /** Runs after an inline edit of one of the kind's parts was committed (sizes that follow the text). */
  afterEdit?: (part: HTMLElement, structure: HTMLElement, canvas: CanvasContext) => void;
  /** Runs after each resize step (a media card's content scale follows its size). */
  afterResize?: (element: HTMLElement, canvas: CanvasContext) => void;
  /** The kind's key release row in the window (fishbone selection on releasing Shift). */
  onKeyUp?: (event: KeyboardEvent, canvas: CanvasContext) => void;
}

const structureKinds = new Map<string, StructureKindHooks>();

/** Registers the hooks of a structure kind under its panel kind ("flowchart", "shape", "connector", …). */
export function registerStructureKind(panelKind: string, hooks: StructureKindHooks): () => void {
  structureKinds.set(panelKind, hooks);
  return () => {
    if (structureKinds.get(panelKind) === hooks) structureKinds.delete(panelKind);
  };
}

export const structureKindHooks = (panelKind: string): StructureKindHooks => structureKinds.get(panelKind) ?? {};

export const allStructureKindHooks = () => [...structureKinds.values()];
