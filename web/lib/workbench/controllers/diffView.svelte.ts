// The diff view: the selected run's changes ("lastTurn") or the working tree's ("allCurrent"), one file
// shown at a time, with undo of one file or all and, for a run, redo.
import { failureText } from './failure';
import { offeredAction, type RunAction, type RunChangeState, type RunChangesStore } from './runChanges.svelte';

export type DiffMode = 'lastTurn' | 'allCurrent';
export type DiffLayout = 'unified' | 'split';

export interface ReviewChange {
  path: string;
  status: string;
  kind: string;
  originalPath: string | null;
  before: string | null;
  after: string | null;
}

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
  /** The selected file's own state in "lastTurn". */
  fileState = $state<RunChangeState | null>(null);
  loading = $state(false);
  busy = $state(false);
  error = $state<string | null>(null);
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

  get runAction(): RunAction | null {
    return this.mode === 'lastTurn' ? offeredAction(this.runState) : null;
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
    if (runId === this.runId && this.files.length > 0) return this.refresh();
    this.runId = runId;
    return this.refresh();
  }

  select(path: string | null): Promise<void> {
    this.selectedPath = path;
    return this.#readFileState(++this.#generation);
  }

  /** Lists the current mode's changes again, keeping the selection when the file is still listed. */
  async refresh(): Promise<void> {
    const generation = ++this.#generation;
    const mode = this.mode;
    const runId = this.runId;
    this.loading = true;
    let files: ReviewChange[] = [];
    let error: string | null = null;
    try {
      if (mode === 'allCurrent') files = await this.api.getReviewChanges(this.workbenchId());
      else if (runId) {
        [files] = await Promise.all([this.api.getRunReviewChanges(runId), this.runs.refresh(runId)]);
      }
    } catch (failure) {
      error = failureText(failure);
    }
    if (generation !== this.#generation) return;
    this.files = files;
    this.error = error;
    this.loading = false;
    if (!files.some((f) => f.path === this.selectedPath)) this.selectedPath = files[0]?.path ?? null;
    await this.#readFileState(generation);
  }

  async #readFileState(generation: number): Promise<void> {
    const path = this.selectedPath;
    const runId = this.runId;
    let state: RunChangeState | null = null;
    if (this.mode === 'lastTurn' && runId && path !== null) {
      try {
        state = await this.api.getRunChangeState(runId, path);
      } catch {
        state = null;
      }
    }
    if (generation === this.#generation) this.fileState = state;
  }

  /** Undo or redo of the selected file (`path` given) or of everything the view lists. */
  async apply(action: RunAction, path: string | null): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.error = null;
    try {
      if (this.mode === 'lastTurn') {
        if (!this.runId) return;
        await this.runs.apply(this.runId, action, path);
        this.error = this.runs.entry(this.runId).error;
      } else if (action === 'undo') {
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
}
