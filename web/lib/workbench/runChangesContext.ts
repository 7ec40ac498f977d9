// The panel's one store of run change state, shared by the chat's controls and the diff view.
import { getContext, setContext } from 'svelte';
import type { RunChangesStore } from './controllers/runChanges.svelte';

const key = Symbol('workbench-run-changes');

export interface RunChangesContext {
  store: RunChangesStore;
  /** Shows this run's changes in the diff view. */
  review(runId: string): void;
}

export const setRunChangesContext = (context: RunChangesContext) => setContext(key, context);
export const getRunChangesContext = () => getContext<RunChangesContext | undefined>(key);
