// Hierarchy: trees of nodes that collapse, grow children and layers, and take further roots.
import type { CanvasContext, PanelTargets } from '../../kindHooks';
import { accent, addAndEdit, bindOnce, buttonControl, change, make, makeButton, onClickPart, removeButton, type Control, type KindModule } from './common';

export const EXPANDED = '▼';
export const COLLAPSED = '\u25B6';

const childrenOf = (container: Element) => container.querySelector<HTMLElement>(':scope > .hier-children');
const nodesIn = (list: Element) => [...list.children].filter((c): c is HTMLElement => c.classList.contains('hier-node-container'));

/** The deepest nesting of children below any root (a root with children has depth 1). */
export function treeDepth(tree: Element): number {
  const depth = (container: Element): number => {
    const list = childrenOf(container);
    const nodes = list ? nodesIn(list) : [];
    return nodes.length ? 1 + Math.max(...nodes.map(depth)) : 0;
  };
  const roots = [...tree.querySelectorAll(':scope > .hier-root-wrapper')];
  return roots.length ? Math.max(...roots.map(depth)) : 0;
}

/** The layer count offered: "Layer 0" up to max(2, depth + 1) - 1. */
export const layerCount = (depth: number) => Math.max(2, depth + 1);

/** The children list a target layer addresses: 0 and 1 the first root's, k the first list k - 1 levels below. */
export function targetList(tree: Element, target: number): HTMLElement | null {
  const root = tree.querySelector(':scope > .hier-root-wrapper');
  if (!root) return null;
  let list = childrenOf(root);
  for (let level = 1; level < target && list; level++) {
    const next = nodesIn(list).map(childrenOf).find(Boolean);
    if (!next) break;
    list = next;
  }
  return list;
}

export function newNode(doc: Document, text: string, color: string, layer = false): HTMLElement {
  const container = make(doc, 'div', 'hier-node-container');
  container.dataset.expanded = 'true';
  const row = make(doc, 'div', 'hier-node-row');
  const node = make(doc, 'div', layer ? 'hier-node layer-node' : 'hier-node', text);
  if (layer) {
    node.style.background = color;
    node.style.color = 'var(--bg-primary)';
  }
  node.style.borderColor = color;
  const controls = make(doc, 'div', 'hier-node-controls');
  controls.append(makeButton(doc, 'hier-toggle', 'Collapse/Expand', EXPANDED), makeButton(doc, 'hier-add-child', 'Add child', '+'), removeButton(doc, 'hier-remove'));
  row.append(node, controls);
  container.append(row, make(doc, 'div', 'hier-children'));
  return container;
}

function newRootBlock(doc: Document, color: string): HTMLElement {
  const root = make(doc, 'div', 'hier-root-wrapper');
  root.dataset.expanded = 'true';
  const row = make(doc, 'div', 'hier-node-row');
  const node = make(doc, 'div', 'hier-node root', 'New Root');
  node.style.background = color;
  node.style.borderColor = color;
  node.style.color = 'var(--bg-primary)';
  const controls = make(doc, 'div', 'hier-node-controls');
  controls.append(makeButton(doc, 'hier-toggle', 'Collapse/Expand', EXPANDED), makeButton(doc, 'hier-add-child', 'Add child', '+'), removeButton(doc, 'hier-remove'));
  row.append(node, controls);
  const children = make(doc, 'div', 'hier-children');
  for (const n of [1, 2, 3]) children.appendChild(newNode(doc, `Child ${n}`, color));
  root.append(row, children);
  return root;
}

export function setExpanded(container: HTMLElement, expanded: boolean): void {
  container.dataset.expanded = String(expanded);
  const toggle = container.querySelector(':scope > .hier-node-row .hier-toggle');
  if (toggle) toggle.textContent = expanded ? EXPANDED : COLLAPSED;
}

export function addChild(container: HTMLElement, color: string): HTMLElement | null {
  const list = childrenOf(container);
  if (!list) return null;
  setExpanded(container, true);
  const node = newNode(container.ownerDocument, 'New Node', color);
  list.appendChild(node);
  return node.querySelector<HTMLElement>('.hier-node');
}

/** Removes a node; a root goes only when the tree keeps another. */
export function removeNode(container: HTMLElement): boolean {
  if (container.classList.contains('hier-root-wrapper')) {
    const tree = container.parentElement;
    if (!tree || tree.querySelectorAll(':scope > .hier-root-wrapper').length <= 1) return false;
  }
  container.remove();
  return true;
}

function addNode(element: HTMLElement, target: number): HTMLElement | null {
  const tree = element.querySelector<HTMLElement>('.hier-tree');
  const list = tree && targetList(tree, target);
  if (!list) return null;
  const node = newNode(element.ownerDocument, 'New Node', accent(element));
  list.appendChild(node);
  return node.querySelector<HTMLElement>('.hier-node');
}

function addLayer(element: HTMLElement, target: number): HTMLElement | null {
  const tree = element.querySelector<HTMLElement>('.hier-tree');
  const list = tree && targetList(tree, target);
  if (!list) return null;
  const nodes = nodesIn(list);
  const last = nodes[nodes.length - 1];
  const into = last ? childrenOf(last) : list;
  if (!into) return null;
  if (last) setExpanded(last, true);
  const node = newNode(element.ownerDocument, 'New Layer', accent(element), true);
  into.appendChild(node);
  return node.querySelector<HTMLElement>('.hier-node');
}

function addRoot(element: HTMLElement, target: number): HTMLElement | null {
  const tree = element.querySelector<HTMLElement>('.hier-tree');
  if (!tree) return null;
  const block = newRootBlock(element.ownerDocument, accent(element));
  if (target === 0) tree.appendChild(block);
  else {
    const list = targetList(tree, target);
    if (!list) return null;
    block.className = 'hier-node-container';
    list.appendChild(block);
  }
  return block.querySelector<HTMLElement>('.hier-node');
}

function bind(element: HTMLElement, canvas: CanvasContext): void {
  bindOnce(element, 'hierarchy', () => {
    onClickPart(element, '.hier-toggle', (button) => {
      const container = button.closest<HTMLElement>('.hier-node-container, .hier-root-wrapper');
      if (container) change(canvas, () => setExpanded(container, container.dataset.expanded === 'false'));
    });
    onClickPart(element, '.hier-add-child', (button) => {
      const container = button.closest<HTMLElement>('.hier-node-container, .hier-root-wrapper');
      if (container) addAndEdit(canvas, () => addChild(container, accent(element)));
    });
    onClickPart(element, '.hier-remove', (button) => {
      const container = button.closest<HTMLElement>('.hier-node-container, .hier-root-wrapper');
      if (!container) return;
      if (container.classList.contains('hier-root-wrapper') && (container.parentElement?.querySelectorAll(':scope > .hier-root-wrapper').length ?? 0) <= 1) return;
      change(canvas, () => removeNode(container));
    });
  });
}

function panel(element: HTMLElement, canvas: CanvasContext, targets: PanelTargets): Control[] {
  const tree = element.querySelector<HTMLElement>('.hier-tree');
  const layers = layerCount(tree ? treeDepth(tree) : 0);
  const target = Math.min(Math.max(0, targets.hierarchy), layers - 1);
  const add = (label: string, run: (element: HTMLElement, target: number) => HTMLElement | null) =>
    buttonControl(label, () => addAndEdit(canvas, () => run(element, target)));
  return [
    {
      kind: 'select',
      label: 'Target layer',
      options: Array.from({ length: layers }, (_, i) => `Layer ${i}`),
      value: target,
      set: (index) => (targets.hierarchy = index),
    },
    add('Add Node', addNode),
    add('Add Layer', addLayer),
    add('Add Root', addRoot),
  ];
}

export const hierarchy: KindModule = {
  types: ['hierarchy'],
  panelKind: 'hierarchy',
  bind,
  panel,
  deleteItem: (item) => {
    const container = item.closest<HTMLElement>('.hier-node-container, .hier-root-wrapper');
    if (!container) return false;
    removeNode(container);
    return true;
  },
};
