// Shapes: the "Background" check turns the fill in the accent colour on or off.
import type { CanvasContext } from '../../kindHooks';
import { accent, change, type Control, type KindModule } from './common';

export const SHAPE_TYPES = ['shape-rectangle', 'shape-circle', 'shape-diamond', 'shape-triangle', 'shape-arrow', 'shape-star'];

const isOff = (value: string | null) => {
  const text = (value ?? '').trim().toLowerCase();
  return text === 'transparent' || text === 'none' || text === 'rgba(0, 0, 0, 0)';
};

const shapeOf = (element: HTMLElement) => element.querySelector<HTMLElement>('.structure-shape');

/** Whether the shape shows a fill. */
export function hasBackground(shape: HTMLElement): boolean {
  if (shape.classList.contains('shape-diamond')) return !isOff(shape.style.getPropertyValue('--diamond-bg'));
  const polygon = shape.querySelector('polygon');
  if (shape.classList.contains('shape-triangle') || shape.classList.contains('shape-star')) return !isOff(polygon?.getAttribute('fill') ?? null);
  return !isOff(shape.style.backgroundColor);
}

export function setBackground(shape: HTMLElement, on: boolean, color: string): void {
  const fill = /^#[0-9a-f]{6}$/i.test(color) ? `${color}20` : color;
  if (shape.classList.contains('shape-diamond')) shape.style.setProperty('--diamond-bg', on ? fill : 'transparent');
  else if (shape.classList.contains('shape-triangle') || shape.classList.contains('shape-star')) {
    shape.querySelectorAll('polygon').forEach((polygon) => polygon.setAttribute('fill', on ? fill : 'none'));
  } else shape.style.backgroundColor = on ? fill : 'transparent';
}

function panel(element: HTMLElement, canvas: CanvasContext): Control[] {
  const shape = shapeOf(element);
  if (!shape || shape.classList.contains('shape-arrow')) return [];
  return [
    {
      kind: 'check',
      label: 'Background',
      checked: hasBackground(shape),
      set: (on) => change(canvas, () => setBackground(shape, on, accent(element))),
    },
  ];
}

export const shapes: KindModule = { types: SHAPE_TYPES, panelKind: 'shape', panel };
