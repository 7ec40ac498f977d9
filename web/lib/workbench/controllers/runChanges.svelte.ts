// The undo/redo state of every run a chat names, keyed by run id. Each run keeps its own state, so an
// earlier run stays undoable after later ones.
import { SvelteMap } from 'svelte/reactivity';
import type { WorkbenchRunChangeState } from '../types';
import { failureText } from './failure';

export type RunChangeState = WorkbenchRunChangeState;

export interface RunChangesApi {
  /** The run's changed files; without it a run undone file by file offers nothing. */
  getRunReviewChanges?(runId: string): Promise<{ path: string }[]>;
  getRunChangeState(runId: string, relativePath: string | null): Promise<RunChangeState>;
  undoRunChanges(runId: string, relativePath: string | null): Promise<null>;
  redoRunChanges(runId: string, relativePath: string | null): Promise<null>;
}

export type RunAction = 'undo' | 'redo';

/** Undo while the run's result is on disk; redo only when the disk holds its starting point. */
export function offeredAction(state: RunChangeState | null | undefined): RunAction | null {
  if (!state?.hasChanges) return null;
  if (state.canUndo) return 'undo';
  if (state.canRedo) return 'redo';
  return null;
}

export interface RunChangeEntry {
  state: RunChangeState | null;
  /**
   * A run undone or redone file by file, with every file on one of its two sides: the files each action
   * can still take. Null when the run is whole or some file matches neither side.
   */
  split: Record<RunAction, string[]> | null;
  busy: boolean;
  error: string | null;
}

/** What the run's controls offer: the whole run's action, else each action some of a split run's files take. */
export function offeredActions(entry: RunChangeEntry): RunAction[] {
  const whole = offeredAction(entry.state);
  if (whole) return [whole];
  if (!entry.split) return [];
  return (['undo', 'redo'] as const).filter((action) => entry.split![action].length > 0);
}

export class RunChangesStore {
  readonly entries = new SvelteMap<string, RunChangeEntry>();
  // Every refresh of a run takes the next number; only the newest answer is applied, so a refresh that
  // started before an undo cannot overwrite the state read after it.
  #generation = new Map<string, number>();

  constructor(
    private readonly api: RunChangesApi,
    private readonly onFilesChanged: () => void = () => {},
  ) {}

  entry(runId: string): RunChangeEntry {
    return this.entries.get(runId) ?? { state: null, split: null, busy: false, error: null };
  }

  /** Keeps the state of exactly these runs, reading the ones not known yet. */
  async track(runIds: Iterable<string>): Promise<void> {
    const wanted = new Set(runIds);
    for (const id of [...this.entries.keys()]) {
      if (wanted.has(id)) continue;
      this.entries.delete(id);
      this.#generation.delete(id);
    }
    await Promise.all([...wanted].filter((id) => !this.entries.has(id)).map((id) => this.refresh(id)));
  }

  /** Reads a run's state unless it is known already. */
  async ensure(runId: string): Promise<void> {
    if (!this.entries.has(runId) && !this.#generation.has(runId)) await this.refresh(runId);
  }

  /** Reads the whole run's state again; a failure leaves the run without controls. */
  async refresh(runId: string): Promise<void> {
    const generation = (this.#generation.get(runId) ?? 0) + 1;
    this.#generation.set(runId, generation);
    let state: RunChangeState | null;
    try {
      state = await this.api.getRunChangeState(runId, null);
    } catch {
      state = null;
    }
    const split = state?.currentState === 'diverged' ? await this.#split(runId) : null;
    if (this.#generation.get(runId) !== generation) return;
    this.entries.set(runId, { ...this.entry(runId), state, split });
  }

  // Each file's own side; null when some file is on neither (or cannot be read).
  async #split(runId: string): Promise<Record<RunAction, string[]> | null> {
    if (!this.api.getRunReviewChanges) return null;
    try {
      const files = await this.api.getRunReviewChanges(runId);
      if (files.length === 0) return null;
      const actions = await Promise.all(files.map(async (f) => offeredAction(await this.api.getRunChangeState(runId, f.path))));
      if (actions.some((a) => a === null)) return null;
      const split: Record<RunAction, string[]> = { undo: [], redo: [] };
      files.forEach((f, i) => split[actions[i]!].push(f.path));
      return split;
    } catch {
      return null;
    }
  }

  /** Reads every tracked run again (files of one run may belong to another's changes too). */
  async refreshAll(): Promise<void> {
    await Promise.all([...this.entries.keys()].map((id) => this.refresh(id)));
  }

  /** Undoes or redoes a run, or one file of it, then reads the states again before the run is idle. */
  async apply(runId: string, action: RunAction, relativePath: string | null = null): Promise<boolean> {
    if (this.entry(runId).busy) return false;
    this.entries.set(runId, { ...this.entry(runId), busy: true, error: null });
    let error: string | null = null;
    // The rest of a run split file by file goes file by file too.
    const split = this.entry(runId).split;
    const paths = relativePath === null && !offeredAction(this.entry(runId).state) && split?.[action].length ? split[action] : [relativePath];
    try {
      for (const path of paths) {
        if (action === 'undo') await this.api.undoRunChanges(runId, path);
        else await this.api.redoRunChanges(runId, path);
      }
    } catch (failure) {
      error = failureText(failure);
    }
    await this.refreshAll();
    if (!this.entries.has(runId)) await this.refresh(runId);
    this.entries.set(runId, { ...this.entry(runId), busy: false, error });
    this.onFilesChanged();
    return error === null;
  }
}
