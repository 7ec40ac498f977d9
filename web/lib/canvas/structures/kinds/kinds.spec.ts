// The kinds' item rules on the catalogue's own markup.
import { describe, expect, it, vi } from 'vitest';
import { catalogueEntry } from '../../catalogue';
import { INSERTED, loadDocument } from '../../document';
import { normalizeConnectorStructure } from '../../connectors';
import type { CanvasContext } from '../../kindHooks';
import { addChecklistItem, checklist, toggleCheckbox } from './checklist';
import { addConnectorLayer, addDot, connector } from './connector';
import { addLayer as addDecisionLayer, addOutcome, addQuestion } from './decisionTree';
import { addCause, addSubCause, drawLinks, ensureInlineAdds, fishbone } from './fishbone';
import { addStep, rebuildArrows, removeStep, rotateStep } from './flowchart';
import { addTask } from './gantt';
import { addChild, removeNode, setExpanded, targetList, treeDepth } from './hierarchy';
import { addColumn, addLayer as addKanbanLayer, removeColumn, wrapLooseColumns } from './kanban';
import { addCell, layoutMatrix, matrix, removeSelectedCells } from './matrix';
import { addBranch, convertLegacyPositions, layoutMindMap, mindmap } from './mindmap';
import { hasBackground, setBackground } from './shapes';
import { addFrame, addLayer as addStoryLayer, setFrameImage } from './storyboard';
import { addPhase, toggleOrientation } from './timeline';

function inserted(kind: string, color = '#6d66d3'): HTMLElement {
  document.body.innerHTML = '';
  const element = document.createElement('div');
  element.className = INSERTED;
  element.dataset.structureType = kind;
  element.dataset.structureColor = color;
  const entry = catalogueEntry(kind)!;
  element.style.width = `${entry.width}px`;
  element.style.height = `${entry.height}px`;
  element.innerHTML = entry.html;
  document.body.appendChild(element);
  return element;
}

function fakeCanvas(): CanvasContext & { takeSnapshot: ReturnType<typeof vi.fn>; markChanged: ReturnType<typeof vi.fn> } {
  return {
    surface: document.body,
    viewport: document.body,
    view: () => ({ zoom: 1, scrollLeft: 0, scrollTop: 0 }),
    clientToDocument: (p: { x: number; y: number }) => p,
    takeSnapshot: vi.fn(),
    markChanged: vi.fn(),
    strokes: () => [],
    zones: () => [],
    connectedRegions: () => [],
    layoutChanged: vi.fn(),
    setStrokes: vi.fn(),
    setZones: vi.fn(),
    setConnectedRegions: vi.fn(),
    editInline: vi.fn(),
  } as never;
}

const texts = (root: Element, selector: string) => [...root.querySelectorAll(selector)].map((e) => e.textContent);

describe('lists and boards', () => {
  it('checklist: a box toggles, "Add Item" appends, the remove button deletes in one undo step', () => {
    const element = inserted('checklist', '#ef4444');
    const canvas = fakeCanvas();
    checklist.bind!(element, canvas);
    checklist.bind!(element, canvas);
    const box = element.querySelector<HTMLElement>('.checkbox')!;
    box.click();
    expect([box.textContent, box.parentElement!.classList.contains('checked')]).toEqual(['☑', true]);
    expect(canvas.takeSnapshot).toHaveBeenCalledTimes(1);
    toggleCheckbox(box);
    expect(box.textContent).toBe('☐');
    const text = addChecklistItem(element)!;
    const item = text.parentElement!;
    expect(item.outerHTML).toBe(
      '<div class="check-item"><span class="checkbox" style="color: rgb(239, 68, 68);">☐</span><span class="check-text">New item</span><button class="check-remove" title="Remove item">×</button></div>',
    );
    item.querySelector<HTMLElement>('.check-remove')!.click();
    expect(element.querySelectorAll('.check-item')).toHaveLength(5);
    expect(canvas.takeSnapshot).toHaveBeenCalledTimes(2);
  });

  it('timeline: a fifth phase keeps 500 pixels, a sixth makes 580; the orientation toggles', () => {
    const element = inserted('timeline');
    addPhase(element);
    expect(element.style.width).toBe('500px');
    const label = addPhase(element)!;
    expect([label.textContent, element.style.width]).toEqual(['Phase 6', '580px']);
    toggleOrientation(element);
    expect(element.querySelector<HTMLElement>('.structure-timeline')!.dataset.orientation).toBe('vertical');
    toggleOrientation(element);
    expect(element.querySelector<HTMLElement>('.structure-timeline')!.dataset.orientation).toBe('horizontal');
  });

  it('storyboard: layers wrap the loose frames, frames number across layers, the height follows', () => {
    const element = inserted('storyboard');
    addStoryLayer(element, 1);
    const root = element.querySelector<HTMLElement>('.structure-storyboard')!;
    expect(root.querySelectorAll(':scope > .storyboard-layer')).toHaveLength(2);
    expect(element.style.height).toBe('280px');
    addFrame(element, 1);
    addFrame(element, 9);
    expect(texts(root, '.frame-num')).toEqual(['1', '2', '3', '4', '5', '6', '7']);
    expect(root.querySelectorAll('.storyboard-layer')[0].querySelectorAll('.story-frame')).toHaveLength(5);
    const frame = root.querySelector<HTMLElement>('.story-frame')!;
    setFrameImage(frame, 'javascript:alert(1)');
    expect(frame.dataset.hasImage).toBeUndefined();
    setFrameImage(frame, 'data:image/png;base64,iVBORw0KGgo=');
    expect(frame.dataset.hasImage).toBe('true');
  });

  it('Kanban: loose columns are wrapped, layers and columns added, an emptied layer goes', () => {
    const element = inserted('kanban');
    const root = element.querySelector<HTMLElement>('.structure-kanban')!;
    root.append(...root.querySelector('.kanban-layer')!.children);
    root.querySelector('.kanban-layer')!.remove();
    wrapLooseColumns(root);
    expect(root.querySelectorAll(':scope > .kanban-layer > .kanban-col')).toHaveLength(3);
    expect(addKanbanLayer(element, 1)).toBe(2);
    const header = addColumn(element, 2)!;
    expect(header.textContent).toBe('New Column');
    const second = root.querySelectorAll('.kanban-layer')[1];
    expect(texts(second, '.kanban-card > span')).toEqual(['Task', 'Task']);
    second.querySelectorAll<HTMLElement>('.kanban-col').forEach(removeColumn);
    expect(root.querySelectorAll('.kanban-layer')).toHaveLength(1);
  });

  it('Gantt: a new task has its bar at 60 % in the accent colour', () => {
    const element = inserted('gantt', '#3b82f6');
    const label = addTask(element)!;
    const row = label.parentElement!;
    expect(label.textContent).toBe('Task 5');
    const bar = row.querySelector<HTMLElement>('.gantt-bar')!;
    expect([bar.style.width, bar.style.marginLeft, row.querySelectorAll('.gantt-handle').length]).toEqual(['60%', '0%', 2]);
    expect(row.querySelector<HTMLElement>('.gantt-bar-container')!.style.background).toBe('rgba(59, 130, 246, 0.1)');
  });
});

describe('charts', () => {
  const order = (root: Element) => [...root.children].map((c) => (c.classList.contains('flow-arrow') ? '↓' : c.querySelector('.flow-node')!.textContent));

  it('flow chart: steps go before the end, arrows are rebuilt after a move, a removal takes its arrow', () => {
    const element = inserted('flowchart');
    const root = element.querySelector<HTMLElement>('.structure-flowchart')!;
    addStep(element, false);
    addStep(element, true);
    expect(order(root)).toEqual(['Start', '↓', 'Process', '↓', 'Decision?', '↓', 'New Step', '↓', 'Decision?', '↓', 'End']);
    const decision = root.querySelectorAll<HTMLElement>('.flow-node.decision')[1];
    expect([decision.style.width, decision.style.fontSize]).toEqual(['140px', '14px']);
    expect(decision.parentElement!.querySelectorAll('.flow-branch')).toHaveLength(2);
    // A step moved next to another leaves two arrows and none elsewhere: rebuilding fixes it.
    const steps = root.querySelectorAll('.flow-step');
    steps[0].before(steps[2]);
    rebuildArrows(root, '#6d66d3');
    expect(order(root)).toEqual(['Decision?', '↓', 'Start', '↓', 'Process', '↓', 'New Step', '↓', 'Decision?', '↓', 'End']);
    removeStep(root.querySelector<HTMLElement>('.flow-step')!);
    expect(order(root)[0]).toBe('Start');
    const step = root.querySelector<HTMLElement>('.flow-step')!;
    rotateStep(step);
    expect([step.dataset.rotation, step.querySelector<HTMLElement>('.flow-node')!.style.transform]).toEqual(['45', 'rotate(45deg)']);
  });

  it('matrix: five cells make three columns, cell 4 at row 3 column 3; removal keeps one cell', () => {
    const element = inserted('matrix2x2');
    const cell = addCell(element)!;
    expect(cell.textContent).toBe('Cell 5');
    const root = element.querySelector<HTMLElement>('.structure-matrix')!;
    expect([root.dataset.cols, root.style.gridTemplateColumns, element.style.width, element.style.height]).toEqual(['3', 'repeat(3, 1fr)', '390px', '300px']);
    expect([cell.style.gridRow, cell.style.gridColumn]).toEqual(['3', '3']);
    root.querySelectorAll('.matrix-cell').forEach((c) => c.classList.add('selected-for-removal'));
    expect(removeSelectedCells(element)).toBe(true);
    expect(texts(root, '.matrix-cell').map((t) => t!.replace(/\s+/g, ' '))).toEqual(['High PriorityLow Effort']);
    expect(root.dataset.cols).toBe('2');
    expect(removeSelectedCells(element)).toBe(false);
    layoutMatrix(element);
  });

  it('matrix: Shift with the secondary button toggles a cell and reaches nothing else', () => {
    const element = inserted('matrix2x2');
    matrix.bind!(element, fakeCanvas());
    const outside = vi.fn();
    document.body.addEventListener('contextmenu', outside);
    const cell = element.querySelector<HTMLElement>('.matrix-cell:nth-child(2)')!;
    const menu = (shiftKey: boolean) => cell.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, shiftKey }));
    expect(menu(true)).toBe(false);
    expect(cell.classList.contains('selected-for-removal')).toBe(true);
    menu(true);
    expect(cell.classList.contains('selected-for-removal')).toBe(false);
    menu(false);
    expect(outside).toHaveBeenCalledTimes(1);
  });
});

describe('maps, trees and diagrams', () => {
  it('mind map: the older angle and radius become offsets once, and the map is laid out', () => {
    const element = inserted('mindmap');
    const root = element.querySelector<HTMLElement>('.structure-mindmap')!;
    expect(convertLegacyPositions(root)).toBe(true);
    const first = root.querySelector<HTMLElement>('.mind-branch-wrapper')!;
    expect([first.style.getPropertyValue('--angle'), first.style.getPropertyValue('--offset-y')]).toEqual(['', '-100px']);
    expect(convertLegacyPositions(root)).toBe(false);
    layoutMindMap(element);
    expect([element.style.width, element.style.height]).toEqual(['492px', '350px']);
    expect(first.style.getPropertyValue('--offset-y')).toBe('-111px');
    first.dataset.manualPosition = 'true';
    first.style.setProperty('--offset-x', '7px');
    addBranch(element);
    expect(first.style.getPropertyValue('--offset-x')).toBe('7px');
    expect(root.dataset.branchCount).toBe('5');
  });

  it('mind map: broken stored positions give no NaN and the conversion is saved', () => {
    const element = inserted('mindmap');
    element.querySelectorAll<HTMLElement>('.mind-branch-wrapper').forEach((w) => w.setAttribute('style', '--angle: nonsense; --radius: 12px;'));
    const canvas = fakeCanvas();
    mindmap.bind!(element, canvas);
    expect(element.innerHTML).not.toMatch(/NaN|--angle/);
    expect(canvas.markChanged).toHaveBeenCalled();
  });

  it('mind map: an opening canvas lays the map out only after its first painted view', () => {
    const element = inserted('mindmap');
    element.style.width = '10px';
    const queued: (() => void)[] = [];
    const canvas = { ...fakeCanvas(), afterFirstPaint: (work: () => void) => queued.push(work) };
    mindmap.bind!(element, canvas);
    expect([element.style.width, queued.length]).toEqual(['10px', 1]);
    queued[0]();
    expect(element.style.width).toBe('492px');
  });

  it('hierarchy: layers by depth, the only root stays, a child expands its node', () => {
    const element = inserted('hierarchy');
    const tree = element.querySelector<HTMLElement>('.hier-tree')!;
    expect(treeDepth(tree)).toBe(1);
    const child = tree.querySelector<HTMLElement>('.hier-node-container')!;
    setExpanded(child, false);
    expect(child.querySelector('.hier-toggle')!.textContent).toBe('\u25B6');
    addChild(child, '#6d66d3');
    expect([child.dataset.expanded, treeDepth(tree)]).toEqual(['true', 2]);
    expect(targetList(tree, 2)).toBe(child.querySelector('.hier-children'));
    expect(removeNode(tree.querySelector<HTMLElement>('.hier-root-wrapper')!)).toBe(false);
    expect(tree.querySelectorAll('.hier-root-wrapper')).toHaveLength(1);
  });

  it('decision tree: outcomes and questions go to the target, layers number from 2', () => {
    const element = inserted('decisiontree');
    expect(addOutcome(element, 0)!.textContent).toBe('Outcome 3');
    const question = addQuestion(element, 0)!;
    expect(question.closest('.dt-branch')!.querySelector('.dt-label')!.textContent).toBe('If 4');
    expect(texts(question.parentElement!, '.dt-node.sub')).toEqual(['Result A', 'Result B']);
    expect(addDecisionLayer(element)!.textContent).toBe('Layer 2 Question?');
    expect(addOutcome(element, 1)!.closest('.dt-layer')!.getAttribute('data-layer-index')).toBe('1');
  });

  it('fishbone: three causes alternate sides, sub-causes nest and grow the height, links are drawn', () => {
    const element = inserted('fishbone');
    const root = element.querySelector<HTMLElement>('.structure-fishbone')!;
    root.querySelectorAll('.bone-wrapper').forEach((b) => b.remove());
    ensureInlineAdds(root);
    expect(root.querySelectorAll('.fishbone-head-add.bone-inline-add')).toHaveLength(1);
    for (let i = 0; i < 3; i++) addCause(element);
    const causes = [...root.querySelectorAll<HTMLElement>('.bone-wrapper')];
    expect(causes.map((c) => c.dataset.position)).toEqual(['top', 'bottom', 'top']);
    // The single bottom cause sits in the middle of the usable width (400 - 80 - 50 = 270).
    expect(causes[1].style.getPropertyValue('--bone-left')).toBe('155px');
    expect(root.dataset.causeCount).toBe('3');
    const sub = addSubCause(element, causes[0])!;
    addSubCause(element, sub.parentElement!);
    expect(element.style.height).toBe('300px');
    expect(sub.parentElement!.querySelector('.bone-child-add')).not.toBeNull();
    causes[0].classList.add('linked');
    causes[2].classList.add('linked');
    drawLinks(root);
    expect(root.querySelectorAll('.fishbone-links .fishbone-link-line')).toHaveLength(1);
    fishbone.relayout!(element, fakeCanvas());
    expect(causes.map((c) => c.dataset.index)).toEqual(['0', '0', '1']);
  });
});

describe('shapes and connectors', () => {
  it.each(['shape-rectangle', 'shape-diamond', 'shape-star'])('%s: "Background" turns the fill off and on', (kind) => {
    const element = inserted(kind);
    const shape = element.querySelector<HTMLElement>('.structure-shape')!;
    setBackground(shape, false, '#6d66d3');
    expect(hasBackground(shape)).toBe(false);
    setBackground(shape, true, '#6d66d3');
    expect(hasBackground(shape)).toBe(true);
  });

  it('connectors: a layer copies the last one into the stack, a dot goes to the last dotted layer', () => {
    const element = inserted('connector-dotted');
    normalizeConnectorStructure(element);
    expect(addConnectorLayer(element)).toBe(true);
    expect(element.querySelectorAll('.connector-stack > .connector-layer')).toHaveLength(2);
    expect(addDot(element)).toBe(true);
    const groups = element.querySelectorAll('.dotted-segments');
    expect([groups[0].children.length, groups[1].children.length]).toEqual([6, 7]);
  });

  // The settings panel redraws on every change of the element's markup: building it and normalising an
  // already normal connector must change nothing, or the two feed each other without end.
  it.each(['connector-line', 'connector-arrow', 'connector-dotted', 'connector-double'])(
    '%s: after "Add Layer" the panel and normalising leave the markup alone',
    (kind) => {
      const element = inserted(kind);
      normalizeConnectorStructure(element);
      const canvas = fakeCanvas();
      const addLayer = connector.panel!(element, canvas, {} as never).find((c) => c.kind === 'button' && c.label === 'Add Layer');
      (addLayer as { run: () => void }).run();
      expect(element.querySelectorAll('.connector-stack > .connector-layer')).toHaveLength(2);
      const observer = new MutationObserver(() => {});
      observer.observe(element, { subtree: true, childList: true, attributes: true, characterData: true });
      connector.panel!(element, canvas, {} as never);
      normalizeConnectorStructure(element);
      expect(observer.takeRecords()).toEqual([]);
      observer.disconnect();
    },
  );

  it('an older "connector-layers" canvas loads as a stack', () => {
    const surface = document.createElement('div');
    loadDocument(surface, {
      text:
        '<div class="initial-content"></div><div class="inserted-structure" data-structure-type="connector-line">' +
        '<div class="connector-layers" style="transform: rotate(10deg)"><div class="structure-connector connector-line"><div class="connector-segment"></div></div></div></div>',
      remoteImagesTrusted: true,
      hasConnectedRegions: true,
    });
    const element = surface.querySelector<HTMLElement>('.inserted-structure')!;
    normalizeConnectorStructure(element);
    expect(element.querySelector('.connector-layers')).toBeNull();
    expect(element.querySelector<HTMLElement>('.connector-stack')!.style.transform).toBe('rotate(10deg)');
  });
});
