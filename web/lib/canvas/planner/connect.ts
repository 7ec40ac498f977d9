// Puts Workmate on the open canvas: its commands and snapshot requests are answered by this canvas until
// the returned disconnect runs.
import { setWorkmateCanvas } from '$lib/workmate/workmateStore.svelte';
import { busCanvasPort } from '$lib/workmate/busCanvasPort.svelte';
import { registerPlannerExecutor, registerSnapshotBuilder } from '../commandBus.svelte';
import { buildCanvasSnapshot } from './buildSnapshot';
import { runCommand, type PlannerHost } from './runCommand';

export interface WorkmateCanvas extends PlannerHost {
  readonly spaceName: string;
}

export function connectWorkmate(canvas: WorkmateCanvas): () => void {
  registerPlannerExecutor(runCommand);
  registerSnapshotBuilder((request) =>
    buildCanvasSnapshot(
      {
        surface: canvas.surface,
        spaceName: canvas.spaceName,
        strokes: () => canvas.strokes(),
        zones: () => canvas.zones(),
        connectedRegions: () => canvas.connectedRegions(),
        workbenchRecord: (id) => canvas.workbenchRecord(id),
      },
      request.scope,
    ),
  );
  setWorkmateCanvas(busCanvasPort);
  return () => {
    registerPlannerExecutor(null);
    registerSnapshotBuilder(null);
    setWorkmateCanvas(null);
  };
}
