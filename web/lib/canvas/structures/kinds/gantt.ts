// Gantt chart: one bar per task, its start and length dragged by the handles in percent of the track.
import type { CanvasContext } from '../../kindHooks';
import { accent, bindOnce, buttonControl, change, clamp, drag, editNew, make, onClickPart, onPressPart, removeButton, rootIn, storedNumber, type KindModule } from './common';

export interface Bar {
  width: number;
  margin: number;
}

/** A bar as stored: a missing or broken width counts as 40 %, a missing margin as 0, both within the track. */
export function readBar(width: string, margin: string): Bar {
  const w = clamp(storedNumber(width || null, 40), 10, 100);
  const m = clamp(storedNumber(margin || null, 0), 0, 100 - w);
  return { width: w, margin: m };
}

/** The bar after its right handle moved d percent: the start stays. */
export const dragRightHandle = (bar: Bar, d: number): Bar => ({ margin: bar.margin, width: clamp(bar.width + d, 10, 100 - bar.margin) });

/** The bar after its left handle moved d percent: the end stays, at least 10 % remain. */
export function dragLeftHandle(bar: Bar, d: number): Bar {
  const margin = clamp(bar.margin + d, 0, bar.margin + bar.width - 10);
  return { margin, width: Math.max(10, bar.width + bar.margin - margin) };
}

const round = (n: number) => Math.round(n * 100) / 100;

export function addTask(element: HTMLElement): HTMLElement | null {
  const root = rootIn(element, 'structure-gantt');
  if (!root) return null;
  const doc = element.ownerDocument;
  const color = accent(element);
  const n = root.querySelectorAll('.gantt-row').length + 1;
  const row = make(doc, 'div', 'gantt-row');
  const label = make(doc, 'span', 'gantt-label', `Task ${n}`);
  const track = make(doc, 'div', 'gantt-bar-container');
  track.style.background = /^#[0-9a-f]{6}$/i.test(color) ? `${color}1a` : color;
  const bar = make(doc, 'div', 'gantt-bar');
  bar.style.background = color;
  bar.style.width = '60%';
  bar.style.marginLeft = '0%';
  bar.append(make(doc, 'span', 'gantt-handle left'), make(doc, 'span', 'gantt-handle right'));
  track.appendChild(bar);
  row.append(label, track, removeButton(doc, 'gantt-remove'));
  root.appendChild(row);
  return label;
}

function startHandleDrag(handle: HTMLElement, press: PointerEvent, canvas: CanvasContext): void {
  const bar = handle.closest<HTMLElement>('.gantt-bar');
  const track = bar?.parentElement;
  if (!bar || !track) return;
  const start = readBar(bar.style.width, bar.style.marginLeft);
  const right = handle.classList.contains('right');
  const trackWidth = track.getBoundingClientRect().width || 1;
  drag(canvas, press, (dx) => {
    const d = (dx / trackWidth) * 100;
    const next = right ? dragRightHandle(start, d) : dragLeftHandle(start, d);
    bar.style.width = `${round(next.width)}%`;
    bar.style.marginLeft = `${round(next.margin)}%`;
  });
}

function bind(element: HTMLElement, canvas: CanvasContext): void {
  bindOnce(element, 'gantt', () => {
    onClickPart(element, '.gantt-remove', (button) => change(canvas, () => button.closest('.gantt-row')?.remove()));
    onPressPart(element, '.gantt-handle', (handle, press) => startHandleDrag(handle, press, canvas));
  });
}

export const gantt: KindModule = {
  types: ['gantt'],
  panelKind: 'gantt',
  bind,
  panel: (element, canvas) => [
    buttonControl('Add Task', () => {
      let label: HTMLElement | null = null;
      change(canvas, () => {
        label = addTask(element);
      });
      editNew(canvas, label);
    }),
  ],
};
