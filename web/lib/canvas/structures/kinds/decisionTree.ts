// Decision tree: a question with outcome branches, nested questions and further question layers.
import type { CanvasContext, PanelTargets } from '../../kindHooks';
import { accent, addAndEdit, bindOnce, buttonControl, change, make, onClickPart, removeButton, rootIn, type Control, type KindModule } from './common';

const layersOf = (root: HTMLElement) => [...root.querySelectorAll<HTMLElement>(':scope > .dt-layer')];

/** The target names: "Root Layer", then "Layer 2", "Layer 3", … for each layer. */
export const targetNames = (layers: number) => ['Root Layer', ...Array.from({ length: layers }, (_, i) => `Layer ${i + 2}`)];

function targetBranches(root: HTMLElement, target: number): HTMLElement | null {
  if (target <= 0) return root.querySelector<HTMLElement>(':scope > .dt-branches');
  const layer = layersOf(root)[target - 1];
  return layer?.querySelector<HTMLElement>(':scope > .dt-branches') ?? root.querySelector<HTMLElement>(':scope > .dt-branches');
}

function ensureBranches(root: HTMLElement): void {
  if (!root.querySelector(':scope > .dt-branches')) root.appendChild(make(root.ownerDocument, 'div', 'dt-branches'));
}

const filled = (node: HTMLElement, color: string) => {
  node.style.background = color;
  node.style.borderColor = color;
  node.style.color = 'var(--bg-primary)';
  return node;
};

function outcomeBranch(doc: Document, label: string, outcome: string, color: string, cls = 'dt-node'): HTMLElement {
  const branch = make(doc, 'div', 'dt-branch');
  const node = make(doc, 'div', cls, outcome);
  node.style.borderColor = color;
  branch.append(make(doc, 'span', 'dt-label', label), node, removeButton(doc, 'dt-remove'));
  return branch;
}

export function addOutcome(element: HTMLElement, target: number): HTMLElement | null {
  const root = rootIn(element, 'structure-decision-tree');
  if (!root) return null;
  ensureBranches(root);
  const list = targetBranches(root, target);
  if (!list) return null;
  const n = list.querySelectorAll(':scope > .dt-branch').length + 1;
  const branch = outcomeBranch(element.ownerDocument, `Option ${n}`, `Outcome ${n}`, accent(element));
  list.appendChild(branch);
  return branch.querySelector<HTMLElement>('.dt-node');
}

export function addQuestion(element: HTMLElement, target: number): HTMLElement | null {
  const root = rootIn(element, 'structure-decision-tree');
  if (!root) return null;
  ensureBranches(root);
  const list = targetBranches(root, target);
  if (!list) return null;
  const doc = element.ownerDocument;
  const color = accent(element);
  const n = list.querySelectorAll(':scope > .dt-branch').length + 1;
  const branch = make(doc, 'div', 'dt-branch dt-question-branch');
  const nested = make(doc, 'div', 'dt-nested-question');
  const question = filled(make(doc, 'div', 'dt-node question', 'Sub-Question?'), color);
  const subs = make(doc, 'div', 'dt-sub-branches');
  for (const [label, result] of [
    ['Yes', 'Result A'],
    ['No', 'Result B'],
  ]) {
    const sub = make(doc, 'div', 'dt-sub-branch');
    const node = make(doc, 'div', 'dt-node sub', result);
    node.style.borderColor = color;
    sub.append(make(doc, 'span', 'dt-sub-label', label), node);
    subs.appendChild(sub);
  }
  nested.append(question, subs);
  branch.append(make(doc, 'span', 'dt-label', `If ${n}`), nested, removeButton(doc, 'dt-remove'));
  list.appendChild(branch);
  return question;
}

export function addLayer(element: HTMLElement): HTMLElement | null {
  const root = rootIn(element, 'structure-decision-tree');
  if (!root) return null;
  const doc = element.ownerDocument;
  const color = accent(element);
  const n = layersOf(root).length + 1;
  const layer = make(doc, 'div', 'dt-layer');
  layer.dataset.layerIndex = String(n);
  const connector = make(doc, 'div', 'dt-layer-connector');
  connector.style.background = color;
  const question = filled(make(doc, 'div', 'dt-node layer-question', `Layer ${n + 1} Question?`), color);
  const branches = make(doc, 'div', 'dt-branches');
  branches.append(outcomeBranch(doc, 'Yes', 'Outcome A', color), outcomeBranch(doc, 'No', 'Outcome B', color));
  layer.append(connector, question, branches);
  root.appendChild(layer);
  return question;
}

function bind(element: HTMLElement, canvas: CanvasContext): void {
  bindOnce(element, 'decisiontree', () => {
    onClickPart(element, '.dt-remove', (button) => change(canvas, () => button.closest('.dt-branch')?.remove()));
  });
}

function panel(element: HTMLElement, canvas: CanvasContext, targets: PanelTargets): Control[] {
  const root = rootIn(element, 'structure-decision-tree');
  const names = targetNames(root ? layersOf(root).length : 0);
  const target = Math.min(Math.max(0, targets.decisionTree), names.length - 1);
  const add = (label: string, run: (element: HTMLElement, target: number) => HTMLElement | null) =>
    buttonControl(label, () => addAndEdit(canvas, () => run(element, target)));
  return [
    { kind: 'select', label: 'Target layer', options: names, value: target, set: (index) => (targets.decisionTree = index) },
    add('Add Outcome', addOutcome),
    add('Add Question', addQuestion),
    add('Add Layer', (el) => addLayer(el)),
  ];
}

export const decisionTree: KindModule = {
  types: ['decisiontree'],
  panelKind: 'decisiontree',
  bind,
  panel,
};
