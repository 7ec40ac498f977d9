import { describe, expect, it } from 'vitest';
import { itemAt, itemMenuEntries, moveStep, movingUnit, swapItems, type MenuFacts } from './items';
import { catalogueEntry } from '../catalogue';

const structure = (kind: string) => {
  const e = document.createElement('div');
  e.className = 'inserted-structure';
  e.innerHTML = catalogueEntry(kind)!.html;
  return e;
};
const texts = (root: Element, selector: string) => [...root.querySelectorAll(selector)].map((e) => e.textContent);

describe('the item menu', () => {
  const facts = (over: Partial<MenuFacts>): MenuFacts => ({ kind: 'checklist-item', isMarked: false, markedKind: null, removalCount: 0, ...over });
  const labels = (over: Partial<MenuFacts>) => itemMenuEntries(facts(over)).map((e) => e.label);
  it.each([
    ['nothing marked', {}, ['Mark for swap', 'Move', 'Delete']],
    ['this one marked', { isMarked: true, markedKind: 'checklist-item' }, ['Unmark', 'Move', 'Delete']],
    ['another of its kind marked', { markedKind: 'checklist-item' }, ['Swap with marked', 'Clear mark', 'Move', 'Delete']],
    ['a checklist item marked, on a timeline phase', { kind: 'timeline-phase', markedKind: 'checklist-item' }, ['Mark for swap', 'Clear mark', 'Move', 'Delete']],
    ['mind-map kinds swap across', { kind: 'mindmap-central', markedKind: 'mindmap-branch' }, ['Swap with marked', 'Clear mark', 'Delete']],
    ['matrix cells selected for removal', { kind: 'matrix-cell', removalCount: 2 }, ['Mark for swap', 'Move', 'Delete', 'Remove Selected (2)', 'Shift+right-click to select multiple']],
    ['a linked fishbone cause', { kind: 'fishbone-cause', linked: true }, ['Mark for swap', 'Delete', 'Remove Connector', 'Remove Link', 'Shift+click to select multiple']],
    ['a cause without connector', { kind: 'fishbone-cause', noConnector: true }, ['Mark for swap', 'Delete', 'Show Connector', 'Shift+click to select multiple']],
  ])('%s', (_name, over, expected) => {
    expect(labels(over as Partial<MenuFacts>)).toEqual(expected);
  });
});

describe('items and their units', () => {
  it('finds the innermost item kind and its moving unit', () => {
    const tree = structure('decisiontree');
    const node = tree.querySelectorAll('.dt-branch .dt-node')[1];
    const item = itemAt(node, tree)!;
    expect(item.kind).toBe('decision-node');
    expect(movingUnit(item).classList.contains('dt-branch')).toBe(true);
    const hierarchy = structure('hierarchy');
    const child = itemAt(hierarchy.querySelectorAll('.hier-node')[1], hierarchy)!;
    expect(movingUnit(child).classList.contains('hier-node-container')).toBe(true);
  });

  it('moves a checklist item among its siblings and stops at the ends', () => {
    const list = structure('checklist');
    const first = list.querySelector<HTMLElement>('.check-item')!;
    expect(moveStep('checklist-item', first, 'up')).toBe(false);
    expect(moveStep('checklist-item', first, 'down')).toBe(true);
    expect(moveStep('checklist-item', first, 'right')).toBe(true);
    expect(texts(list, '.check-text')).toEqual(['Item 2', 'Item 3', 'Item 1', 'Item 4', 'Item 5']);
  });

  it('moves a Kanban card to the next column of its layer', () => {
    const board = structure('kanban');
    const card = board.querySelector<HTMLElement>('.kanban-card')!;
    expect(moveStep('kanban-card', card, 'right')).toBe(true);
    expect(texts(board.querySelectorAll('.kanban-cards')[1], '.kanban-card span')).toEqual(['Task 3', 'Task 1']);
    expect(moveStep('kanban-card', card, 'down')).toBe(false);
  });

  it('moves a matrix cell by one position or one row', () => {
    const matrix = structure('matrix2x2');
    const cells = () => [...matrix.querySelectorAll('.matrix-cell')].map((c) => c.textContent);
    const first = matrix.querySelector<HTMLElement>('.matrix-cell')!;
    const before = cells();
    expect(moveStep('matrix-cell', first, 'down')).toBe(true);
    expect(cells()).toEqual([before[1], before[2], before[0], before[3]]);
    expect(moveStep('matrix-cell', first, 'down')).toBe(false);
  });

  it('moves fishbone causes between the sides', () => {
    const fish = structure('fishbone');
    const bottom = fish.querySelectorAll<HTMLElement>('.bone-wrapper')[2];
    expect(moveStep('fishbone-cause', bottom, 'up')).toBe(true);
    expect(bottom.dataset.position).toBe('top');
    expect(fish.querySelector('.bone-wrapper')).toBe(bottom);
    expect(moveStep('fishbone-cause', bottom, 'up')).toBe(false);
  });
});

describe('swapping', () => {
  it('exchanges checklist texts and their boxes', () => {
    const list = structure('checklist');
    const [a, b] = list.querySelectorAll<HTMLElement>('.check-item');
    b.querySelector('.checkbox')!.textContent = '☑';
    swapItems({ kind: 'checklist-item', element: a }, { kind: 'checklist-item', element: b });
    expect(texts(list, '.check-text').slice(0, 2)).toEqual(['Item 2', 'Item 1']);
    expect(texts(list, '.checkbox').slice(0, 2)).toEqual(['☑', '☐']);
  });
  it('exchanges flow nodes with their kind classes', () => {
    const chart = structure('flowchart');
    const [start, , , end] = chart.querySelectorAll<HTMLElement>('.flow-step');
    swapItems({ kind: 'flowchart-node', element: start }, { kind: 'flowchart-node', element: end });
    const node = start.querySelector('.flow-node')!;
    expect([node.textContent, node.classList.contains('end'), node.classList.contains('start')]).toEqual(['End', true, false]);
  });
  it('exchanges Gantt labels with their bars', () => {
    const gantt = structure('gantt');
    const [a, b] = gantt.querySelectorAll<HTMLElement>('.gantt-row');
    swapItems({ kind: 'gantt-task', element: a }, { kind: 'gantt-task', element: b });
    expect(a.querySelector<HTMLElement>('.gantt-bar')!.style.width).toBe('40%');
    expect(a.querySelector('.gantt-label')!.textContent).toBe('Task 2');
  });
});
