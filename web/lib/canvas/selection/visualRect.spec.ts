import { expect, it } from 'vitest';
import { visualRect } from './visualRect';

const rect = (left: number, top: number, right: number, bottom: number) =>
  () => ({ left, top, right, bottom, width: right - left, height: bottom - top, x: left, y: top }) as DOMRect;

it.each([
  // A Gantt chart's card reaches below its rows: the box is the card's.
  ['structure-gantt', 'gantt-row', { left: 0, top: 0, right: 650, bottom: 300 }],
  // A mind map's wrapper is no part: only its ideas are.
  ['structure-mindmap', 'mind-branch', { left: 10, top: 10, right: 400, bottom: 120 }],
])('the box of a %s', (rootClass, partClass, expected) => {
  const element = document.createElement('div');
  element.className = 'inserted-structure';
  element.innerHTML = `<div class="${rootClass}"><div class="${partClass}"></div></div>`;
  (element.firstElementChild as HTMLElement).getBoundingClientRect = rect(0, 0, 650, 300);
  (element.querySelector(`.${partClass}`) as HTMLElement).getBoundingClientRect = rect(10, 10, 400, 120);
  expect(visualRect(element)).toEqual(expected);
});
