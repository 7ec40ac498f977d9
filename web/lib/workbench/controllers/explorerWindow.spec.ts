import { describe, expect, it } from 'vitest';
import type { ExplorerRow } from './explorer.svelte';
import { drawnIndices, OVERSCAN, ROW_HEIGHT, rowsInView, scrollToShow, treeKey } from './explorerWindow';

describe('the rows in view', () => {
  it.each([
    ['the top of a long folder', 0, 440, 1000, { start: 0, end: 20 + OVERSCAN }],
    ['scrolled to the middle', 500 * ROW_HEIGHT, 440, 1000, { start: 500 - OVERSCAN, end: 520 + OVERSCAN }],
    ['scrolled to the end', 980 * ROW_HEIGHT, 440, 1000, { start: 980 - OVERSCAN, end: 1000 }],
    ['a short folder', 0, 440, 5, { start: 0, end: 5 }],
    ['an empty folder', 0, 440, 0, { start: 0, end: 0 }],
  ])('%s', (_, scrollTop, height, count, range) => {
    expect(rowsInView(scrollTop, height, count)).toEqual(range);
  });

  it('draws a few dozen of a thousand rows before the view is measured', () => {
    const { start, end } = rowsInView(0, 0, 1000);
    expect(start).toBe(0);
    expect(end - start).toBeLessThan(60);
  });

  it('keeps the focused row drawn when it scrolls out of view', () => {
    expect(drawnIndices({ start: 10, end: 13 }, 100, [2, 11, 500])).toEqual([2, 10, 11, 12]);
  });

  it.each([
    ['above the view', 3, 10 * ROW_HEIGHT, 3 * ROW_HEIGHT],
    ['in view', 12, 10 * ROW_HEIGHT, 10 * ROW_HEIGHT],
    ['below the view', 40, 10 * ROW_HEIGHT, 41 * ROW_HEIGHT - 440],
  ])('scrolls a row %s into it', (_, index, scrollTop, expected) => {
    expect(scrollToShow(index, scrollTop, 440)).toBe(expected);
  });
});

describe('the keys of the tree', () => {
  const row = (path: string, depth: number, directory = false, expanded = false): ExplorerRow => ({
    node: { name: path.split('/').pop()!, path, nodeType: directory ? 'directory' : 'file', children: directory ? [] : null } as ExplorerRow['node'],
    depth,
    expanded,
    position: 1,
    siblings: 1,
  });
  // src (open) > src/lib (closed), src/a.ts; docs (closed); README.md
  const rows = [row('src', 0, true, true), row('src/lib', 1, true), row('src/a.ts', 1), row('docs', 0, true), row('README.md', 0)];

  it.each([
    ['ArrowDown', 0, { focus: 1 }],
    ['ArrowDown', 4, { focus: 4 }],
    ['ArrowUp', 2, { focus: 1 }],
    ['Home', 3, { focus: 0 }],
    ['End', 0, { focus: 4 }],
    ['ArrowRight', 3, { toggle: 'docs' }],
    ['ArrowRight', 0, { focus: 1 }],
    ['ArrowRight', 2, null],
    ['ArrowLeft', 0, { toggle: 'src' }],
    ['ArrowLeft', 2, { focus: 0 }],
    ['ArrowLeft', 4, null],
    ['a', 0, null],
  ] as const)('%s on row %i', (key, index, action) => {
    expect(treeKey(key, rows, index)).toEqual(action);
  });
});
