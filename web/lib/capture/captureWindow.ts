// Geometry of the capture window's own controls: the expand step, the resize handles, the scroll bar.
import type { ResizeDirection } from '$lib/bridge';

export const EXPAND_FACTOR = 1.5;
export const CLOSE_FADE_MS = 180;
export const EASING = 'cubic-bezier(0.4, 0, 0.2, 1)';

export const RESIZE_HANDLES: readonly ResizeDirection[] = [
  'North',
  'South',
  'East',
  'West',
  'NorthEast',
  'NorthWest',
  'SouthEast',
  'SouthWest',
];

export interface Size {
  width: number;
  height: number;
}

export function expandedSize({ width, height }: Size): Size {
  return { width: Math.round(width * EXPAND_FACTOR), height: Math.round(height * EXPAND_FACTOR) };
}

export interface ScrollThumb {
  visible: boolean;
  trackHeight: number;
  thumbHeight: number;
  thumbTop: number;
}

export const MIN_THUMB = 40;
const TRACK_INSET = 8;

/** The custom scroll bar of a box with these measures; hidden unless the content overflows by more than 1 px. */
export function scrollThumb(scrollHeight: number, clientHeight: number, scrollTop: number): ScrollThumb {
  const trackHeight = Math.max(0, clientHeight - TRACK_INSET);
  if (scrollHeight - clientHeight <= 1 || clientHeight <= 0)
    return { visible: false, trackHeight, thumbHeight: 0, thumbTop: 0 };
  const thumbHeight = Math.min(trackHeight, Math.max(MIN_THUMB, (clientHeight / scrollHeight) * trackHeight));
  const range = scrollHeight - clientHeight;
  const thumbTop = (Math.min(Math.max(scrollTop, 0), range) / range) * (trackHeight - thumbHeight);
  return { visible: true, trackHeight, thumbHeight, thumbTop };
}

/** The scroll position for a thumb dragged by `delta` pixels from where it was at `startScroll`. */
export function scrollForThumbDrag(thumb: ScrollThumb, scrollHeight: number, clientHeight: number, startScroll: number, delta: number): number {
  const free = thumb.trackHeight - thumb.thumbHeight;
  const range = scrollHeight - clientHeight;
  if (free <= 0 || range <= 0) return startScroll;
  return Math.min(range, Math.max(0, startScroll + (delta / free) * range));
}

/** The focus helper evaluated as a user gesture: the first editable element, caret at its start. */
export const FOCUS_EDITOR_SCRIPT = `(() => {
  const editor = document.querySelector('[contenteditable]');
  if (!editor) return false;
  editor.focus();
  const range = document.createRange();
  range.setStart(editor.firstChild ?? editor, 0);
  range.collapse(true);
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
  return true;
})()`;

export function focusHelperCall(): { label: string; method: string; params: string } {
  return {
    label: 'capture',
    method: 'Runtime.evaluate',
    params: JSON.stringify({ expression: FOCUS_EDITOR_SCRIPT, userGesture: true }),
  };
}
