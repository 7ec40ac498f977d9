// Which cells of the home page's grid are drawn: the rows in view and a few beyond them. Every row of the
// grid stays a real track of its own height, so the grid is as tall as all its cards and each drawn card
// sits in its own row and column.

/** Rows drawn beyond the view, above and below. */
export const OVERSCAN_ROWS = 1;
/** Cells drawn before the grid has been measured once. */
export const FIRST_CELLS = 48;

export interface GridMetrics {
  /** Columns the grid lays out. */
  columns: number;
  /** A row's height and the gap below it, in pixels. */
  rowPitch: number;
}

export interface CellRange {
  start: number;
  end: number;
}

/** The cells [start, end) to draw of `count`, for the grid scrolled to `scrollTop` and `viewHeight` high. */
export function cellRange(count: number, metrics: GridMetrics | null, scrollTop: number, viewHeight: number): CellRange {
  if (!metrics || metrics.columns < 1 || metrics.rowPitch <= 0) return { start: 0, end: Math.min(count, FIRST_CELLS) };
  const { columns, rowPitch } = metrics;
  const rows = Math.ceil(count / columns);
  const firstRow = Math.max(0, Math.floor(scrollTop / rowPitch) - OVERSCAN_ROWS);
  // The last pixel in view, so that a view ending where a row starts does not count that row.
  const lastRow = Math.min(rows - 1, Math.floor((scrollTop + Math.max(1, viewHeight) - 1) / rowPitch) + OVERSCAN_ROWS);
  if (lastRow < firstRow) return { start: 0, end: 0 };
  return { start: firstRow * columns, end: Math.min(count, (lastRow + 1) * columns) };
}

/** The grid's columns and row pitch as its style lays them out, or null before it has any. */
export function measureGrid(style: Pick<CSSStyleDeclaration, 'gridTemplateColumns' | 'gridAutoRows' | 'rowGap'>): GridMetrics | null {
  const columns = style.gridTemplateColumns.split(/\s+/).filter((track) => track !== '' && track !== 'none').length;
  const row = Number.parseFloat(style.gridAutoRows);
  const gap = Number.parseFloat(style.rowGap) || 0;
  if (columns < 1 || !(row > 0)) return null;
  return { columns, rowPitch: row + gap };
}

/** The 1-based row and column of a cell. */
export function cellPlace(index: number, columns: number): { row: number; column: number } {
  return { row: Math.floor(index / columns) + 1, column: (index % columns) + 1 };
}
