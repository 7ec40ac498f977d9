// Native drags in the editable surface: a dragged text selection moves its markup where it is dropped.
// Markup of a structure never moves that way, and nothing is dropped into a structure: its items move
// in move mode and its texts are edited inline. Browser tiles and Workbench elements keep their own drags.
import { INSERTED } from '../document';
import { isBrowserTile, isWorkbench } from './visualRect';

/** Fields inside a structure that take drops of their own (the inline editor). */
const OWN_DROPS = 'input, textarea';

function structureOf(node: Node | null, surface: HTMLElement): HTMLElement | null {
  const element = node instanceof Element ? node : (node?.parentElement ?? null);
  const inserted = element?.closest<HTMLElement>(`.${INSERTED}`) ?? null;
  if (!inserted || !surface.contains(inserted) || isBrowserTile(inserted) || isWorkbench(inserted)) return null;
  return inserted;
}

/** Whether the selection holds any part of a structure. */
function selectionHoldsStructure(selection: Selection | null, surface: HTMLElement): boolean {
  if (!selection || selection.isCollapsed || selection.rangeCount === 0) return false;
  const range = selection.getRangeAt(0);
  if (structureOf(range.commonAncestorContainer, surface)) return true;
  return [...surface.querySelectorAll<HTMLElement>(`:scope > .${INSERTED}`)].some(
    (element) => !isBrowserTile(element) && !isWorkbench(element) && range.intersectsNode(element),
  );
}

/** A drag from a structure, or of a selection that holds one, does not start. */
export function onSurfaceDragStart(event: DragEvent, surface: HTMLElement): void {
  if (structureOf(event.target as Node | null, surface) || selectionHoldsStructure(window.getSelection(), surface)) event.preventDefault();
}

/** Over a structure (outside its own fields) nothing may be dropped. */
export function onSurfaceDragOver(event: DragEvent, surface: HTMLElement): void {
  if (!refusesDrop(event, surface)) return;
  event.preventDefault();
  if (event.dataTransfer) event.dataTransfer.dropEffect = 'none';
}

export function onSurfaceDrop(event: DragEvent, surface: HTMLElement): void {
  if (refusesDrop(event, surface)) event.preventDefault();
}

function refusesDrop(event: DragEvent, surface: HTMLElement): boolean {
  const target = event.target as Element | null;
  return structureOf(target, surface) !== null && !target?.closest?.(OWN_DROPS);
}
