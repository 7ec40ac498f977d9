// The explorer shows only the rows in view (and a few around them): a folder of thousands of files puts a
// few dozen rows in the page. Rows have one fixed height, so the part in view follows from the scroll
// offset alone. The keys walk the tree as a tree view's do, so every row is reachable without the others
// being in the page.
import type { ExplorerRow } from './explorer.svelte';

export const ROW_HEIGHT = 22;
/** Rows drawn beyond each edge of the view. */
export const OVERSCAN = 8;
/** The height taken before the view has been measured. */
const UNMEASURED_HEIGHT = 40 * ROW_HEIGHT;

/** The rows [start, end) in view at this scroll offset, with the overscan. */
export function rowsInView(scrollTop: number, viewHeight: number, count: number): { start: number; end: number } {
  const height = viewHeight > 0 ? viewHeight : UNMEASURED_HEIGHT;
  const start = Math.max(0, Math.floor(Math.max(0, scrollTop) / ROW_HEIGHT) - OVERSCAN);
  const end = Math.min(count, Math.ceil((Math.max(0, scrollTop) + height) / ROW_HEIGHT) + OVERSCAN);
  return { start, end: Math.max(start, end) };
}

/** The indices to draw: those in view, and `kept` (the focused row, the one Tab reaches) wherever it is. */
export function drawnIndices(range: { start: number; end: number }, count: number, kept: readonly number[]): number[] {
  const indices = new Set<number>();
  for (let i = range.start; i < range.end; i++) indices.add(i);
  for (const index of kept) if (index >= 0 && index < count) indices.add(index);
  return [...indices].sort((a, b) => a - b);
}

/** The scroll offset that brings row `index` into a view of that height (unchanged when it is in view). */
export function scrollToShow(index: number, scrollTop: number, viewHeight: number): number {
  const top = index * ROW_HEIGHT;
  if (top < scrollTop) return top;
  if (viewHeight > 0 && top + ROW_HEIGHT > scrollTop + viewHeight) return top + ROW_HEIGHT - viewHeight;
  return scrollTop;
}

export type TreeKeyAction = { focus: number } | { toggle: string } | null;

/** What a key does on row `index`: move the focus to another row, open or close a folder, or nothing. */
export function treeKey(key: string, rows: readonly ExplorerRow[], index: number): TreeKeyAction {
  const row = rows[index];
  if (!row) return rows.length > 0 && ['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(key) ? { focus: 0 } : null;
  const directory = row.node.nodeType === 'directory';
  switch (key) {
    case 'ArrowDown':
      return { focus: Math.min(rows.length - 1, index + 1) };
    case 'ArrowUp':
      return { focus: Math.max(0, index - 1) };
    case 'Home':
      return { focus: 0 };
    case 'End':
      return { focus: rows.length - 1 };
    case 'ArrowRight':
      if (!directory) return null;
      if (!row.expanded) return { toggle: row.node.path };
      return rows[index + 1]?.depth === row.depth + 1 ? { focus: index + 1 } : null;
    case 'ArrowLeft': {
      if (directory && row.expanded) return { toggle: row.node.path };
      for (let i = index - 1; i >= 0; i--) if (rows[i].depth === row.depth - 1) return { focus: i };
      return null;
    }
    default:
      return null;
  }
}
