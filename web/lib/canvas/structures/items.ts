// The items of structures: which element carries each item kind, the unit that moves, the siblings it
// moves among, how two items exchange their contents, and the entries of an item's menu.

export type ItemKind =
  | 'checklist-item'
  | 'flowchart-node'
  | 'gantt-task'
  | 'timeline-phase'
  | 'story-frame'
  | 'kanban-col'
  | 'kanban-card'
  | 'decision-node'
  | 'hier-node'
  | 'matrix-cell'
  | 'fishbone-cause'
  | 'fishbone-subcause'
  | 'mindmap-branch'
  | 'mindmap-central';

interface ItemRow {
  kind: ItemKind;
  /** The element a right click lands on. */
  target: string;
  /** The class of the moving unit (the item itself when null); absent for kinds that do not move. */
  unit?: string | null;
  /** Siblings among which the unit moves, for kinds that move among plain siblings. */
  siblings?: string;
}

// Order matters: the innermost carrier is found first.
const ITEM_ROWS: ItemRow[] = [
  { kind: 'checklist-item', target: '.check-item', unit: null, siblings: 'check-item' },
  { kind: 'flowchart-node', target: '.flow-step', unit: null, siblings: 'flow-step' },
  { kind: 'gantt-task', target: '.gantt-row', unit: null, siblings: 'gantt-row' },
  { kind: 'timeline-phase', target: '.timeline-item', unit: null, siblings: 'timeline-item' },
  { kind: 'story-frame', target: '.story-frame', unit: null, siblings: 'story-frame' },
  { kind: 'kanban-card', target: '.kanban-card', unit: null },
  { kind: 'kanban-col', target: '.kanban-col', unit: null, siblings: 'kanban-col' },
  { kind: 'decision-node', target: '.dt-node', unit: 'dt-branch', siblings: 'dt-branch' },
  { kind: 'hier-node', target: '.hier-node', unit: 'hier-node-container', siblings: 'hier-node-container' },
  { kind: 'matrix-cell', target: '.matrix-cell', unit: null },
  { kind: 'fishbone-subcause', target: '.bone-child-wrapper' },
  { kind: 'fishbone-cause', target: '.bone-wrapper, .fishbone-cause', unit: 'bone-wrapper' },
  { kind: 'mindmap-branch', target: '.mind-branch-wrapper' },
  { kind: 'mindmap-central', target: '.mind-center-wrapper, .mind-central-wrapper' },
];

const row = (kind: ItemKind) => ITEM_ROWS.find((r) => r.kind === kind)!;

export interface Item {
  kind: ItemKind;
  element: HTMLElement;
}

/** The item under an event target inside an inserted element, or null. */
export function itemAt(target: Element, within: HTMLElement): Item | null {
  for (const { kind, target: selector } of ITEM_ROWS) {
    const element = target.closest<HTMLElement>(selector);
    if (element && within.contains(element) && element !== within) return { kind, element };
  }
  return null;
}

export const MOVABLE_KINDS: ItemKind[] = [
  'checklist-item',
  'gantt-task',
  'flowchart-node',
  'timeline-phase',
  'story-frame',
  'kanban-col',
  'decision-node',
  'hier-node',
  'matrix-cell',
  'kanban-card',
];

const DELETABLE_KINDS: ItemKind[] = [...MOVABLE_KINDS, 'fishbone-cause', 'fishbone-subcause', 'mindmap-branch', 'mindmap-central'];

const isMindMap = (kind: ItemKind) => kind === 'mindmap-branch' || kind === 'mindmap-central';

/** Whether two items may exchange their contents. */
export const swappable = (a: ItemKind, b: ItemKind) => a === b || (isMindMap(a) && isMindMap(b));

export type MenuEntry =
  | { action: 'unmark' | 'swap' | 'mark' | 'clear-mark' | 'move' | 'delete' | 'remove-selected'; label: string }
  | { action: 'remove-connector' | 'show-connector' | 'remove-link'; label: string }
  | { action: 'hint'; label: string };

export interface MenuFacts {
  kind: ItemKind;
  /** This item is the marked one. */
  isMarked: boolean;
  /** The kind of the marked item, when one is marked. */
  markedKind: ItemKind | null;
  /** Matrix cells selected for removal. */
  removalCount: number;
  /** Fishbone causes: whether the connector is hidden and whether the cause is linked. */
  noConnector?: boolean;
  linked?: boolean;
}

/** The entries of an item's menu, in order. */
export function itemMenuEntries(facts: MenuFacts): MenuEntry[] {
  const entries: MenuEntry[] = [];
  if (facts.isMarked) entries.push({ action: 'unmark', label: 'Unmark' });
  else if (facts.markedKind && swappable(facts.markedKind, facts.kind)) entries.push({ action: 'swap', label: 'Swap with marked' });
  else entries.push({ action: 'mark', label: 'Mark for swap' });
  if (facts.markedKind && !facts.isMarked) entries.push({ action: 'clear-mark', label: 'Clear mark' });
  if (MOVABLE_KINDS.includes(facts.kind)) entries.push({ action: 'move', label: 'Move' });
  if (DELETABLE_KINDS.includes(facts.kind)) entries.push({ action: 'delete', label: 'Delete' });
  if (facts.kind === 'matrix-cell' && facts.removalCount > 0) {
    entries.push({ action: 'remove-selected', label: `Remove Selected (${facts.removalCount})` });
    entries.push({ action: 'hint', label: 'Shift+right-click to select multiple' });
  }
  if (facts.kind === 'fishbone-cause') {
    entries.push(facts.noConnector ? { action: 'show-connector', label: 'Show Connector' } : { action: 'remove-connector', label: 'Remove Connector' });
    if (facts.linked) entries.push({ action: 'remove-link', label: 'Remove Link' });
    entries.push({ action: 'hint', label: 'Shift+click to select multiple' });
  }
  return entries;
}

/** The unit that moves for an item (a hierarchy node its container, a decision node its branch). */
export function movingUnit(item: Item): HTMLElement {
  const unit = row(item.kind).unit;
  if (!unit) return item.element;
  return item.element.classList.contains(unit) ? item.element : item.element.closest<HTMLElement>(`.${unit}`) ?? item.element;
}

export type Direction = 'left' | 'right' | 'up' | 'down';

const sibling = (element: Element, cls: string, forward: boolean) => {
  let next = forward ? element.nextElementSibling : element.previousElementSibling;
  while (next && !next.classList.contains(cls)) next = forward ? next.nextElementSibling : next.previousElementSibling;
  return next;
};

/** Left or up before the previous sibling of the class, right or down after the next; false at the ends. */
export function moveAmongSiblings(unit: HTMLElement, cls: string, direction: Direction): boolean {
  const forward = direction === 'right' || direction === 'down';
  const other = sibling(unit, cls, forward);
  if (!other) return false;
  if (forward) other.after(unit);
  else other.before(unit);
  return true;
}

function moveKanbanCard(card: HTMLElement, direction: Direction): boolean {
  if (direction === 'up' || direction === 'down') return moveAmongSiblings(card, 'kanban-card', direction);
  const column = card.closest('.kanban-col');
  const target = column && sibling(column, 'kanban-col', direction === 'right');
  const list = target?.querySelector('.kanban-cards');
  if (!list) return false;
  list.appendChild(card);
  return true;
}

function moveMatrixCell(cell: HTMLElement, direction: Direction): boolean {
  const matrix = cell.parentElement;
  if (!matrix) return false;
  const cells = [...matrix.children].filter((child) => child.classList.contains('matrix-cell'));
  const at = cells.indexOf(cell);
  const columns = Math.max(2, Number(matrix.getAttribute('data-cols')) || 2);
  const step = direction === 'left' ? -1 : direction === 'right' ? 1 : direction === 'up' ? -columns : columns;
  const to = at + step;
  if (at < 0 || to < 0 || to >= cells.length) return false;
  const other = cells[to];
  if (step > 0) other.after(cell);
  else other.before(cell);
  return true;
}

function moveFishboneCause(bone: HTMLElement, direction: Direction): boolean {
  const list = bone.parentElement;
  if (!list) return false;
  const side = bone.dataset.position === 'bottom' ? 'bottom' : 'top';
  const causes = [...list.children].filter((c): c is HTMLElement => c.classList.contains('bone-wrapper'));
  const sameSide = causes.filter((c) => (c.dataset.position === 'bottom' ? 'bottom' : 'top') === side);
  const at = sameSide.indexOf(bone);
  if (direction === 'left' || direction === 'right') {
    const other = sameSide[at + (direction === 'right' ? 1 : -1)];
    if (!other) return false;
    if (direction === 'right') other.after(bone);
    else other.before(bone);
    return true;
  }
  if (direction === 'up' && side === 'bottom') {
    bone.dataset.position = 'top';
    const firstTop = causes.find((c) => c !== bone && c.dataset.position !== 'bottom');
    if (firstTop) firstTop.before(bone);
    else list.prepend(bone);
    return true;
  }
  if (direction === 'down' && side === 'top') {
    bone.dataset.position = 'bottom';
    list.appendChild(bone);
    return true;
  }
  return false;
}

/** One step of a moving unit by its kind's rule; false when it cannot move that way. */
export function moveStep(kind: ItemKind, unit: HTMLElement, direction: Direction): boolean {
  if (kind === 'kanban-card') return moveKanbanCard(unit, direction);
  if (kind === 'matrix-cell') return moveMatrixCell(unit, direction);
  if (kind === 'fishbone-cause') return moveFishboneCause(unit, direction);
  const cls = row(kind).siblings;
  return cls ? moveAmongSiblings(unit, cls, direction) : false;
}

const swapHtml = (a: Element | null, b: Element | null) => {
  if (!a || !b) return;
  const html = a.innerHTML;
  a.innerHTML = b.innerHTML;
  b.innerHTML = html;
};

const swapText = (a: Element | null, b: Element | null) => {
  if (!a || !b) return;
  const text = a.textContent;
  a.textContent = b.textContent;
  b.textContent = text;
};

function swapClasses(a: Element, b: Element, names: string[]): void {
  const of = (e: Element) => names.filter((name) => e.classList.contains(name));
  const fromA = of(a);
  const fromB = of(b);
  a.classList.remove(...names);
  b.classList.remove(...names);
  a.classList.add(...fromB);
  b.classList.add(...fromA);
}

function swapStyles(a: HTMLElement, b: HTMLElement, properties: ('background' | 'borderColor' | 'color' | 'width' | 'marginLeft')[]): void {
  for (const property of properties) {
    const value = a.style[property];
    a.style[property] = b.style[property];
    b.style[property] = value;
  }
}

const part = (item: HTMLElement, selector: string) => (item.matches(selector) ? item : item.querySelector<HTMLElement>(selector));
const MIND_TEXT = '.mind-branch, .mind-central-idea, .mind-center';

/** Exchanges the contents of two items of swappable kinds. */
export function swapItems(a: Item, b: Item): void {
  if (isMindMap(a.kind)) {
    swapText(part(a.element, MIND_TEXT), part(b.element, MIND_TEXT));
    return;
  }
  switch (a.kind) {
    case 'checklist-item':
      swapHtml(part(a.element, '.check-text'), part(b.element, '.check-text'));
      swapText(part(a.element, '.checkbox'), part(b.element, '.checkbox'));
      return;
    case 'flowchart-node': {
      const x = part(a.element, '.flow-node');
      const y = part(b.element, '.flow-node');
      swapHtml(x, y);
      if (x && y) swapClasses(x, y, ['start', 'process', 'decision', 'end']);
      return;
    }
    case 'gantt-task': {
      swapHtml(part(a.element, '.gantt-label'), part(b.element, '.gantt-label'));
      const x = part(a.element, '.gantt-bar');
      const y = part(b.element, '.gantt-bar');
      if (x && y) swapStyles(x, y, ['width', 'marginLeft']);
      return;
    }
    case 'fishbone-cause': {
      const text = '.bone-text, .bone, [contenteditable="true"]';
      swapHtml(part(a.element, text), part(b.element, text));
      return;
    }
    case 'decision-node':
      swapHtml(a.element, b.element);
      swapStyles(a.element, b.element, ['background', 'borderColor', 'color']);
      swapClasses(a.element, b.element, ['root', 'question', 'layer-question', 'sub']);
      return;
    case 'hier-node':
      swapHtml(a.element, b.element);
      swapStyles(a.element, b.element, ['background', 'borderColor', 'color']);
      swapClasses(a.element, b.element, ['root', 'layer-node']);
      return;
    default:
      swapHtml(a.element, b.element);
  }
}
