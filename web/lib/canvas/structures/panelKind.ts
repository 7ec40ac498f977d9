// The kind of an element as the settings panel knows it, its title, and the type value derived from the
// root for elements stored without a specific one.
import { kindOfRoot } from '../catalogue';
import { connectorKindOfStructure, isConnectorKind } from '../connectors';

export type PanelKind =
  | 'media'
  | 'connector'
  | 'flowchart'
  | 'mindmap'
  | 'timeline'
  | 'matrix2x2'
  | 'hierarchy'
  | 'storyboard'
  | 'fishbone'
  | 'decisiontree'
  | 'venn'
  | 'kanban'
  | 'gantt'
  | 'checklist'
  | 'shape'
  | 'browser'
  | 'workbench'
  | '';

const SHAPE_CLASSES = ['shape-rectangle', 'shape-circle', 'shape-diamond', 'shape-triangle', 'shape-arrow', 'shape-star'];

/** Writes back a specific type for an element whose type value is missing or generic. */
export function deriveStructureType(element: HTMLElement): void {
  const type = element.dataset.structureType;
  if (type && type !== 'shape' && type !== 'connector') return;
  const root = element.firstElementChild;
  const shape = root ? SHAPE_CLASSES.find((cls) => root.classList.contains(cls)) : undefined;
  const connector = connectorKindOfStructure(element);
  const derived = shape ?? connector;
  if (derived) element.dataset.structureType = derived;
}

export function panelKindOf(element: HTMLElement): PanelKind {
  if (element.classList.contains('media-structure')) return 'media';
  deriveStructureType(element);
  if (isConnectorKind(element.dataset.structureType)) return 'connector';
  const kind = kindOfRoot(element.firstElementChild);
  // A connector is told by its type value above, and a content card sits in a media element.
  return kind === null || kind === 'connector' || kind === 'content-card' ? '' : kind;
}

const MEDIA_TITLES: Record<string, string> = {
  image: 'Image',
  video: 'Video',
  audio: 'Audio',
  pdf: 'PDF',
  text: 'Text Document',
  file: 'File',
};

const SHAPE_TITLES: Record<string, string> = {
  'shape-rectangle': 'Rectangle',
  'shape-circle': 'Circle',
  'shape-diamond': 'Diamond',
  'shape-triangle': 'Triangle',
  'shape-arrow': 'Arrow',
  'shape-star': 'Star',
};

const CONNECTOR_TITLES: Record<string, string> = {
  'connector-line': 'Line Connector',
  'connector-arrow': 'Arrow Connector',
  'connector-dotted': 'Dotted Connector',
  'connector-double': 'Double Arrow Connector',
};

const STRUCTURE_TITLES: Partial<Record<PanelKind, string>> = {
  flowchart: 'Flow Chart',
  mindmap: 'Mind Map',
  timeline: 'Timeline',
  matrix2x2: 'Priority Matrix',
  hierarchy: 'Hierarchy',
  storyboard: 'Storyboard',
  fishbone: 'Fishbone Diagram',
  decisiontree: 'Decision Tree',
  venn: 'Venn Diagram',
  kanban: 'Kanban Board',
  gantt: 'Gantt Chart',
  checklist: 'Checklist',
};

export function panelTitle(element: HTMLElement, kind: PanelKind): string {
  const type = element.dataset.structureType ?? '';
  switch (kind) {
    case 'media':
      return MEDIA_TITLES[element.dataset.mediaSubtype ?? ''] ?? 'File';
    case 'shape':
      return SHAPE_TITLES[type] ?? 'Shape';
    case 'connector':
      return CONNECTOR_TITLES[type] ?? 'Connector';
    case 'workbench':
      return 'Workbench';
    case 'browser':
      // The tile's own element names its app (Clipchamp, a custom embed, a social preset).
      return (
        element.dataset.socialPlatformLabel ||
        element.querySelector<HTMLElement>('[data-social-platform-label]')?.dataset.socialPlatformLabel ||
        'Google Chrome'
      );
    default:
      return STRUCTURE_TITLES[kind] ?? 'Structure';
  }
}
