// Timeline: phases along a bar, horizontal or vertical; the element widens to hold its phases.
import type { CanvasContext } from '../../kindHooks';
import { bindOnce, buttonControl, change, editNew, elementSize, make, onClickPart, removeButton, rootIn, type KindModule } from './common';

/** The width a timeline takes for n phases: it only grows (500 when unset). */
export function timelineWidth(phases: number, current: number): number {
  const wanted = Math.max(400, phases * 90 + 40);
  return wanted > current ? wanted : current;
}

function applyWidth(element: HTMLElement): void {
  const phases = element.querySelectorAll('.timeline-item').length;
  const current = elementSize(element, 'width', 500);
  const width = timelineWidth(phases, current);
  if (width !== current) element.style.width = `${width}px`;
}

export function addPhase(element: HTMLElement): HTMLElement | null {
  const bar = element.querySelector<HTMLElement>('.timeline-bar');
  if (!bar) return null;
  const doc = element.ownerDocument;
  const n = element.querySelectorAll('.timeline-item').length + 1;
  const item = make(doc, 'div', 'timeline-item');
  const label = make(doc, 'span', 'timeline-label', `Phase ${n}`);
  item.append(make(doc, 'span', 'timeline-dot'), label, removeButton(doc, 'timeline-remove'));
  bar.appendChild(item);
  applyWidth(element);
  return label;
}

export function toggleOrientation(element: HTMLElement): void {
  const root = rootIn(element, 'structure-timeline');
  if (root) root.dataset.orientation = root.dataset.orientation === 'vertical' ? 'horizontal' : 'vertical';
}

function bind(element: HTMLElement, canvas: CanvasContext): void {
  bindOnce(element, 'timeline', () => {
    onClickPart(element, '.timeline-remove', (button) =>
      change(canvas, () => {
        button.closest('.timeline-item')?.remove();
        applyWidth(element);
      }),
    );
  });
}

export const timeline: KindModule = {
  types: ['timeline'],
  panelKind: 'timeline',
  bind,
  relayout: (element) => applyWidth(element),
  panel: (element, canvas) => [
    buttonControl('Add Phase', () => {
      let label: HTMLElement | null = null;
      change(canvas, () => {
        label = addPhase(element);
      });
      editNew(canvas, label);
    }),
    buttonControl('Toggle Orientation', () => change(canvas, () => toggleOrientation(element))),
  ],
};
