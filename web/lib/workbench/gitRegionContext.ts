// The diff panel, the git menu and the chat's run controls of one panel share one region, made on first
// use and kept until its panel's header goes.
import { shellOpen } from '$lib/bridge/plugins';
import { placeWorkbenchBeside } from '$lib/canvas/structures/placeWorkbench';
import { GitRegion } from './controllers/gitRegion.svelte';
import type { WorkbenchPanelState } from './controllers/panel.svelte';
import { resourceCanvasOf } from './panelCanvas';
import type { Workbench, WorkbenchRun } from './types';

export const NOT_PLACED = "The new workbench couldn't be placed on the canvas.";

/**
 * Places a workbench opened from a panel beside the element that holds `node` now. Where there is none
 * (the panel is on no canvas), the new record is deleted again rather than left without an element.
 */
export async function openBeside(node: Element | null, workbench: Workbench, deleteWorkbench: (id: string) => Promise<unknown>): Promise<void> {
  const target = resourceCanvasOf(node);
  if (target) {
    placeWorkbenchBeside(target.element, workbench, target.canvas);
    return;
  }
  await deleteWorkbench(workbench.id).catch((error) => console.error('Failed to delete workbench:', error));
  throw new Error(NOT_PLACED);
}

export interface PanelGitRegion {
  region: GitRegion<Workbench>;
  /** An element inside the panel, once a region component has given one: it finds the panel's element. */
  node: Element | null;
  /**
   * The run "lastTurn" shows: the selected one while it belongs to the selected chat, else the newest of
   * the selected chat; none for a chat without runs.
   */
  pickRun(): Promise<string | null>;
  stopEvents: (() => void) | null;
}

/** The selected run while it belongs to the chat, else the chat's newest (runs come newest first). */
export function pickChatRun(runs: WorkbenchRun[], chatId: string | null, selectedRunId: string | null): string | null {
  if (chatId === null) return null;
  const own = runs.filter((run) => run.chat_id === chatId);
  return own.find((run) => run.id === selectedRunId)?.id ?? own[0]?.id ?? null;
}

const regions = new WeakMap<WorkbenchPanelState, PanelGitRegion>();

function create(panel: WorkbenchPanelState): PanelGitRegion {
  const entry: PanelGitRegion = {
    node: null,
    region: null as unknown as GitRegion<Workbench>,
    stopEvents: null,
    async pickRun() {
      const { selectedRunId, selectedChatId } = panel.uiState.state;
      try {
        const runs = await panel.api.getWorkbenchRuns(panel.workbenchId);
        return pickChatRun(runs, selectedChatId, selectedRunId);
      } catch {
        return null;
      }
    },
  };
  entry.region = new GitRegion<Workbench>(
    { ...panel.api, openUrl: (url: string) => shellOpen(url) },
    {
      workbenchId: () => panel.workbenchId,
      folderChanged: () => panel.refreshFolder(),
      diffModeChanged: (mode) => panel.uiState.update({ diffPanelMode: mode }),
      openedBeside: (workbench) => openBeside(entry.node, workbench, panel.api.deleteWorkbench),
      replaced: (workbench) => panel.setWorkbench(workbench),
      hasUnsavedEdits: () => panel.editor.hasUnsavedEdits,
    },
  );
  void panel.api
    .listenWorkbenchEvents({
      file: (event) => {
        if (event.workbenchId === panel.workbenchId) entry.region.fileUpdated();
      },
      runEvent: (event) => {
        if (event.workbenchId !== panel.workbenchId || event.eventType !== 'files.changed') return;
        entry.region.runChanged(event.runId);
        if (!panel.uiState.state.selectedRunId && entry.region.diffView.mode === 'lastTurn') {
          void entry.pickRun().then((runId) => entry.region.diffView.showRun(runId));
        }
      },
    })
    .then((stop) => {
      if (regions.get(panel) === entry) entry.stopEvents = stop;
      else stop();
    });
  return entry;
}

/** The region of this panel; `node`, any element inside the panel, lets it find the canvas element. */
export function gitRegionOf(panel: WorkbenchPanelState, node?: Element | null): PanelGitRegion {
  let entry = regions.get(panel);
  if (!entry) {
    entry = create(panel);
    regions.set(panel, entry);
  }
  if (node) entry.node = node;
  return entry;
}

export function dropGitRegion(panel: WorkbenchPanelState): void {
  const entry = regions.get(panel);
  entry?.stopEvents?.();
  entry?.region.destroy();
  regions.delete(panel);
}
