// How the regions of one Workbench panel reach its shared state: the root sets it, every region reads it.
import { getContext, hasContext, setContext } from 'svelte';
import type { WorkbenchPanelState } from './controllers/panel.svelte';

export type { WorkbenchPanelState };

const key = Symbol('workbench-panel');

export function setPanelContext(panel: WorkbenchPanelState): WorkbenchPanelState {
  return setContext(key, panel);
}

/** The panel of the region being set up; fails outside a Workbench panel. */
export function getPanelContext(): WorkbenchPanelState {
  if (!hasContext(key)) throw new Error('A Workbench panel region was mounted outside its panel.');
  return getContext<WorkbenchPanelState>(key);
}
