// The diff view: the selected run's changes ("lastTurn") or the working tree's ("allCurrent"), one file
// shown at a time, with undo of one file or all and, for a run, redo. The working tree's undo cannot be
// redone, so it asks first, naming what goes back.
import { Confirmation } from '$lib/utils/confirmation.svelte';
import { undoQuestion } from '../reviewChanges';
import type { WorkbenchReviewChange } from '../types';
import { failureText } from './failure';
import { offeredAction, type RunAction, type RunChangeState, type RunChangesStore } from './runChanges.svelte';

export type DiffMode = 'lastTurn' | 'allCurrent';
export type DiffLayout = 'unified' | 'split';

export type ReviewChange = WorkbenchReviewChange;

export interface DiffViewApi {
  getRunReviewChanges(runId: string): Promise<ReviewChange[]>;
  getRunChangeState(runId: string, relativePath: string | null): Promise<RunChangeState>;
  getReviewChanges(workbenchId: string): Promise<ReviewChange[]>;
  undoReviewChanges(workbenchId: string, relativePath: string | null): Promise<null>;
}

export class DiffViewController {
  mode = $state<DiffMode>('lastTurn');
  layout = $state<DiffLayout>('unified');
  runId = $state<string | null>(null);
  files = $state<ReviewChange[]>([]);
  selectedPath = $state<string | null>(null);
  /** Each listed file's own state in "lastTurn" (null where it could not be read). */
  fileStates = $state<Record<string, RunChangeState | null>>({});
  loading = $state(false);
  busy = $state(false);
  error = $state<string | null>(null);
  /** The question before the working tree's changes are undone. */
  readonly confirmation = new Confirmation();
  #generation = 0;

  constructor(
    private readonly api: DiffViewApi,
    private readonly runs: RunChangesStore,
    private readonly workbenchId: () => string,
    private readonly onModeChange: (mode: DiffMode) => void = () => {},
    private readonly onFilesChanged: () => void = () => {},
  ) {}

  get selected(): ReviewChange | null {
    return this.files.find((f) => f.path === this.selectedPath) ?? null;
  }

  /** The whole run's state in "lastTurn". */
  get runState(): RunChangeState | null {
    return this.runId ? this.runs.entry(this.runId).state : null;
  }

  get fileState(): RunChangeState | null {
    return this.selectedPath === null ? null : (this.fileStates[this.selectedPath] ?? null);
  }

  /**
   * What "all" does for the run: undo while the run is applied, redo when it is only undone. A run
   * partly undone file by file, with every file on one of its two sides, offers to undo the rest.
   */
  get runAction(): RunAction | null {
    if (this.mode !== 'lastTurn') return null;
    const whole = offeredAction(this.runState);
    if (whole || this.runState?.currentState !== 'diverged') return whole;
    const actions = this.files.map((f) => offeredAction(this.fileStates[f.path]));
    if (actions.some((a) => a === null)) return null;
    return actions.includes('undo') ? 'undo' : 'redo';
  }

  get fileAction(): RunAction | null {
    return this.mode === 'lastTurn' ? offeredAction(this.fileState) : this.selected ? 'undo' : null;
  }

  setMode(mode: DiffMode): Promise<void> {
    if (mode === this.mode) return this.refresh();
    this.mode = mode;
    this.onModeChange(mode);
    return this.refresh();
  }

  /** Shows this run's changes in "lastTurn" (null: none selected). */
  showRun(runId: string | null): Promise<void> {
    this.runId = runId;
    return this.refresh();
  }

  select(path: string | null): void {
    this.selectedPath = path;
  }

  /** Lists the current mode's changes again, keeping the selection when the file is still listed. */
  async refresh(): Promise<void> {
    const generation = ++this.#generation;
    const mode = this.mode;
    const runId = this.runId;
    this.loading = true;
    let files: ReviewChange[] = [];
    const states: Record<string, RunChangeState | null> = {};
    let error: string | null = null;
    try {
      if (mode === 'allCurrent') files = await this.api.getReviewChanges(this.workbenchId());
      else if (runId) {
        [files] = await Promise.all([this.api.getRunReviewChanges(runId), this.runs.refresh(runId)]);
        await Promise.all(
          files.map(async (f) => {
            states[f.path] = await this.api.getRunChangeState(runId, f.path).catch(() => null);
          }),
        );
      }
    } catch (failure) {
      error = failureText(failure);
    }
    if (generation !== this.#generation) return;
    this.files = files;
    this.fileStates = states;
    this.error = error;
    this.loading = false;
    if (!files.some((f) => f.path === this.selectedPath)) this.selectedPath = files[0]?.path ?? null;
  }

  /** Undo or redo of one file (`path` given) or of everything the view lists. */
  async apply(action: RunAction, path: string | null): Promise<void> {
    if (this.busy) return;
    if (this.mode === 'allCurrent' && !(await this.confirmation.confirm(undoQuestion(this.files, path)))) return;
    if (this.busy) return;
    this.busy = true;
    this.error = null;
    try {
      if (this.mode === 'lastTurn') await this.#applyRun(action, path);
      else if (action === 'undo') {
        try {
          await this.api.undoReviewChanges(this.workbenchId(), path);
        } catch (failure) {
          this.error = failureText(failure);
        }
        this.onFilesChanged();
      }
      const error = this.error;
      await this.refresh();
      this.error ??= error;
    } finally {
      this.busy = false;
    }
  }

  async #applyRun(action: RunAction, path: string | null): Promise<void> {
    const runId = this.runId;
    if (!runId) return;
    const whole = offeredAction(this.runState);
    // The rest of a run undone file by file goes file by file too.
    const paths =
      path !== null || whole === action
        ? [path]
        : this.files.map((f) => f.path).filter((p) => offeredAction(this.fileStates[p]) === action);
    for (const each of paths) {
      if (!(await this.runs.apply(runId, action, each))) {
        this.error = this.runs.entry(runId).error;
        return;
      }
    }
  }
}
