// The two writers of a canvas's content: the full save and the settings-only save.
import {
  parseIdeaContent,
  type CanvasSettings,
  type CanvasStroke,
  type CanvasZone,
  type ConnectedRegion,
  type IdeaContent,
} from '$lib/ideas/content';

/** The card fields a canvas carries unchanged from when it was opened. */
export interface CarriedFields {
  coverImage?: string;
  showDivider: boolean;
  showTimestamp: boolean;
  titleOffset?: number;
  timestampOffset?: number;
  contentPosition?: { x: number; y: number };
  importWarningAcknowledged?: true;
}

export function carriedFields(content: IdeaContent): CarriedFields {
  return {
    coverImage: content.coverImage,
    showDivider: content.showDivider,
    showTimestamp: content.showTimestamp,
    titleOffset: content.titleOffset,
    timestampOffset: content.timestampOffset,
    contentPosition: content.contentPosition,
    importWarningAcknowledged: content.importWarningAcknowledged,
  };
}

export interface CanvasRecord {
  text: string;
  strokes: CanvasStroke[];
  spaceName: string;
  connectedRegions: ConnectedRegion[];
  zones: CanvasZone[];
  canvasSettings: CanvasSettings;
  browserTilesTrusted?: boolean;
  remoteImagesTrusted?: boolean;
}

/** The seven settings in their written order. */
export function settingsRecord(settings: CanvasSettings): CanvasSettings {
  return {
    showGridVisible: settings.showGridVisible,
    showZonesVisible: settings.showZonesVisible,
    autoSaveMode: settings.autoSaveMode,
    printHeaderEnabled: settings.printHeaderEnabled,
    showMarkdownToolbar: settings.showMarkdownToolbar,
    showCanvasScrollbars: settings.showCanvasScrollbars,
    showStructureSidebar: settings.showStructureSidebar,
  };
}

/** The full save's content text; fields that were absent stay absent. */
export function fullSaveContent(carried: CarriedFields, record: CanvasRecord): string {
  const out: Record<string, unknown> = {
    coverImage: carried.coverImage,
    showDivider: carried.showDivider,
    showTimestamp: carried.showTimestamp,
    titleOffset: carried.titleOffset,
    timestampOffset: carried.timestampOffset,
    contentPosition: carried.contentPosition,
    importWarningAcknowledged: carried.importWarningAcknowledged,
    text: record.text,
    strokes: record.strokes,
    isSpace: true,
    spaceName: record.spaceName,
    connectedRegions: record.connectedRegions,
    zones: record.zones,
    canvasSettings: settingsRecord(record.canvasSettings),
  };
  if (typeof record.browserTilesTrusted === 'boolean') out.browserTilesTrusted = record.browserTilesTrusted;
  if (typeof record.remoteImagesTrusted === 'boolean') out.remoteImagesTrusted = record.remoteImagesTrusted;
  // JSON leaves out the undefined ones.
  return JSON.stringify(out);
}

/** The settings save: the stored record as read, with the seven current settings. */
export function settingsSaveContent(stored: string, settings: CanvasSettings): string {
  const content = parseIdeaContent(stored);
  return JSON.stringify({ ...content, canvasSettings: settingsRecord(settings) });
}
