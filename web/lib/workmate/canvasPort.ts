// What Workmate needs of the canvas it works on. The canvas side supplies these; tests use a recording
// fake.
import type { CanvasSnapshot, SnapshotScope } from './canvasSnapshot';
import type { ToolResultBlock, ToolUseBlock } from './metadata';
import type { ReviewState } from './reviewPass';

export type { CanvasSnapshot, SnapshotElement, SnapshotRect, SnapshotScope } from './canvasSnapshot';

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
