// How many rows of cards the home page shows at once, and where its drawn scroll bar stands.

export const ROW_HEIGHT = 230;
export const ROW_GAP = 24;
const ROW_PITCH = ROW_HEIGHT + ROW_GAP;
const BOTTOM_SPACE = 64;
const MAX_ROWS = 3;
const MIN_THUMB = 40;
const TRACK_INSET = 8;

export interface GridMeasure {
  windowHeight: number;
  gridTop: number;
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

export interface GridScrollState {
  scrollable: boolean;
  atTop: boolean;
  atBottom: boolean;
  thumbHeight: number;
  thumbOffset: number;
}

export const NO_GRID_SCROLL: GridScrollState = { scrollable: false, atTop: true, atBottom: true, thumbHeight: 0, thumbOffset: 0 };

/** The grid's maximum height in pixels, or null when the window leaves too little room for one row. */
export function gridMaxHeight(windowHeight: number, gridTop: number): number | null {
  const available = windowHeight - gridTop - BOTTOM_SPACE;
  if (available < ROW_PITCH) return null;
  const rows = Math.min(MAX_ROWS, Math.max(1, Math.floor(available / ROW_PITCH)));
  return rows * ROW_HEIGHT + (rows - 1) * ROW_GAP + ROW_GAP;
}

export function gridScrollState({ scrollTop, scrollHeight, clientHeight }: GridMeasure): GridScrollState {
  const scrollable = scrollHeight - clientHeight > 1;
  if (!scrollable) return NO_GRID_SCROLL;
  const track = Math.max(0, clientHeight - TRACK_INSET);
  const thumbHeight = Math.max(MIN_THUMB, (clientHeight / scrollHeight) * track);
  return {
    scrollable,
    atTop: scrollTop <= 1,
    atBottom: scrollTop + clientHeight >= scrollHeight - 1,
    thumbHeight,
    thumbOffset: (scrollTop / Math.max(1, scrollHeight - clientHeight)) * Math.max(0, track - thumbHeight),
  };
}
