// The Workbench panels mounted in this window, by Workbench id, for callers outside a panel (Workmate's
// tools) that change what a shown panel shows: they go through the panel, so it shows the change and its
// own next write of the remembered state does not undo it.
import { SvelteMap } from 'svelte/reactivity';
import type { ConfirmRequest } from '$lib/utils/confirmation.svelte';
import type { WorkbenchPanelState } from './controllers/panel.svelte';

// Reactive, so that whether a quit must ask follows panels mounted later.
const panels = new SvelteMap<string, WorkbenchPanelState>();

/** Registers a mounted panel; answers its removal. */
export function registerMountedPanel(panel: WorkbenchPanelState): () => void {
  panels.set(panel.workbenchId, panel);
  return () => {
    if (panels.get(panel.workbenchId) === panel) panels.delete(panel.workbenchId);
  };
}

export const mountedPanel = (workbenchId: string): WorkbenchPanelState | null => panels.get(workbenchId) ?? null;

/** Some mounted panel's editor (of these Workbenches, when given) has edits that are not saved. */
export const hasUnsavedPanelEdits = (ids?: readonly string[]): boolean =>
  [...panels.values()].some((panel) => (!ids || ids.includes(panel.workbenchId)) && panel.editor.hasUnsavedEdits);

/** Asks before something that unmounts the panels (closing the canvas, quitting, an undo that removes
 *  these Workbenches) discards unsaved editor edits; true to go on, also when there is nothing to lose. */
export async function confirmDiscardPanelEdits(
  confirm: (request: ConfirmRequest) => Promise<boolean>,
  consequence = 'Closing the canvas discards them.',
  ids?: readonly string[],
): Promise<boolean> {
  if (!hasUnsavedPanelEdits(ids)) return true;
  return confirm({
    title: 'Discard unsaved changes?',
    message: `A Workbench editor has changes that are not saved. ${consequence}`,
    confirmLabel: 'Discard',
  });
}
