// Checklist: items toggled by their box, added with "Add Item", removed by their own button.
import type { CanvasContext } from '../../kindHooks';
import { accent, bindOnce, buttonControl, change, editNew, make, onClickPart, removeButton, rootIn, type KindModule } from './common';

export const UNCHECKED = '☐';
export const CHECKED = '☑';

export function toggleCheckbox(box: HTMLElement): void {
  const checked = box.textContent !== CHECKED;
  box.textContent = checked ? CHECKED : UNCHECKED;
  box.closest('.check-item')?.classList.toggle('checked', checked);
}

export function addChecklistItem(element: HTMLElement): HTMLElement | null {
  const root = rootIn(element, 'structure-checklist');
  if (!root) return null;
  const doc = element.ownerDocument;
  const item = make(doc, 'div', 'check-item');
  const box = make(doc, 'span', 'checkbox', UNCHECKED);
  box.style.color = accent(element);
  const text = make(doc, 'span', 'check-text', 'New item');
  item.append(box, text, removeButton(doc, 'check-remove', 'Remove item'));
  root.appendChild(item);
  return text;
}

function bind(element: HTMLElement, canvas: CanvasContext): void {
  bindOnce(element, 'checklist', () => {
    onClickPart(element, '.checkbox', (box) => change(canvas, () => toggleCheckbox(box)));
    onClickPart(element, '.check-remove', (button) => change(canvas, () => button.closest('.check-item')?.remove()));
  });
}

export const checklist: KindModule = {
  types: ['checklist'],
  panelKind: 'checklist',
  bind,
  panel: (element, canvas) => [
    buttonControl('Add Item', () => {
      let text: HTMLElement | null = null;
      change(canvas, () => {
        text = addChecklistItem(element);
      });
      editNew(canvas, text);
    }),
  ],
};
