// Where a menu sits, how the arrow keys walk its items, and how a menu without a backdrop closes.
import type { Attachment } from 'svelte/attachments';

/** At a client point (a context menu), or beside its positioned parent (a button's menu). */
export type MenuPlacement =
  | { at: { x: number; y: number } }
  | { side: 'below' | 'above'; align: 'start' | 'end'; gap: number; offset?: number };

/** The menu's position rules for its placement. */
export function placementStyle(placement: MenuPlacement): string {
  // At a point it takes its items' width: the room left to the window's edge must not wrap them.
  if ('at' in placement) return `position: fixed; left: ${placement.at.x}px; top: ${placement.at.y}px; width: max-content;`;
  const edge = placement.side === 'below' ? 'top' : 'bottom';
  const across = placement.align === 'start' ? `left: ${placement.offset ?? 0}px;` : `right: ${placement.offset ?? 0}px;`;
  return `position: absolute; ${edge}: calc(100% + ${placement.gap}px); ${across}`;
}

/** Room kept between a menu and the window's edge. */
const EDGE = 8;

/**
 * Where a menu of `size` at the point `at` goes so that it stays in the window: on the far side of the
 * point along an axis where it does not fit, and at least `EDGE` pixels inside the window.
 */
export function fittedPlacement(at: { x: number; y: number }, size: { width: number; height: number }, window: { width: number; height: number }) {
  const axis = (from: number, length: number, room: number) => {
    const start = from + length + EDGE > room ? from - length : from;
    return Math.max(EDGE, Math.min(start, room - length - EDGE));
  };
  return { x: axis(at.x, size.width, window.width), y: axis(at.y, size.height, window.height) };
}

/** The item the key moves the focus to (an index into the enabled items), or null for other keys. */
export function menuKeyTarget(key: string, count: number, current: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowDown':
      return current < 0 ? 0 : (current + 1) % count;
    case 'ArrowUp':
      return current < 0 ? count - 1 : (current - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

/**
 * Calls `close` on a press anywhere outside the element while `isOpen()` holds: the closing of menus and
 * popovers without a backdrop (inside a canvas element a fixed backdrop would sit over the menu).
 */
export function closeOnOutsidePress(isOpen: () => boolean, close: () => void): Attachment<HTMLElement> {
  return (element) => {
    if (!isOpen()) return;
    const outside = (event: PointerEvent) => {
      if (!element.contains(event.target as Node)) close();
    };
    window.addEventListener('pointerdown', outside, true);
    return () => window.removeEventListener('pointerdown', outside, true);
  };
}
