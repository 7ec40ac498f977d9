// The diff panel, the git menu and the chat's run controls of one panel share one region, made on first
// use and kept until its panel's header goes.
import { shellOpen } from '$lib/bridge/plugins';
import type { CanvasContext } from '$lib/canvas/kindHooks';
import { placeWorkbenchBeside } from '$lib/canvas/structures/placeWorkbench';
import type { ResourceCanvas } from '$lib/canvas/structures/resourceActions';
import { GitRegion } from './controllers/gitRegion.svelte';
import type { WorkbenchPanelState } from './controllers/panel.svelte';
import { canvasOfElement } from './panelCanvas';
import type { Workbench, WorkbenchRun } from './types';

const isResourceCanvas = (canvas: CanvasContext | null | undefined): canvas is ResourceCanvas =>
  typeof (canvas as Partial<ResourceCanvas> | null)?.bindElement === 'function' &&
  typeof (canvas as Partial<ResourceCanvas> | null)?.rememberWorkbench === 'function';

export interface PanelGitRegion {
  region: GitRegion<Workbench>;
  /** The panel's element on the canvas, once a region component has found it. */
  element: HTMLElement | null;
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
    element: null,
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
      openedBeside: (workbench) => {
        const canvas = entry.element ? canvasOfElement(entry.element) : undefined;
        if (entry.element && isResourceCanvas(canvas)) placeWorkbenchBeside(entry.element, workbench, canvas);
        else console.error('A workbench opened outside a canvas cannot be placed:', workbench.id);
      },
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
  entry.element ??= node?.closest<HTMLElement>('.workbench-structure') ?? null;
  return entry;
}

export function dropGitRegion(panel: WorkbenchPanelState): void {
  const entry = regions.get(panel);
  entry?.stopEvents?.();
  entry?.region.destroy();
  regions.delete(panel);
}
