// The canvas snapshot as Workmate reads it: the elements and fields its prompts, tools and review use.
export interface SnapshotRect {
  x?: number;
  y?: number;
  width?: number;
  height?: number;
}

/** One element of a canvas snapshot, with the fields Workmate reads. */
export interface SnapshotElement extends SnapshotRect {
  id: string;
  type: string;
  plannerId?: string;
  origin?: string;
  structureType?: string | null;
  rotation?: number;
  scaleX?: number;
  scaleY?: number;
  content?: unknown;
  zoneProperties?: { blocks?: string[] } & Record<string, unknown>;
  mediaProperties?: unknown;
  strokeProperties?: unknown;
  regionBlocks?: string[];
  browserProperties?: { instanceId?: string } & Record<string, unknown>;
  workbenchProperties?: { workbenchId?: string } & Record<string, unknown>;
}

export interface CanvasSnapshot {
  timestamp?: number;
  spaceName?: string;
  elements: SnapshotElement[];
  [key: string]: unknown;
}

export type SnapshotScope = { mode: 'viewport'; viewport: { x: number; y: number; width: number; height: number } };
