// The canvas each mounted Workbench element is on, for the panel's work on the canvas.
import type { CanvasContext } from '$lib/canvas/kindHooks';
import type { ResourceCanvas } from '$lib/canvas/structures/resourceActions';

const canvases = new WeakMap<HTMLElement, CanvasContext>();

export const rememberPanelCanvas = (element: HTMLElement, canvas: CanvasContext) => void canvases.set(element, canvas);
export const canvasOfElement = (element: HTMLElement): CanvasContext | undefined => canvases.get(element);

const isResourceCanvas = (canvas: CanvasContext | null | undefined): canvas is ResourceCanvas =>
  typeof (canvas as Partial<ResourceCanvas> | null)?.bindElement === 'function' &&
  typeof (canvas as Partial<ResourceCanvas> | null)?.rememberWorkbench === 'function';

/** The Workbench element that holds `node` now (an undo puts the panel into a new element), if any. */
export const panelElement = (node: Element | null | undefined): HTMLElement | null =>
  node?.isConnected ? node.closest<HTMLElement>('.workbench-structure') : null;

/** The canvas of the element that holds `node` now, when it is one that keeps Workbench elements. */
export function resourceCanvasOf(node: Element | null | undefined): { element: HTMLElement; canvas: ResourceCanvas } | null {
  const element = panelElement(node);
  const canvas = element ? canvasOfElement(element) : undefined;
  return element && isResourceCanvas(canvas) ? { element, canvas } : null;
}
