// Flow chart: steps joined by arrows; decision nodes sized by their text; steps rotate in 45° steps.
import type { CanvasContext } from '../../kindHooks';
import { accent, addAndEdit, bindOnce, buttonControl, change, make, makeButton, removeButton, rootIn, storedNumber, type KindModule } from './common';

const SIZES: [number, number, number][] = [
  [15, 140, 14],
  [30, 170, 13],
  [50, 200, 12],
  [80, 230, 11],
  [120, 260, 10],
];

/** The side and font size of a decision node for its text (tags removed, trimmed). */
export function decisionSize(text: string): { size: number; fontSize: number; padding: number } {
  const length = text.replace(/<[^>]*>/g, '').trim().length;
  const [, size, fontSize] = SIZES.find(([limit]) => length <= limit) ?? [0, 290, 10];
  return { size, fontSize, padding: Math.round(size / 4) };
}

export function sizeDecisionNode(node: HTMLElement): void {
  const { size, fontSize, padding } = decisionSize(node.innerHTML);
  node.style.width = `${size}px`;
  node.style.height = `${size}px`;
  node.style.fontSize = `${fontSize}px`;
  node.style.padding = `${padding}px`;
}

export const nextRotation = (rotation: number) => (((rotation + 45) % 360) + 360) % 360;

export function newArrow(doc: Document, color: string): HTMLElement {
  const arrow = make(doc, 'div', 'flow-arrow', '↓');
  arrow.dataset.direction = 'down';
  arrow.title = 'Click to change direction';
  arrow.style.color = color;
  return arrow;
}

export function newStep(doc: Document, decision: boolean, color: string): HTMLElement {
  const step = make(doc, 'div', 'flow-step');
  step.dataset.rotation = '0';
  const node = make(doc, 'div', `flow-node ${decision ? 'decision' : 'process'}`, decision ? 'Decision?' : 'New Step');
  step.appendChild(node);
  if (decision) {
    node.style.setProperty('--decision-border', color);
    step.append(make(doc, 'span', 'flow-branch flow-branch-yes', 'Yes'), make(doc, 'span', 'flow-branch flow-branch-no', 'No'));
  } else {
    node.style.borderColor = color;
  }
  step.append(makeButton(doc, 'flow-rotate', 'Rotate', '⟳'), removeButton(doc, 'flow-remove'));
  return step;
}

/** Adds a step before the step of the end node (when it has a previous sibling), else at the end. */
export function addStep(element: HTMLElement, decision: boolean): HTMLElement | null {
  const root = rootIn(element, 'structure-flowchart');
  if (!root) return null;
  const doc = element.ownerDocument;
  const color = accent(element);
  const arrow = newArrow(doc, color);
  const step = newStep(doc, decision, color);
  const end = root.querySelector('.flow-node.end')?.closest('.flow-step');
  if (end && end.parentElement === root && end.previousElementSibling) {
    end.before(step, arrow);
  } else {
    root.append(arrow, step);
  }
  rebuildArrows(root, color);
  if (decision) sizeDecisionNode(step.querySelector<HTMLElement>('.flow-node')!);
  return step.querySelector<HTMLElement>('.flow-node');
}

/** Exactly one arrow between each pair of steps, steps and arrows alternating. */
export function rebuildArrows(root: HTMLElement, color: string): void {
  const steps = [...root.children].filter((c) => c.classList.contains('flow-step'));
  const arrows = [...root.children].filter((c) => c.classList.contains('flow-arrow'));
  const doc = root.ownerDocument;
  steps.forEach((step, i) => {
    root.appendChild(step);
    if (i < steps.length - 1) root.appendChild(arrows.shift() ?? newArrow(doc, color));
  });
  arrows.forEach((arrow) => arrow.remove());
}

export function removeStep(step: HTMLElement): void {
  const before = step.previousElementSibling;
  const after = step.nextElementSibling;
  if (before?.classList.contains('flow-arrow')) before.remove();
  else if (after?.classList.contains('flow-arrow')) after.remove();
  step.remove();
}

export function rotateStep(step: HTMLElement): void {
  const rotation = nextRotation(storedNumber(step.dataset.rotation, 0));
  step.dataset.rotation = String(rotation);
  const node = step.querySelector<HTMLElement>('.flow-node');
  if (node) node.style.transform = `rotate(${rotation}deg)`;
}

function bind(element: HTMLElement, canvas: CanvasContext): void {
  element.querySelectorAll<HTMLElement>('.flow-node.decision').forEach(sizeDecisionNode);
  bindOnce(element, 'flowchart', () => {
    // The two buttons take the whole press: no drag, selection or double click starts from them.
    const own = (event: Event) => (event.target as Element | null)?.closest<HTMLElement>('.flow-rotate, .flow-remove');
    for (const type of ['pointerdown', 'mousedown', 'dblclick']) {
      element.addEventListener(type, (event) => {
        if (own(event)) event.stopPropagation();
      });
    }
    element.addEventListener('click', (event) => {
      const button = own(event);
      const step = button?.closest<HTMLElement>('.flow-step');
      if (!button || !step) return;
      event.stopPropagation();
      event.preventDefault();
      if (button.classList.contains('flow-rotate')) change(canvas, () => rotateStep(step));
      else change(canvas, () => removeStep(step));
    });
  });
}

export const flowchart: KindModule = {
  types: ['flowchart'],
  panelKind: 'flowchart',
  bind,
  relayout: (element) => {
    const root = rootIn(element, 'structure-flowchart');
    if (root) rebuildArrows(root, accent(element));
  },
  afterEdit: (part) => {
    if (part.classList.contains('flow-node') && part.classList.contains('decision')) sizeDecisionNode(part);
  },
  panel: (element, canvas) => {
    const add = (label: string, decision: boolean) =>
      buttonControl(label, () => addAndEdit(canvas, () => addStep(element, decision)));
    return [add('Add Step', false), add('Add Decision', true)];
  },
};
