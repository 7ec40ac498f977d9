// Kanban board: columns of cards in layers; the board's size follows its content.
import type { CanvasContext, PanelTargets } from '../../kindHooks';
import { bindOnce, buttonControl, change, editNew, make, makeButton, onClickPart, removeButton, rootIn, type Control, type KindModule } from './common';

/** The board's size for its content size: at least 400 by 220, content plus 8, rounded up. */
export function kanbanSize(contentWidth: number, contentHeight: number): { width: number; height: number } {
  const w = Number.isFinite(contentWidth) ? contentWidth : 0;
  const h = Number.isFinite(contentHeight) ? contentHeight : 0;
  return { width: Math.ceil(Math.max(400, w + 8)), height: Math.ceil(Math.max(220, h + 8)) };
}

export function newCard(doc: Document, text: string): HTMLElement {
  const card = make(doc, 'div', 'kanban-card');
  card.append(make(doc, 'span', '', text), removeButton(doc, 'kanban-card-remove'));
  return card;
}

export function newColumn(doc: Document): HTMLElement {
  const column = make(doc, 'div', 'kanban-col');
  const header = make(doc, 'div', 'kanban-header-row');
  header.append(make(doc, 'div', 'kanban-header', 'New Column'), removeButton(doc, 'kanban-col-remove', 'Remove column'));
  const cards = make(doc, 'div', 'kanban-cards');
  cards.append(newCard(doc, 'Task'));
  column.append(header, cards, makeButton(doc, 'kanban-add-card', 'Add card', '+ Add Card'));
  return column;
}

const layersOf = (root: HTMLElement) => [...root.children].filter((c): c is HTMLElement => c.classList.contains('kanban-layer'));
export const kanbanTarget = (layers: number, target: number) => Math.min(Math.max(1, Math.round(target) || 1), Math.max(1, layers));

/** Loose columns go into a first layer. */
export function wrapLooseColumns(root: HTMLElement): void {
  const loose = [...root.children].filter((c) => c.classList.contains('kanban-col'));
  if (!loose.length) return;
  const layer = make(root.ownerDocument, 'div', 'kanban-layer');
  loose[0].before(layer);
  layer.append(...loose);
}

export function fitBoard(element: HTMLElement): void {
  const root = rootIn(element, 'structure-kanban');
  if (!root) return;
  const size = kanbanSize(root.offsetWidth, root.offsetHeight);
  element.style.width = `${size.width}px`;
  element.style.height = `${size.height}px`;
}

export function addColumn(element: HTMLElement, target: number): HTMLElement | null {
  const root = rootIn(element, 'structure-kanban');
  if (!root) return null;
  wrapLooseColumns(root);
  let layers = layersOf(root);
  if (!layers.length) {
    root.appendChild(make(element.ownerDocument, 'div', 'kanban-layer'));
    layers = layersOf(root);
  }
  const column = newColumn(element.ownerDocument);
  layers[kanbanTarget(layers.length, target) - 1].appendChild(column);
  return column.querySelector<HTMLElement>('.kanban-header');
}

/** Inserts a layer with a new column after the target; returns the new layer's number. */
export function addLayer(element: HTMLElement, target: number): number {
  const root = rootIn(element, 'structure-kanban');
  if (!root) return target;
  wrapLooseColumns(root);
  const layers = layersOf(root);
  const layer = make(element.ownerDocument, 'div', 'kanban-layer');
  layer.appendChild(newColumn(element.ownerDocument));
  const at = kanbanTarget(layers.length, target);
  if (layers.length) layers[at - 1].after(layer);
  else root.appendChild(layer);
  return layers.length ? at + 1 : 1;
}

export function removeColumn(column: HTMLElement): void {
  const layer = column.parentElement;
  column.remove();
  if (layer?.classList.contains('kanban-layer') && !layer.querySelector('.kanban-col')) layer.remove();
}

function bind(element: HTMLElement, canvas: CanvasContext): void {
  const root = rootIn(element, 'structure-kanban');
  if (root) wrapLooseColumns(root);
  bindOnce(element, 'kanban', () => {
    onClickPart(element, '.kanban-card-remove', (button) =>
      change(canvas, () => {
        button.closest('.kanban-card')?.remove();
        fitBoard(element);
      }),
    );
    onClickPart(element, '.kanban-col-remove', (button) =>
      change(canvas, () => {
        const column = button.closest<HTMLElement>('.kanban-col');
        if (column) removeColumn(column);
        fitBoard(element);
      }),
    );
    onClickPart(element, '.kanban-add-card', (button) => {
      let text: HTMLElement | null = null;
      change(canvas, () => {
        const list = button.closest('.kanban-col')?.querySelector('.kanban-cards');
        if (!list) return false;
        const card = newCard(element.ownerDocument, 'New task');
        list.appendChild(card);
        text = card.querySelector('span');
        fitBoard(element);
      });
      editNew(canvas, text);
    });
  });
}

function panel(element: HTMLElement, canvas: CanvasContext, targets: PanelTargets): Control[] {
  const root = rootIn(element, 'structure-kanban');
  const layers = root ? Math.max(1, layersOf(root).length) : 1;
  return [
    {
      kind: 'select',
      label: 'Target layer',
      options: Array.from({ length: layers }, (_, i) => `Layer ${i + 1}`),
      value: kanbanTarget(layers, targets.kanban) - 1,
      set: (index) => (targets.kanban = index + 1),
    },
    buttonControl('Add Column', () => {
      let header: HTMLElement | null = null;
      change(canvas, () => {
        header = addColumn(element, targets.kanban);
        fitBoard(element);
      });
      editNew(canvas, header);
    }),
    buttonControl('Add Layer', () =>
      change(canvas, () => {
        targets.kanban = addLayer(element, targets.kanban);
        fitBoard(element);
      }),
    ),
  ];
}

export const kanban: KindModule = {
  types: ['kanban'],
  panelKind: 'kanban',
  bind,
  panel,
  relayout: (element) => fitBoard(element),
  afterEdit: (_part, element) => fitBoard(element),
  deleteItem: (item, element) => {
    if (!item.classList.contains('kanban-col')) return false;
    removeColumn(item);
    fitBoard(element);
    return true;
  },
};
