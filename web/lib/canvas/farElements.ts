// Inserted elements far outside the view are marked, and the browser then skips their layout and painting
// (content-visibility) until the view comes near them. Only the placement written on each element is read,
// never its layout, so marking forces no layout of the document.
import { viewportToDocument, type Size, type ViewState } from './viewport';

export const FAR_ATTRIBUTE = 'data-canvas-far';
/** Elements within this much of the view (in view sizes, at least MIN_MARGIN document pixels) stay near. */
const MARGIN_VIEWS = 1;
const MIN_MARGIN = 2000;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const pixels = (value: string) => (value.endsWith('px') ? Number.parseFloat(value) : Number.NaN);

/** The document box an element is placed at by its own style, or null when that does not say. */
export function placedBox(element: HTMLElement): Box | null {
  const { style } = element;
  const left = pixels(style.left);
  const top = pixels(style.top);
  const width = pixels(style.width);
  const height = pixels(style.height);
  if (![left, top, width, height].every(Number.isFinite)) return null;
  // A transformed element (rotated about its centre) stays within its box grown by its larger side.
  const grow = style.transform !== '' && style.transform !== 'none' ? Math.max(width, height) : 0;
  return { left: left - grow, top: top - grow, right: left + width + grow, bottom: top + height + grow };
}

/** The document area around a view within which elements count as near. */
export function nearArea(view: ViewState, viewport: Size): Box {
  const corner = viewportToDocument({ x: 0, y: 0 }, view, viewport);
  const width = viewport.width / view.zoom;
  const height = viewport.height / view.zoom;
  const marginX = Math.max(width * MARGIN_VIEWS, MIN_MARGIN);
  const marginY = Math.max(height * MARGIN_VIEWS, MIN_MARGIN);
  return { left: corner.x - marginX, top: corner.y - marginY, right: corner.x + width + marginX, bottom: corner.y + height + marginY };
}

const outside = (box: Box, area: Box) =>
  box.right < area.left || box.left > area.right || box.bottom < area.top || box.top > area.bottom;

/** Marks the elements placed wholly outside the area and unmarks the others; an element without a placed box is never marked. */
export function markFarElements(elements: Iterable<HTMLElement>, area: Box): void {
  for (const element of elements) {
    const box = placedBox(element);
    const far = box !== null && outside(box, area);
    if (far !== element.hasAttribute(FAR_ATTRIBUTE)) element.toggleAttribute(FAR_ATTRIBUTE, far);
  }
}

/**
 * Whether a view moved far enough from the one the marks were made for to mark again: by more than half the
 * margin, or a zoom change of more than a tenth.
 */
export function needsRemarking(marked: ViewState | null, view: ViewState, viewport: Size): boolean {
  if (!marked) return true;
  if (Math.abs(view.zoom - marked.zoom) > marked.zoom * 0.1) return true;
  const before = nearArea(marked, viewport);
  const now = nearArea(view, viewport);
  const slackX = Math.max((viewport.width / view.zoom) * MARGIN_VIEWS, MIN_MARGIN) / 2;
  const slackY = Math.max((viewport.height / view.zoom) * MARGIN_VIEWS, MIN_MARGIN) / 2;
  return Math.abs(now.left - before.left) > slackX || Math.abs(now.top - before.top) > slackY;
}

/** Removes the marks from a copy that is about to be stored. */
export function clearFarMarks(root: ParentNode): void {
  root.querySelectorAll(`[${FAR_ATTRIBUTE}]`).forEach((element) => element.removeAttribute(FAR_ATTRIBUTE));
}
