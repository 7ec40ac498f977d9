// Venn diagram: two circles dragged sideways within bounds, the overlap label kept between them; labels
// are selected for their text size and placed freely by dragging.
import type { CanvasContext } from '../../kindHooks';
import { bindOnce, clamp, drag, rootIn, storedNumber, type Control, type KindModule } from './common';

/** The left position of a dragged circle: the left one within -20..(w/2 - c/2), the right one within (w/2 - c/2)..(w - c + 20). */
export function circleLeft(side: 'left' | 'right', left: number, width: number, circle: number): number {
  const middle = width / 2 - circle / 2;
  return side === 'left' ? clamp(left, -20, middle) : clamp(left, middle, width - circle + 20);
}

/** The overlap label's centre: midway between the left circle's right edge and the right circle's left. */
export const overlapCentre = (leftCircleLeft: number, circle: number, rightCircleLeft: number) => (leftCircleLeft + circle + rightCircleLeft) / 2;

/** The next font size of a label: one pixel per press, at least 8 (16 when unknown). */
export function nextFontSize(current: number | null, step: number): number {
  const base = current !== null && Number.isFinite(current) && current > 0 ? current : 16;
  return Math.max(8, base + step);
}

const DRAG_THRESHOLD = 4;

function fontSizeOf(label: HTMLElement): number | null {
  const inline = Number.parseFloat(label.style.fontSize);
  if (Number.isFinite(inline)) return inline;
  const computed = Number.parseFloat(getComputedStyle(label).fontSize);
  return Number.isFinite(computed) ? computed : null;
}

function placeOverlap(root: HTMLElement): void {
  const left = root.querySelector<HTMLElement>('.venn-circle.left');
  const right = root.querySelector<HTMLElement>('.venn-circle.right');
  const overlap = root.querySelector<HTMLElement>('.venn-overlap');
  if (!left || !right || !overlap) return;
  const circle = left.offsetWidth || 160;
  overlap.style.left = `${Math.round(overlapCentre(left.offsetLeft, circle, right.offsetLeft))}px`;
}

function startCircleDrag(root: HTMLElement, circle: HTMLElement, press: PointerEvent, canvas: CanvasContext): void {
  const side = circle.classList.contains('right') ? 'right' : 'left';
  const start = circle.offsetLeft;
  const zoom = canvas.view().zoom || 1;
  const scale = storedNumber(root.dataset.scaleX, 1) || 1;
  drag(canvas, press, (dx) => {
    const width = root.offsetWidth || 280;
    const next = circleLeft(side, start + dx / zoom / scale, width, circle.offsetWidth || 160);
    circle.style.left = `${Math.round(next)}px`;
    placeOverlap(root);
  });
}

function startLabelPress(root: HTMLElement, label: HTMLElement, press: PointerEvent, canvas: CanvasContext): void {
  const zoom = canvas.view().zoom || 1;
  let dragging = false;
  let started = false;
  const move = (event: PointerEvent) => {
    if (!dragging && Math.hypot(event.clientX - press.clientX, event.clientY - press.clientY) / zoom <= DRAG_THRESHOLD) return;
    if (!dragging) {
      dragging = true;
      started = true;
      canvas.takeSnapshot();
    }
    const parent = (label.offsetParent as HTMLElement | null) ?? root;
    const box = parent.getBoundingClientRect();
    const sx = parent.offsetWidth ? box.width / parent.offsetWidth : zoom;
    const sy = parent.offsetHeight ? box.height / parent.offsetHeight : zoom;
    label.dataset.dragged = 'true';
    label.style.position = 'absolute';
    label.style.left = `${Math.round((event.clientX - box.left) / sx)}px`;
    label.style.top = `${Math.round((event.clientY - box.top) / sy)}px`;
    label.style.right = 'auto';
    canvas.markChanged();
  };
  const up = () => {
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', up);
    if (!started) return;
    // The click that ends a drag neither selects nor edits.
    window.addEventListener('click', (event) => event.stopPropagation(), { capture: true, once: true });
    canvas.layoutChanged();
  };
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', up);
}

function bind(element: HTMLElement, canvas: CanvasContext): void {
  bindOnce(element, 'venn', () => {
    element.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      const root = rootIn(element, 'structure-venn');
      const target = event.target as Element | null;
      if (!root || !target) return;
      const label = target.closest<HTMLElement>('.venn-label');
      if (label && element.contains(label)) {
        if (label.querySelector('.inline-edit-input')) return;
        startLabelPress(root, label, event, canvas);
        return;
      }
      const circle = target.closest<HTMLElement>('.venn-circle');
      if (!circle || !element.contains(circle)) return;
      event.preventDefault();
      event.stopPropagation();
      startCircleDrag(root, circle, event, canvas);
    });
    element.addEventListener('click', (event) => {
      const label = (event.target as Element | null)?.closest<HTMLElement>('.venn-label');
      if (!label || !element.contains(label) || label.querySelector('.inline-edit-input')) return;
      // A first click selects the label; a click on the selected one edits its text.
      if (label.classList.contains('venn-label-selected')) return;
      event.stopPropagation();
      canvas.onSelectElement?.(element);
      element.querySelectorAll('.venn-label-selected').forEach((other) => other.classList.remove('venn-label-selected'));
      label.classList.add('venn-label-selected');
    });
  });
}

function panel(element: HTMLElement, canvas: CanvasContext): Control[] {
  const label = element.querySelector<HTMLElement>('.venn-label-selected');
  if (!label) return [];
  const size = (step: number) => () => {
    canvas.takeSnapshot();
    label.style.fontSize = `${nextFontSize(fontSizeOf(label), step)}px`;
    canvas.markChanged();
  };
  return [
    { kind: 'note', text: `Selected: ${label.textContent ?? ''}` },
    { kind: 'stepper', label: 'Text size', down: size(-1), up: size(1) },
  ];
}

export const venn: KindModule = { types: ['venn'], panelKind: 'venn', bind, panel };
