// A new Workbench element for a workbench opened from another one (a worktree), placed to its right.
import type { Workbench } from '$lib/workbench/types';
import { workbenchElement, type ResourceCanvas } from './resourceActions';

const GAP = 40;
const px = (value: string) => Number.parseFloat(value) || 0;

export function placeWorkbenchBeside(element: HTMLElement, record: Workbench, canvas: ResourceCanvas): HTMLElement {
  canvas.takeSnapshot();
  canvas.rememberWorkbench(record);
  const width = element.style.width || `${element.offsetWidth}px`;
  const height = element.style.height || `${element.offsetHeight}px`;
  const beside = workbenchElement(record, px(element.style.left) + px(width) + GAP, px(element.style.top), width, height);
  element.parentElement?.appendChild(beside);
  canvas.bindElement(beside);
  canvas.markChanged();
  canvas.layoutChanged();
  return beside;
}
