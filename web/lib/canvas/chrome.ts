// Small rules of the canvas chrome.

/** Width of the name field in character widths: an empty name counts as "Canvas". */
export function nameFieldWidth(name: string): number {
  return Math.max(8, (name === '' ? 'Canvas' : name).length + 1);
}

/** A stored time in the local date and time form, or "Unknown". */
export function formatMetaDate(value: string | null | undefined): string {
  if (!value) return 'Unknown';
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? 'Unknown' : date.toLocaleString();
}

/** Whether the trail counter's "+" can raise the count further. */
export const canRaiseBatch = (count: number, stackLength: number) => count < stackLength;
export const canLowerBatch = (count: number) => count > 1;

export const INSERT_BUTTONS: ({ title: string; key: string } | 'divider')[] = [
  { title: 'Flow Chart', key: 'flowchart' },
  { title: 'Mind Map', key: 'mindmap' },
  { title: 'Venn Diagram', key: 'venn' },
  { title: 'Decision Tree', key: 'decisiontree' },
  { title: 'Hierarchy', key: 'hierarchy' },
  'divider',
  { title: 'Timeline', key: 'timeline' },
  { title: '2×2 Matrix', key: 'matrix2x2' },
  { title: 'Kanban Board', key: 'kanban' },
  { title: 'Gantt Chart', key: 'gantt' },
  'divider',
  { title: 'Fishbone Diagram', key: 'fishbone' },
  { title: 'Storyboard', key: 'storyboard' },
  { title: 'Checklist', key: 'checklist' },
  'divider',
];

export const SHAPE_BUTTONS = [
  { title: 'Rectangle', key: 'shape-rectangle' },
  { title: 'Circle', key: 'shape-circle' },
  { title: 'Diamond', key: 'shape-diamond' },
  { title: 'Triangle', key: 'shape-triangle' },
  { title: 'Star', key: 'shape-star' },
  { title: 'Arrow', key: 'shape-arrow' },
];

export const CONNECTOR_BUTTONS = [
  { title: 'Line', key: 'connector-line' },
  { title: 'Arrow', key: 'connector-arrow' },
  { title: 'Dotted', key: 'connector-dotted' },
  { title: 'Double Arrow', key: 'connector-double' },
];

/** The brush preview's size in pixels: the brush size, capped at 20. */
export const brushPreviewSize = (size: number) => Math.min(20, Math.max(0, Number(size) || 0));

/** What the link confirmation shows for an address: its host name, or the text itself when it is none. */
export function linkHost(url: string): string {
  try {
    return new URL(url).hostname || url;
  } catch {
    return url;
  }
}
