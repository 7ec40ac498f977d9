// The content text a note editor saves.
import type { CanvasStroke, RawContent } from './content';

const WRITTEN_FIELDS = [
  'coverImage',
  'showDivider',
  'showTimestamp',
  'titlePosition',
  'timestampPosition',
  'titleOffset',
  'timestampOffset',
  'isSpace',
  'spaceName',
  'connectedRegions',
  'contentPosition',
  'zones',
  'canvasSettings',
];

/** The new text and strokes, and the other fields the editor writes as they were read. */
export function noteContentText(read: RawContent, text: string, strokes: CanvasStroke[]): string {
  const content: Record<string, unknown> = { text, strokes };
  for (const field of WRITTEN_FIELDS) if (field in read) content[field] = read[field];
  return JSON.stringify(content);
}

