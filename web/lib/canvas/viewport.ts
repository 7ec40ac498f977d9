// Mapping between the viewport and the 85000-pixel document, and the per-canvas memory of the view.
import { CANVAS_SIZE, INITIAL_ZOOM, clampZoom } from './zoom';

export interface ViewState {
  zoom: number;
  scrollLeft: number;
  scrollTop: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

/** Where the scaled document starts inside a viewport larger than it: it is centred. */
export function centringOffsets(viewport: Size, zoom: number): Point {
  return {
    x: Math.max((viewport.width - CANVAS_SIZE * zoom) / 2, 0),
    y: Math.max((viewport.height - CANVAS_SIZE * zoom) / 2, 0),
  };
}

/** A point relative to the viewport's box, as a document point. */
export function viewportToDocument(point: Point, view: ViewState, viewport: Size): Point {
  const offset = centringOffsets(viewport, view.zoom);
  return {
    x: (point.x + view.scrollLeft - offset.x) / view.zoom,
    y: (point.y + view.scrollTop - offset.y) / view.zoom,
  };
}

/** The scroll position that shows a document point at a viewport point with a zoom. */
export function scrollShowing(documentPoint: Point, at: Point, zoom: number, viewport: Size): Point {
  const offset = centringOffsets(viewport, zoom);
  return {
    x: documentPoint.x * zoom + offset.x - at.x,
    y: documentPoint.y * zoom + offset.y - at.y,
  };
}

/**
 * Zoom by a delta about a viewport point, keeping the document point under it in place; null when the
 * clamped zoom does not change.
 */
export function zoomedAbout(view: ViewState, delta: number, at: Point, viewport: Size): ViewState | null {
  return zoomedTo(view, clampZoom(view.zoom + delta), at, viewport);
}

export function zoomedTo(view: ViewState, zoom: number, at: Point, viewport: Size): ViewState | null {
  const next = clampZoom(zoom);
  if (next === view.zoom) return null;
  const under = viewportToDocument(at, view, viewport);
  const scroll = scrollShowing(under, at, next, viewport);
  return { zoom: next, scrollLeft: scroll.x, scrollTop: scroll.y };
}

/** The centre of block row 50, column 50: where a canvas without a remembered view looks. */
export const DEFAULT_VIEW_CENTRE: Point = { x: 42925, y: 42925 };

export function defaultView(viewport: Size): ViewState {
  const centre = { x: viewport.width / 2, y: viewport.height / 2 };
  const scroll = scrollShowing(DEFAULT_VIEW_CENTRE, centre, INITIAL_ZOOM, viewport);
  return { zoom: INITIAL_ZOOM, scrollLeft: scroll.x, scrollTop: scroll.y };
}

/** A viewport command of the assistant: zoom down to the target above the ceiling, then centre the point. */
export function viewForCommand(
  view: ViewState,
  command: { x: number; y: number; zoomCeiling?: number; targetZoom?: number },
  viewport: Size,
): ViewState {
  const ceiling = typeof command.zoomCeiling === 'number' ? command.zoomCeiling : 0.5;
  const target = typeof command.targetZoom === 'number' ? command.targetZoom : 0.4;
  const zoom = view.zoom > ceiling ? Math.max(0.01, target) : view.zoom;
  const scroll = scrollShowing(command, { x: viewport.width / 2, y: viewport.height / 2 }, zoom, viewport);
  return { zoom, scrollLeft: scroll.x, scrollTop: scroll.y };
}

const viewKey = (ideaId: string) => `elvora-viewport-${ideaId}`;

export interface RememberedView {
  scrollLeft: number;
  scrollTop: number;
  zoomLevel: number;
}

/** The stored view of a canvas, or null when none is stored or it cannot be read. */
export function readRememberedView(ideaId: string, storage: Storage = localStorage): RememberedView | null {
  try {
    const raw = storage.getItem(viewKey(ideaId));
    if (raw === null) return null;
    const value = JSON.parse(raw) as Partial<RememberedView> | null;
    if (!value || typeof value !== 'object') return null;
    const { scrollLeft, scrollTop, zoomLevel } = value;
    if (![scrollLeft, scrollTop, zoomLevel].every((n) => typeof n === 'number' && Number.isFinite(n))) return null;
    return { scrollLeft: scrollLeft!, scrollTop: scrollTop!, zoomLevel: clampZoom(zoomLevel!) };
  } catch {
    return null;
  }
}

export function rememberView(ideaId: string, view: ViewState, storage: Storage = localStorage): void {
  try {
    storage.setItem(
      viewKey(ideaId),
      JSON.stringify({ scrollLeft: view.scrollLeft, scrollTop: view.scrollTop, zoomLevel: view.zoom }),
    );
  } catch {
    // The view is a convenience; a full or closed storage loses nothing else.
  }
}

/** Line width of the grid in document pixels: never thinner than about one screen pixel. */
export const gridLineWidth = (zoom: number) => Math.max(2, Math.ceil(1 / zoom));
