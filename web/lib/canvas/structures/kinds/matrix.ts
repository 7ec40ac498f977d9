// Priority matrix: cells on a square grid filled ring by ring from the top right.
import type { CanvasContext } from '../../kindHooks';
import { accent, bindOnce, buttonControl, change, editNew, make, rootIn, type KindModule } from './common';

/** The column count for n cells: the smallest k of at least 2 with k * k at least n. */
export function matrixColumns(n: number): number {
  let k = 2;
  while (k * k < n) k++;
  return k;
}

/** The row and column (1-based) of cell i on a grid of k columns. */
export function matrixPosition(i: number, k: number): { row: number; col: number } {
  if (i < 4) return { row: 1 + Math.floor(i / 2), col: k - 1 + (i % 2) };
  let start = 4;
  for (let s = 3; s <= k; s++) {
    const ring = 2 * s - 1;
    if (i < start + ring) {
      const at = i - start;
      // The new row right to left, then the new column bottom to top.
      if (at < s) return { row: s, col: k - at };
      return { row: s - 1 - (at - s), col: k - s + 1 };
    }
    start += ring;
  }
  return { row: k, col: 1 };
}

export const matrixSize = (k: number) => ({ width: Math.max(280, 130 * k), height: Math.max(200, 100 * k) });

export function layoutMatrix(element: HTMLElement): void {
  const root = rootIn(element, 'structure-matrix');
  if (!root) return;
  const cells = [...root.children].filter((c): c is HTMLElement => c.classList.contains('matrix-cell'));
  const k = matrixColumns(cells.length);
  root.dataset.cols = String(k);
  root.style.gridTemplateColumns = `repeat(${k}, 1fr)`;
  root.style.gridTemplateRows = `repeat(${k}, 1fr)`;
  cells.forEach((cell, i) => {
    const { row, col } = matrixPosition(i, k);
    cell.style.gridRow = String(row);
    cell.style.gridColumn = String(col);
  });
  const size = matrixSize(k);
  element.style.width = `${size.width}px`;
  element.style.height = `${size.height}px`;
}

export function addCell(element: HTMLElement): HTMLElement | null {
  const root = rootIn(element, 'structure-matrix');
  if (!root) return null;
  const n = root.querySelectorAll('.matrix-cell').length + 1;
  const cell = make(element.ownerDocument, 'div', 'matrix-cell', `Cell ${n}`);
  cell.style.borderColor = accent(element);
  root.appendChild(cell);
  layoutMatrix(element);
  return cell;
}

/** Removes the cells selected for removal, keeping the first when all are selected; false when none are. */
export function removeSelectedCells(element: HTMLElement): boolean {
  const cells = [...element.querySelectorAll<HTMLElement>('.matrix-cell')];
  const selected = cells.filter((cell) => cell.classList.contains('selected-for-removal'));
  if (!selected.length) return false;
  (selected.length === cells.length ? selected.slice(1) : selected).forEach((cell) => cell.remove());
  cells.forEach((cell) => cell.classList.remove('selected-for-removal'));
  layoutMatrix(element);
  return true;
}

/** Shift with the secondary button toggles a cell for removal (the canvas's block selection does not start). */
function bind(element: HTMLElement, _canvas: CanvasContext): void {
  bindOnce(element, 'matrix', () => {
    const cellOf = (event: MouseEvent) => (event.shiftKey ? (event.target as Element | null)?.closest<HTMLElement>('.matrix-cell') : null);
    element.addEventListener('pointerdown', (event) => {
      if (event.button === 2 && cellOf(event)) event.stopPropagation();
    });
    element.addEventListener('contextmenu', (event) => {
      const cell = cellOf(event);
      if (!cell || !element.contains(cell)) return;
      event.preventDefault();
      event.stopPropagation();
      cell.classList.toggle('selected-for-removal');
    });
  });
}

export const matrix: KindModule = {
  types: ['matrix2x2'],
  panelKind: 'matrix2x2',
  bind,
  relayout: (element) => layoutMatrix(element),
  panel: (element, canvas) => {
    const selected = element.querySelectorAll('.matrix-cell.selected-for-removal').length;
    const controls = [
      buttonControl('Add Cell', () => {
        let cell: HTMLElement | null = null;
        change(canvas, () => {
          cell = addCell(element);
        });
        editNew(canvas, cell);
      }),
    ];
    if (selected) controls.push(buttonControl('Remove Selected', () => change(canvas, () => removeSelectedCells(element))));
    return controls;
  },
};
