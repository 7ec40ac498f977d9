// Where a tile's menus open, in window pixels.
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

const MARGIN = 4;
const GAP = 6;
const clamp = (value: number, min: number, max: number) => Math.max(min, Math.min(value, max));

export type MenuPlacement = { placement: 'beside' | 'above'; left: number; top: number } | { placement: 'viewport' };

/** Right of the tile when it fits, else above the button, else inside the tile's viewport. */
export function placeTileMenu(tile: Box, button: Box, menu: Size, window: Size): MenuPlacement {
  if (tile.right + GAP + menu.width <= window.width - MARGIN) {
    return { placement: 'beside', left: tile.right + GAP, top: clamp(button.top, MARGIN, window.height - menu.height - MARGIN) };
  }
  const above = button.top - menu.height - GAP;
  if (above >= MARGIN) {
    return { placement: 'above', left: clamp(button.right - menu.width, MARGIN, window.width - menu.width - MARGIN), top: above };
  }
  return { placement: 'viewport' };
}

/** The menu's place inside the viewport: top right, scrolling when the viewport is short. */
export function viewportMenuBox(viewport: Size, menu: Size): { left: number; top: number; maxHeight: number } {
  return { left: Math.max(6, viewport.width - menu.width - 6), top: 6, maxHeight: Math.max(80, viewport.height - 12) };
}

/** The tab menu at the pointer: above it, kept inside the window. */
export function placeTabMenu(pointer: { x: number; y: number }, menu: Size, window: Size): { left: number; top: number } {
  let left = pointer.x;
  let top = pointer.y - menu.height;
  if (left + menu.width > window.width) left = window.width - menu.width - MARGIN;
  if (top < MARGIN) top = Math.min(pointer.y, window.height - menu.height - MARGIN);
  return { left: Math.max(MARGIN, left), top: Math.max(MARGIN, top) };
}
