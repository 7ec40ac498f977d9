// The structure catalogue: the initial markup and size of every structure, shape and connector kind.

export interface CatalogueEntry {
  html: string;
  width: number;
  height: number;
}

const PENCIL =
  '<svg viewBox="0 0 24 24" width="12" height="12" aria-hidden="true"><path d="M4 20h4L19 9l-4-4L4 16v4z" fill="none" stroke="currentColor" stroke-width="2"></path></svg>';
const PICTURE =
  '<svg viewBox="0 0 24 24" width="12" height="12" aria-hidden="true"><path d="M4 5h16v14H4zM4 16l5-5 4 4 3-3 4 4" fill="none" stroke="currentColor" stroke-width="2"></path></svg>';

const button = (cls: string, title: string, text = '') => `<button class="${cls}" title="${title}">${text}</button>`;
const remove = (cls: string) => button(cls, 'Remove', '×');
const editButton = (cls: string) => button(cls, 'Edit', PENCIL);

function flowchart(): string {
  const arrow = '<div class="flow-arrow" data-direction="down" title="Click to change direction">↓</div>';
  const step = (node: string, extra = '') =>
    `<div class="flow-step" data-rotation="0">${node}${extra}${button('flow-rotate', 'Rotate', '⟳')}${remove('flow-remove')}</div>`;
  return `<div class="structure-flowchart" data-direction="down">${[
    step('<div class="flow-node start">Start</div>'),
    step('<div class="flow-node process">Process</div>'),
    step(
      '<div class="flow-node decision">Decision?</div>',
      '<span class="flow-branch flow-branch-yes">Yes</span><span class="flow-branch flow-branch-no">No</span>',
    ),
    step('<div class="flow-node end">End</div>'),
  ].join(arrow)}</div>`;
}

function mindmap(): string {
  const drag = (cls: string) => `<span class="${cls}" title="Drag to move">⋮⋮</span>`;
  const branches = [-90, 0, 90, 180]
    .map(
      (angle, i) =>
        `<div class="mind-branch-wrapper" data-index="${i}" style="--angle: ${angle}deg; --radius: 100px;">` +
        `<div class="mind-branch">Branch ${i + 1}</div><div class="mind-branch-controls">${editButton('mind-edit')}${remove('mind-remove')}${drag('mind-drag-handle')}</div></div>`,
    )
    .join('');
  return (
    '<div class="structure-mindmap" data-branch-count="4"><div class="mind-center-wrapper"><div class="mind-center">Central Idea</div>' +
    `<div class="mind-center-controls">${editButton('mind-edit')}${remove('mind-center-remove')}${drag('mind-center-drag')}</div></div>` +
    `<div class="mind-branches">${branches}</div></div>`
  );
}

function timeline(): string {
  const items = [1, 2, 3, 4]
    .map(
      (n) =>
        `<div class="timeline-item"><span class="timeline-dot"></span><span class="timeline-label">Phase ${n}</span>${remove('timeline-remove')}</div>`,
    )
    .join('');
  return `<div class="structure-timeline" data-orientation="horizontal"><div class="timeline-bar">${items}</div></div>`;
}

function matrix(): string {
  const cells = [
    ['High Priority', 'Low Effort'],
    ['High Priority', 'High Effort'],
    ['Low Priority', 'Low Effort'],
    ['Low Priority', 'High Effort'],
  ]
    .map(([a, b]) => `<div class="matrix-cell">${a}<br>${b}</div>`)
    .join('');
  return `<div class="structure-matrix" data-cols="2">${cells}</div>`;
}

function hierarchy(): string {
  const toggle = button('hier-toggle', 'Collapse/Expand', '▼');
  const addChild = button('hier-add-child', 'Add child', '+');
  const children = [1, 2, 3]
    .map(
      (n) =>
        `<div class="hier-node-container" data-expanded="true"><div class="hier-node-row"><div class="hier-node">Child ${n}</div>` +
        `<div class="hier-node-controls">${toggle}${addChild}${remove('hier-remove')}</div></div><div class="hier-children"></div></div>`,
    )
    .join('');
  return (
    '<div class="structure-hierarchy"><div class="hier-tree"><div class="hier-root-wrapper" data-expanded="true">' +
    `<div class="hier-node-row"><div class="hier-node root">Root</div><div class="hier-node-controls">${toggle}${addChild}</div></div>` +
    `<div class="hier-children">${children}</div></div></div></div>`
  );
}

function storyboard(): string {
  const frames = [1, 2, 3, 4]
    .map(
      (n) =>
        `<div class="story-frame"><div class="frame-header"><span class="frame-num">${n}</span>${button('frame-upload', 'Add Image', PICTURE)}${remove('frame-remove')}</div>` +
        '<div class="frame-body"><div class="frame-content">Scene</div></div></div>',
    )
    .join('');
  return `<div class="structure-storyboard">${frames}</div>`;
}

function fishbone(): string {
  const bones = [
    ['top', 20, 'Cause 1'],
    ['top', 270, 'Cause 2'],
    ['bottom', 20, 'Cause 3'],
    ['bottom', 270, 'Cause 4'],
  ]
    .map(
      ([position, left, text], i) =>
        `<div class="bone-wrapper" data-position="${position}" data-index="${i}" style="--bone-left: ${left}px;">` +
        `<div class="bone-children"></div>${button('bone-add-child', 'Add child cause', '+')}<div class="bone">${text}</div>` +
        `${editButton('bone-edit')}<span class="bone-drag" title="Drag">⋮⋮</span></div>`,
    )
    .join('');
  return (
    '<div class="structure-fishbone" data-cause-count="4"><svg class="fishbone-links"></svg><div class="fishbone-spine"></div>' +
    `<div class="fishbone-head-wrapper"><div class="fishbone-head">Effect</div>${button('fishbone-head-add bone-inline-add', 'Add cause', '+')}</div>` +
    `<div class="fishbone-bones">${bones}</div></div>`
  );
}

function decisionTree(): string {
  const branch = (label: string, outcome: string) =>
    `<div class="dt-branch"><span class="dt-label">${label}</span><div class="dt-node">${outcome}</div>${remove('dt-remove')}</div>`;
  return `<div class="structure-decision-tree"><div class="dt-node root">Question?</div><div class="dt-branches">${branch('Yes', 'Outcome A')}${branch('No', 'Outcome B')}</div></div>`;
}

const venn = () =>
  '<div class="structure-venn"><div class="venn-circle left"><span class="venn-label">A</span></div>' +
  '<div class="venn-circle right"><span class="venn-label">B</span></div><div class="venn-overlap"><span class="venn-label">C</span></div></div>';

function kanban(): string {
  const column = (header: string, cards: string[]) =>
    `<div class="kanban-col"><div class="kanban-header-row"><div class="kanban-header">${header}</div>${button('kanban-col-remove', 'Remove column', '×')}</div>` +
    `<div class="kanban-cards">${cards.map((card) => `<div class="kanban-card"><span>${card}</span>${remove('kanban-card-remove')}</div>`).join('')}</div>` +
    `${button('kanban-add-card', 'Add card', '+ Add Card')}</div>`;
  return `<div class="structure-kanban"><div class="kanban-layer">${column('To Do', ['Task 1', 'Task 2'])}${column('In Progress', ['Task 3'])}${column('Done', ['Task 4'])}</div></div>`;
}

function gantt(): string {
  const rows = [30, 40, 50, 60]
    .map(
      (width, i) =>
        `<div class="gantt-row"><span class="gantt-label">Task ${i + 1}</span><div class="gantt-bar-container">` +
        `<div class="gantt-bar" style="width: ${width}%; margin-left: 0%;"><span class="gantt-handle left"></span><span class="gantt-handle right"></span></div></div>${remove('gantt-remove')}</div>`,
    )
    .join('');
  return `<div class="structure-gantt">${rows}</div>`;
}

function checklist(): string {
  const items = [1, 2, 3, 4, 5]
    .map((n) => `<div class="check-item"><span class="checkbox">☐</span><span class="check-text">Item ${n}</span>${remove('check-remove')}</div>`)
    .join('');
  return `<div class="structure-checklist">${items}</div>`;
}

const SHAPE_TEXT = '<div class="shape-text"></div>';
const STRETCHED = 'preserveAspectRatio="none" width="100%" height="100%"';

function polygonShape(kind: string, points: string): string {
  return (
    `<div class="structure-shape ${kind}"><svg viewBox="0 0 100 100" ${STRETCHED}>` +
    `<polygon points="${points}" fill="rgba(109, 102, 211, 0.1)" stroke="currentColor" stroke-width="3" vector-effect="non-scaling-stroke"></polygon></svg>${SHAPE_TEXT}</div>`
  );
}

const arrowSvg = (line: string, heads: string[]) =>
  `<svg viewBox="0 0 150 30" ${STRETCHED}>${line}${heads.map((points) => `<polygon points="${points}" fill="currentColor"></polygon>`).join('')}</svg>`;
const lineTo = (x1: number, x2: number) =>
  `<line x1="${x1}" y1="15" x2="${x2}" y2="15" stroke="currentColor" stroke-width="6"></line>`;

const ENTRIES: Record<string, () => CatalogueEntry> = {
  flowchart: () => ({ html: flowchart(), width: 200, height: 320 }),
  mindmap: () => ({ html: mindmap(), width: 350, height: 350 }),
  timeline: () => ({ html: timeline(), width: 500, height: 80 }),
  matrix2x2: () => ({ html: matrix(), width: 280, height: 200 }),
  hierarchy: () => ({ html: hierarchy(), width: 320, height: 160 }),
  storyboard: () => ({ html: storyboard(), width: 480, height: 140 }),
  fishbone: () => ({ html: fishbone(), width: 400, height: 200 }),
  decisiontree: () => ({ html: decisionTree(), width: 280, height: 180 }),
  venn: () => ({ html: venn(), width: 280, height: 200 }),
  kanban: () => ({ html: kanban(), width: 400, height: 220 }),
  gantt: () => ({ html: gantt(), width: 650, height: 300 }),
  checklist: () => ({ html: checklist(), width: 200, height: 160 }),
  'shape-rectangle': () => ({ html: `<div class="structure-shape shape-rectangle">${SHAPE_TEXT}</div>`, width: 360, height: 240 }),
  'shape-circle': () => ({ html: `<div class="structure-shape shape-circle">${SHAPE_TEXT}</div>`, width: 300, height: 300 }),
  'shape-diamond': () => ({ html: `<div class="structure-shape shape-diamond">${SHAPE_TEXT}</div>`, width: 300, height: 300 }),
  'shape-triangle': () => ({ html: polygonShape('shape-triangle', '50,5 95,95 5,95'), width: 300, height: 300 }),
  'shape-arrow': () => ({
    html: `<div class="structure-shape shape-arrow">${arrowSvg(lineTo(0, 120), ['115,5 150,15 115,25'])}</div>`,
    width: 360,
    height: 100,
  }),
  'shape-star': () => ({
    html: polygonShape('shape-star', '50,5 61,35 95,35 68,57 79,90 50,70 21,90 32,57 5,35 39,35'),
    width: 240,
    height: 240,
  }),
  'connector-line': () => ({
    html: '<div class="structure-connector connector-line"><div class="connector-segment"></div></div>',
    width: 540,
    height: 75,
  }),
  'connector-arrow': () => ({
    html: `<div class="structure-connector connector-arrow">${arrowSvg(lineTo(0, 125), ['120,3 150,15 120,27'])}</div>`,
    width: 540,
    height: 105,
  }),
  'connector-dotted': () => ({
    html: `<div class="structure-connector connector-dotted"><div class="dotted-segments">${'<span class="dot-segment"></span>'.repeat(6)}</div></div>`,
    width: 1080,
    height: 150,
  }),
  'connector-double': () => ({
    html: `<div class="structure-connector connector-double">${arrowSvg(lineTo(30, 120), ['30,3 0,15 30,27', '120,3 150,15 120,27'])}</div>`,
    width: 540,
    height: 105,
  }),
};

export const CATALOGUE_KINDS = Object.keys(ENTRIES);

/** The entry of a kind, or null for a key the catalogue does not hold. */
export function catalogueEntry(kind: string): CatalogueEntry | null {
  return Object.hasOwn(ENTRIES, kind) ? ENTRIES[kind]() : null;
}

/**
 * Element kinds by the class of their root element, in the order a root's classes are tested: the
 * catalogue's structures and shapes, then the kinds placed by other means.
 */
export const ROOT_CLASS_KINDS = [
  ['structure-flowchart', 'flowchart'],
  ['structure-mindmap', 'mindmap'],
  ['structure-timeline', 'timeline'],
  ['structure-matrix', 'matrix2x2'],
  ['structure-hierarchy', 'hierarchy'],
  ['structure-storyboard', 'storyboard'],
  ['structure-fishbone', 'fishbone'],
  ['structure-decision-tree', 'decisiontree'],
  ['structure-venn', 'venn'],
  ['structure-kanban', 'kanban'],
  ['structure-gantt', 'gantt'],
  ['structure-checklist', 'checklist'],
  ['structure-shape', 'shape'],
  ['structure-connector', 'connector'],
  ['structure-content-card', 'content-card'],
  ['structure-browser', 'browser'],
  ['structure-workbench', 'workbench'],
] as const;

export type RootKind = (typeof ROOT_CLASS_KINDS)[number][1];

/** The kind the class of a root element names, or null. */
export function kindOfRoot(root: Element | null): RootKind | null {
  if (!root) return null;
  return ROOT_CLASS_KINDS.find(([cls]) => root.classList.contains(cls))?.[1] ?? null;
}
