// What Workmate needs of the canvas it works on. The canvas side supplies these; tests use a recording
// fake.
import type { ToolResultBlock, ToolUseBlock } from './metadata';
import type { ReviewState } from './reviewPass';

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

export interface ViewportCommand {
  x: number;
  y: number;
  zoomCeiling: number;
  targetZoom: number;
}

export interface CanvasPort {
  requestCanvasSnapshot(scope?: SnapshotScope): Promise<CanvasSnapshot>;
  formatCanvasSnapshot(snapshot: CanvasSnapshot): string;
  executeWorkmateTool(call: ToolUseBlock, review: ReviewState | null, getActiveCanvas: () => string): Promise<ToolResultBlock>;
  resetPlacementStacking(): void;
  seedPlacementStacking(snapshot: CanvasSnapshot): void;
  postViewportCommand(command: ViewportCommand): void;
}
