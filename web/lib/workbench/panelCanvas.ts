// The canvas each mounted Workbench element is on, for the panel's work on the canvas.
import type { CanvasContext } from '$lib/canvas/kindHooks';

const canvases = new WeakMap<HTMLElement, CanvasContext>();

export const rememberPanelCanvas = (element: HTMLElement, canvas: CanvasContext) => void canvases.set(element, canvas);
export const canvasOfElement = (element: HTMLElement): CanvasContext | undefined => canvases.get(element);
