// Structure nodes as Workmate edits them: found by "class:index", added and removed through the kinds'
// own operations, the ones the user's buttons and item menu run.
import { structureKindHooks, type CanvasContext } from '../kindHooks';
import { itemAt, movingUnit } from '../structures/items';
import { panelKindOf } from '../structures/panelKind';
import { addChecklistItem } from '../structures/kinds/checklist';
import { addOutcome } from '../structures/kinds/decisionTree';
import { addCause } from '../structures/kinds/fishbone';
import { addStep } from '../structures/kinds/flowchart';
import { addTask } from '../structures/kinds/gantt';
import { addChild } from '../structures/kinds/hierarchy';
import { newCard } from '../structures/kinds/kanban';
import { addBranch } from '../structures/kinds/mindmap';
import { addFrame } from '../structures/kinds/storyboard';
import { addPhase } from '../structures/kinds/timeline';
import { accentColor } from '../structures/colors';

/** The node a "class:index" selector names, split at its last ":". */
export function findNode(structure: HTMLElement, selector: string, structureId: string): HTMLElement {
  const at = selector.lastIndexOf(':');
  const cls = selector.slice(0, at);
  const index = Number(selector.slice(at + 1));
  // The snapshot names kanban cards' text "kanban-card-span".
  const query = cls === 'kanban-card-span' ? '.kanban-card span' : /^-?[A-Za-z_][\w-]*$/.test(cls) ? `.${cls}` : null;
  const nodes = query ? [...structure.querySelectorAll<HTMLElement>(query)] : [];
  if (!nodes.length) throw new Error(`No nodes matching '.${cls}' in structure '${structureId}'`);
  if (!Number.isInteger(index) || index < 0 || index >= nodes.length) {
    throw new Error(`Node index ${index} out of range (0-${nodes.length - 1}) for '.${cls}'`);
  }
  return nodes[index];
}

const has = (structure: HTMLElement, cls: string) => structure.querySelector(`.${cls}`) !== null;

/** Adds a node with the kind's own add operation; the given text replaces the kind's default text. */
export function addStructureNode(structure: HTMLElement, text: string | undefined, nodeType: string | undefined, canvas: CanvasContext): void {
  const put = (part: HTMLElement | null, fallback: string, failure?: string) => {
    if (!part) throw new Error(failure ?? 'Unknown structure type for addStructureNode');
    part.textContent = text || fallback;
    structureKindHooks(panelKindOf(structure)).afterEdit?.(part, structure, canvas);
  };
  if (has(structure, 'structure-flowchart')) {
    const decision = nodeType === 'decision';
    return put(addStep(structure, decision), decision ? 'Decision?' : 'New Step');
  }
  if (has(structure, 'structure-mindmap')) {
    const count = structure.querySelectorAll('.mind-branch-wrapper').length + 1;
    return put(addBranch(structure), `Branch ${count}`, 'Mindmap branches container not found');
  }
  if (has(structure, 'structure-checklist')) return put(addChecklistItem(structure), 'New item');
  if (has(structure, 'structure-timeline')) {
    const count = structure.querySelectorAll('.timeline-item').length + 1;
    return put(addPhase(structure), `Phase ${count}`, 'Timeline bar not found');
  }
  if (has(structure, 'structure-kanban')) {
    const columns = structure.querySelectorAll<HTMLElement>('.kanban-col');
    const column = columns[columns.length - 1];
    if (!column) throw new Error('No kanban columns found');
    const card = newCard(structure.ownerDocument, text || 'New card');
    (column.querySelector('.kanban-cards') ?? column).appendChild(card);
    structureKindHooks(panelKindOf(structure)).relayout?.(structure, canvas);
    return;
  }
  if (has(structure, 'structure-storyboard')) return put(addFrame(structure, Number.MAX_SAFE_INTEGER), 'Scene');
  if (has(structure, 'structure-gantt')) return put(addTask(structure), 'New Task', 'Gantt rows container not found');
  if (has(structure, 'structure-hierarchy')) {
    const root = structure.querySelector<HTMLElement>('.hier-root-wrapper, .hier-node-container');
    if (!root) throw new Error('Hierarchy root not found');
    const child = addChild(root, accentColor(structure));
    if (!child) throw new Error('Hierarchy children container not found');
    structureKindHooks(panelKindOf(structure)).relayout?.(structure, canvas);
    return;
  }
  if (has(structure, 'structure-decision-tree')) return put(addOutcome(structure, Number.MAX_SAFE_INTEGER), 'New Node');
  if (has(structure, 'structure-fishbone')) return put(addCause(structure), 'New Cause', 'Fishbone causes container not found');
  throw new Error('Unknown structure type for addStructureNode');
}

/** Removes the node's item as the item menu's Delete does; a node that is no item goes alone. */
export function removeStructureNode(structure: HTMLElement, node: HTMLElement, canvas: CanvasContext): void {
  const hooks = structureKindHooks(panelKindOf(structure));
  const item = itemAt(node, structure);
  if (!item) {
    node.remove();
  } else {
    const unit = movingUnit(item);
    if (!hooks.deleteItem?.(item.element, structure, canvas)) unit.remove();
  }
  hooks.relayout?.(structure, canvas);
}

/** Sets a node's text as a committed inline edit does, then lets the kind fit its layout. */
export function editStructureNode(structure: HTMLElement, node: HTMLElement, newText: string | undefined, fontSize: number | undefined, canvas: CanvasContext): void {
  if (newText !== undefined) node.textContent = newText;
  if (fontSize !== undefined) node.style.fontSize = `${fontSize}px`;
  structureKindHooks(panelKindOf(structure)).afterEdit?.(node, structure, canvas);
}
