// The idea content record: reading it with defaults, telling notes from canvases, and the texts the home
// page shows and searches.

export interface StrokePoint {
  x: number;
  y: number;
}

export interface CanvasStroke {
  points: StrokePoint[];
  color: string;
  width: number;
  isEraser: boolean;
}

export interface ConnectedRegion {
  id: string;
  blocks: string[];
}

export interface CanvasZone {
  id: string;
  blocks: string[];
  [key: string]: unknown;
}

export type AutoSaveMode = 'all-edits' | 'user-edits' | 'off';

export interface CanvasSettings {
  showGridVisible: boolean;
  showZonesVisible: boolean;
  autoSaveMode: AutoSaveMode;
  printHeaderEnabled: boolean;
  showMarkdownToolbar: boolean;
  showCanvasScrollbars: boolean;
  showStructureSidebar: boolean;
}

export interface IdeaContent {
  text: string;
  strokes: CanvasStroke[];
  coverImage?: string;
  showDivider: boolean;
  showTimestamp: boolean;
  titlePosition: 'left' | 'right';
  timestampPosition: 'left' | 'right';
  titleOffset?: number;
  timestampOffset?: number;
  isSpace: boolean;
  spaceName: string;
  connectedRegions: ConnectedRegion[];
  contentPosition?: { x: number; y: number };
  zones: CanvasZone[];
  browserTilesTrusted?: boolean;
  remoteImagesTrusted?: boolean;
  importWarningAcknowledged?: true;
  canvasSettings: CanvasSettings;
}

/** The content object as the card and the editor keep it: every stored key, with `text` and `strokes` sure. */
export type RawContent = Record<string, unknown> & { text: string; strokes: CanvasStroke[] };

/** Where a note's drawing and content start once the note becomes a canvas. */
export const NOTE_ORIGIN_ON_CANVAS = 42540;

function parseObject(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

function readSettings(value: unknown): CanvasSettings {
  const s = isObject(value) ? value : {};
  const mode = s.autoSaveMode;
  return {
    showGridVisible: s.showGridVisible === undefined ? true : s.showGridVisible !== false,
    showZonesVisible: s.showZonesVisible === undefined ? true : s.showZonesVisible !== false,
    autoSaveMode: mode === 'user-edits' || mode === 'off' ? mode : 'all-edits',
    printHeaderEnabled: s.printHeaderEnabled === true,
    showMarkdownToolbar: s.showMarkdownToolbar !== false,
    showCanvasScrollbars: s.showCanvasScrollbars !== false,
    showStructureSidebar: s.showStructureSidebar !== false,
  };
}

/**
 * Zones or connected regions as stored, read defensively: an entry that is no object, lacks a text id,
 * repeats an earlier id or has no list of blocks is dropped; blocks that are not texts are left out.
 */
function readBlockSets<T extends { id: string; blocks: string[] }>(value: unknown): T[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const kept: T[] = [];
  for (const entry of value) {
    if (!isObject(entry) || typeof entry.id !== 'string' || !Array.isArray(entry.blocks) || seen.has(entry.id)) continue;
    seen.add(entry.id);
    kept.push({ ...entry, blocks: entry.blocks.filter((block): block is string => typeof block === 'string') } as T);
  }
  return kept;
}

function plainNote(text: string): IdeaContent {
  return {
    text,
    strokes: [],
    showDivider: true,
    showTimestamp: true,
    titlePosition: 'left',
    timestampPosition: 'right',
    isSpace: false,
    spaceName: '',
    connectedRegions: [],
    zones: [],
    canvasSettings: readSettings(undefined),
  };
}

/** The content with every field normalised; anything that is not an object with `text` is a plain note. */
export function parseIdeaContent(stored: string): IdeaContent {
  const raw = parseObject(stored);
  if (!raw || !('text' in raw)) return plainNote(stored);
  const content: IdeaContent = {
    ...(raw as Partial<IdeaContent>),
    text: typeof raw.text === 'string' ? raw.text : String(raw.text ?? ''),
    strokes: Array.isArray(raw.strokes) ? (raw.strokes as CanvasStroke[]) : [],
    showDivider: raw.showDivider !== false,
    showTimestamp: raw.showTimestamp !== false,
    titlePosition: raw.titlePosition === 'right' ? 'right' : 'left',
    timestampPosition: raw.timestampPosition === 'left' ? 'left' : 'right',
    isSpace: raw.isSpace === true,
    spaceName: typeof raw.spaceName === 'string' ? raw.spaceName : '',
    connectedRegions: readBlockSets<ConnectedRegion>(raw.connectedRegions),
    zones: readBlockSets<CanvasZone>(raw.zones),
    canvasSettings: readSettings(raw.canvasSettings),
  };
  if (typeof raw.coverImage !== 'string' || raw.coverImage === '') delete content.coverImage;
  if (typeof raw.titleOffset !== 'number') delete content.titleOffset;
  if (typeof raw.timestampOffset !== 'number') delete content.timestampOffset;
  if (!isObject(raw.contentPosition)) delete content.contentPosition;
  if (typeof raw.browserTilesTrusted !== 'boolean') delete content.browserTilesTrusted;
  if (typeof raw.remoteImagesTrusted !== 'boolean') delete content.remoteImagesTrusted;
  if (raw.importWarningAcknowledged !== true) delete content.importWarningAcknowledged;
  return content;
}

/** True only when the stored text is JSON whose `isSpace` is the value true. */
export function isCanvasContent(stored: string): boolean {
  return parseObject(stored)?.isSpace === true;
}

/** The card's and the editor's reading: the stored object as it is, or a note holding the whole text. */
export function readRawContent(stored: string): RawContent {
  const raw = parseObject(stored);
  if (raw && 'text' in raw) {
    return { ...raw, text: typeof raw.text === 'string' ? raw.text : String(raw.text ?? ''), strokes: Array.isArray(raw.strokes) ? (raw.strokes as CanvasStroke[]) : [] };
  }
  return { text: stored, strokes: [] };
}

/**
 * An imported idea (a canvas or a note) whose warning the user has not accepted yet; the home page keeps
 * it out of sight.
 */
export function isPendingImport(stored: string): boolean {
  return isPendingImportContent(parseIdeaContent(stored));
}

export function isPendingImportContent(content: IdeaContent): boolean {
  return content.remoteImagesTrusted === false && content.importWarningAcknowledged !== true;
}

/** The card offsets: a stored number wins, else the older left/right form. */
export function titleOffsetOf(content: Record<string, unknown>): number {
  if (typeof content.titleOffset === 'number') return content.titleOffset;
  return content.titlePosition === 'right' ? 1 : 0;
}

export function timestampOffsetOf(content: Record<string, unknown>): number {
  if (typeof content.timestampOffset === 'number') return content.timestampOffset;
  return content.timestampPosition === 'left' ? 0 : 1;
}

/** The content of a note turned into a canvas: strokes moved to where the note sits on the canvas. */
export function convertContentToSpace(stored: string): string {
  const content = parseIdeaContent(stored);
  const moved: IdeaContent = {
    ...content,
    strokes: content.strokes.map((stroke) => ({
      ...stroke,
      points: (stroke.points ?? []).map((p) => ({ ...p, x: p.x + NOTE_ORIGIN_ON_CANVAS, y: p.y + NOTE_ORIGIN_ON_CANVAS })),
    })),
    isSpace: true,
    connectedRegions: content.connectedRegions ?? [],
    contentPosition: { x: NOTE_ORIGIN_ON_CANVAS, y: NOTE_ORIGIN_ON_CANVAS },
  };
  return JSON.stringify(moved);
}

const COMMENT = /<!--[\s\S]*?-->/g;
const SCRIPT_OR_STYLE = /<(script|style)\b[^>]*>[\s\S]*?<\/\1\s*>/gi;
const TAG = /<[^>]*>/g;

function blankMarkup(text: string): string {
  return text.replace(COMMENT, ' ').replace(SCRIPT_OR_STYLE, ' ').replace(TAG, ' ');
}

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

/** The text the home page shows an idea by: a canvas's name ("Canvas" without one), a note's text. */
export function visibleTextOf(content: IdeaContent): string {
  return content.isSpace ? content.spaceName || 'Canvas' : content.text;
}

/** The title the home page sorts by: markup blanked, white space folded; references and case kept. */
export const titleText = (text: string) => collapse(blankMarkup(text));

/** The text a search looks in: markup blanked, references decoded, white space folded, lower-cased. */
export const searchableText = (text: string) => collapse(decodeCharacterReferences(blankMarkup(text))).toLowerCase();

export function displayTitle(stored: string): string {
  return titleText(visibleTextOf(parseIdeaContent(stored)));
}

const NAMED_REFERENCES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ' };

export function decodeCharacterReferences(text: string): string {
  return text.replace(/&(?:#(\d+)|#[xX]([0-9a-fA-F]+)|([a-zA-Z]+));/g, (whole, dec: string, hex: string, name: string) => {
    if (name !== undefined) return NAMED_REFERENCES[name] ?? whole;
    const code = dec !== undefined ? Number.parseInt(dec, 10) : Number.parseInt(hex, 16);
    return code >= 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
  });
}

export function searchText(stored: string): string {
  return searchableText(visibleTextOf(parseIdeaContent(stored)));
}

/** The needle of a query, or null when the query is blank. */
export function searchNeedle(query: string): string | null {
  const trimmed = query.trim();
  return trimmed === '' ? null : trimmed.replace(/\s+/g, ' ').toLowerCase();
}
