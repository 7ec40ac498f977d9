// Operations on the calling view's own window. The host resolves the window from the view that sends the
// request, so no label travels with them.
import { invoke } from './transport';

export type ResizeDirection =
  | 'East'
  | 'North'
  | 'NorthEast'
  | 'NorthWest'
  | 'South'
  | 'SouthEast'
  | 'SouthWest'
  | 'West';

const op = <T = null>(name: string, args: Record<string, unknown> = {}) =>
  invoke<T>(`plugin:window|${name}`, args);

/** The label of this view ("main", "capture", "print-preview"), set by the host before any page script. */
export function currentWindowLabel(): string {
  return document.documentElement.dataset.elvoraLabel ?? '';
}

export const centerWindow = () => op('center');
export const closeWindow = () => op('close');
export const hideWindow = () => op('hide');
export const innerSize = () => op<{ width: number; height: number }>('inner_size');
export const isMaximized = () => op<boolean>('is_maximized');
export const maximize = () => op('maximize');
export const minimize = () => op('minimize');
export const setSize = (width: number, height: number) => op('set_size', { width, height });
export const startDragging = () => op('start_dragging');
export const startResizeDragging = (direction: ResizeDirection) => op('start_resize_dragging', { direction });
export const unmaximize = () => op('unmaximize');

/** Calls the handler whenever the window changes size; answers the function that stops it. */
export function onResized(handler: () => void): () => void {
  // The view always fills its window, so the page's own resize event is the window's.
  window.addEventListener('resize', handler);
  return () => window.removeEventListener('resize', handler);
}
