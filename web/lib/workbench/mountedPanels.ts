// The Workbench panels mounted in this window, by Workbench id, for callers outside a panel (Workmate's
// tools) that change what a shown panel shows: they go through the panel, so it shows the change and its
// own next write of the remembered state does not undo it.
import type { WorkbenchPanelState } from './controllers/panel.svelte';

const panels = new Map<string, WorkbenchPanelState>();

/** Registers a mounted panel; answers its removal. */
export function registerMountedPanel(panel: WorkbenchPanelState): () => void {
  panels.set(panel.workbenchId, panel);
  return () => {
    if (panels.get(panel.workbenchId) === panel) panels.delete(panel.workbenchId);
  };
}

export const mountedPanel = (workbenchId: string): WorkbenchPanelState | null => panels.get(workbenchId) ?? null;
