import { expect, it, vi } from 'vitest';
import type { Workbench } from '$lib/workbench/types';
import { placeWorkbenchBeside } from './placeWorkbench';
import type { ResourceCanvas } from './resourceActions';

it('puts the new workbench to the right of its source, same size, and tells the canvas', () => {
  const surface = document.createElement('div');
  const source = document.createElement('div');
  Object.assign(source.style, { left: '100px', top: '50px', width: '600px', height: '400px' });
  surface.appendChild(source);
  const canvas = {
    takeSnapshot: vi.fn(),
    rememberWorkbench: vi.fn(),
    bindElement: vi.fn(),
    markChanged: vi.fn(),
    layoutChanged: vi.fn(),
  } as unknown as ResourceCanvas;
  const record = { id: 'w2' } as Workbench;

  const placed = placeWorkbenchBeside(source, record, canvas);
  expect(placed.parentElement).toBe(surface);
  expect([placed.style.left, placed.style.top, placed.style.width, placed.style.height]).toEqual(['740px', '50px', '600px', '400px']);
  expect(placed.dataset.structureId).toBe('w2');
  expect(canvas.rememberWorkbench).toHaveBeenCalledWith(record);
  expect(canvas.bindElement).toHaveBeenCalledWith(placed);
  expect(canvas.markChanged).toHaveBeenCalled();
});
