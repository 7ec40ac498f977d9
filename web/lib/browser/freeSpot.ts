// Where a new tile goes: at the insertion point, or inside the visible part of the canvas when it fits
// there and over no other item when some free place in view can hold it; its header clear of the canvas's
// floating bars. All in canvas pixels.
import { intersect, type Rect } from './rects';

const MARGIN = 36;
const STEP = 40;
/** The room left between the canvas's chrome and an item moved clear of it. */
const CHROME_GAP = 12;

/** The top-left corner for an item of `size` near `centre`, kept in `view` and clear of `taken`. */
export function freeSpot(size: { w: number; h: number }, view: Rect, centre: { x: number; y: number }, taken: Rect[]): { x: number; y: number } {
  const clampAxis = (start: number, length: number, from: number, span: number) => {
    // Too large for the view: its start edge shows, a margin inside.
    if (length + 2 * MARGIN > span) return from + Math.min(MARGIN, Math.max(0, span - length));
    return Math.min(Math.max(start, from + MARGIN), from + span - MARGIN - length);
  };
  const place = (x: number, y: number) => ({ x: clampAxis(x, size.w, view.x, view.w), y: clampAxis(y, size.h, view.y, view.h) });
  const free = (spot: { x: number; y: number }) => !taken.some((rect) => intersect({ ...spot, w: size.w, h: size.h }, rect));
  const preferred = place(centre.x - size.w / 2, centre.y - size.h / 2);
  if (free(preferred)) return preferred;
  // The nearest free place in view, by distance from the preferred one.
  // At most about 40 × 40 places are tried, however far the view is zoomed out.
  const step = Math.max(STEP, view.w / 40, view.h / 40);
  const spots: { x: number; y: number }[] = [];
  for (let y = view.y + MARGIN; y + size.h <= view.y + view.h - MARGIN; y += step) {
    for (let x = view.x + MARGIN; x + size.w <= view.x + view.w - MARGIN; x += step) spots.push({ x, y });
  }
  const distance = (spot: { x: number; y: number }) => Math.hypot(spot.x - preferred.x, spot.y - preferred.y);
  spots.sort((a, b) => distance(a) - distance(b));
  return spots.find(free) ?? preferred;
}

/** `view` without the bands that the canvas's floating chrome covers: the left band of a bar on the left, the top one of a bar on top. */
export function clearView(view: Rect, chrome: Rect[]): Rect {
  let left = view.x;
  let top = view.y;
  for (const bar of chrome) {
    if (!intersect(view, bar)) continue;
    if (bar.x - view.x < bar.y - view.y) left = Math.max(left, bar.x + bar.w);
    else top = Math.max(top, bar.y + bar.h);
  }
  return { x: left, y: top, w: view.x + view.w - left, h: view.y + view.h - top };
}

/** The top-left corner `spot`, moved the shorter way right or down until the item's top `band` is under none of `chrome`. */
export function clearOfChrome(spot: { x: number; y: number }, width: number, band: number, chrome: Rect[]): { x: number; y: number } {
  let { x, y } = spot;
  for (let pass = 0; pass <= chrome.length; pass++) {
    const bar = chrome.find((rect) => intersect({ x, y, w: width, h: band }, rect));
    if (!bar) break;
    const right = bar.x + bar.w + CHROME_GAP - x;
    const down = bar.y + bar.h + CHROME_GAP - y;
    if (right <= down) x += right;
    else y += down;
  }
  return { x, y };
}
