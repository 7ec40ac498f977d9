// The canvas Workmate works on, reached through the canvas command bus: the open canvas editor registers
// this port while it is open.
import type { CanvasPort } from './canvasPort';
import { postViewportCommand, requestCanvasSnapshot, sendPlannerCommand } from './canvasBus.svelte';
import { createCanvasTools, executeWorkmateTool, PlacementColumns } from './canvasTools';
import { formatCanvasSnapshot } from './snapshotText';
import { executeWorkbenchTool, programWorkbenchCommands, type WorkbenchCommands } from './workbenchTools';

const placement = new PlacementColumns();
let workbench: Promise<WorkbenchCommands> | null = null;

const tools = createCanvasTools({
  send: sendPlannerCommand,
  snapshot: () => requestCanvasSnapshot(),
  format: formatCanvasSnapshot,
  placement,
});

export const busCanvasPort: CanvasPort = {
  requestCanvasSnapshot: (scope) => requestCanvasSnapshot(scope),
  formatCanvasSnapshot,
  executeWorkmateTool: (call, review, getActiveCanvas) =>
    executeWorkmateTool(call, review, getActiveCanvas, tools, async (name, input, active) =>
      executeWorkbenchTool(name, input, active, await (workbench ??= programWorkbenchCommands())),
    ),
  resetPlacementStacking: () => placement.reset(),
  seedPlacementStacking: (snapshot) => placement.seed(snapshot),
  postViewportCommand,
};
