import { expect, it } from 'vitest';
import { cellPlace, cellRange, FIRST_CELLS, measureGrid, OVERSCAN_ROWS } from './gridWindow';

const pitch = 254;
const grid = { columns: 4, rowPitch: pitch };

it.each([
  ['before the grid is measured', 100_000, null, 0, 800, { start: 0, end: FIRST_CELLS }],
  ['at the top', 100_000, grid, 0, 800, { start: 0, end: (Math.floor(800 / pitch) + 1 + OVERSCAN_ROWS) * 4 }],
  ['in the middle', 100_000, grid, 1000 * pitch + 10, 2 * pitch, { start: (1000 - OVERSCAN_ROWS) * 4, end: (1002 + 1 + OVERSCAN_ROWS) * 4 }],
  ['with the view ending where a row starts', 100_000, grid, 1000 * pitch, 2 * pitch, { start: (1000 - OVERSCAN_ROWS) * 4, end: (1001 + 1 + OVERSCAN_ROWS) * 4 }],
  ['at the end, with a short last row', 10, grid, 2 * pitch, 800, { start: (2 - OVERSCAN_ROWS) * 4, end: 10 }],
  ['scrolled past the end (a shorter list)', 8, grid, 50 * pitch, 800, { start: 0, end: 0 }],
  ['with no cards', 0, grid, 0, 800, { start: 0, end: 0 }],
])('draws the cells in view %s', (_, count, metrics, scrollTop, viewHeight, range) => {
  expect(cellRange(count, metrics, scrollTop, viewHeight)).toEqual(range);
});

it('reads the columns and the row pitch from the grid as laid out', () => {
  expect(measureGrid({ gridTemplateColumns: '310px 310px 310px', gridAutoRows: '230px', rowGap: '24px' })).toEqual({ columns: 3, rowPitch: 254 });
  expect(measureGrid({ gridTemplateColumns: 'none', gridAutoRows: '230px', rowGap: '24px' })).toBeNull();
  expect(cellPlace(9, 4)).toEqual({ row: 3, column: 2 });
});
