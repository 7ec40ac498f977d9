// The panel's diff view, run changes, git menu and worktrees, made together and kept up to date by the
// Workbench's file and run events.
import { DiffViewController, type DiffMode, type DiffViewApi } from './diffView.svelte';
import { GitMenuController, type GitMenuApi } from './gitMenu.svelte';
import { RunChangesStore, type RunChangesApi } from './runChanges.svelte';
import { WorktreesController, type WorktreesApi } from './worktrees.svelte';

export type GitRegionApi<W> = RunChangesApi & DiffViewApi & GitMenuApi & WorktreesApi<W>;

export interface GitRegionHooks<W> {
  workbenchId(): string;
  /** Tells the rest of the panel that files or git state changed (explorer, editor, folder name). */
  folderChanged(): void;
  diffModeChanged(mode: DiffMode): void;
  openedBeside(workbench: W): void | Promise<void>;
  replaced(workbench: W): void | Promise<void>;
  hasUnsavedEdits?(): boolean;
}

// File events come in bursts (one per path of an undo); one refresh follows the last of them.
const SETTLE_MS = 150;

export class GitRegion<W> {
  readonly runChanges: RunChangesStore;
  readonly diffView: DiffViewController;
  readonly gitMenu: GitMenuController;
  readonly worktrees: WorktreesController<W>;
  #timer: ReturnType<typeof setTimeout> | null = null;

  constructor(api: GitRegionApi<W>, hooks: GitRegionHooks<W>) {
    this.runChanges = new RunChangesStore(api, () => hooks.folderChanged());
    this.diffView = new DiffViewController(api, this.runChanges, hooks.workbenchId, hooks.diffModeChanged, () =>
      hooks.folderChanged(),
    );
    this.gitMenu = new GitMenuController(api, hooks.workbenchId, () => hooks.folderChanged());
    this.worktrees = new WorktreesController(api, hooks.workbenchId, {
      run: (work) => this.gitMenu.run(work),
      openedBeside: hooks.openedBeside,
      replaced: hooks.replaced,
      hasUnsavedEdits: () => hooks.hasUnsavedEdits?.() ?? false,
    });
  }

  /** A file of the folder changed (an edit, a save, an undo): run states and the diff are read again. */
  fileUpdated(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = setTimeout(() => {
      this.#timer = null;
      void this.runChanges.refreshAll();
      if (!this.diffView.busy) void this.diffView.refresh();
    }, SETTLE_MS);
  }

  /** A run stored its changes: its state is read, and the diff view follows when it shows that run. */
  runChanged(runId: string): void {
    void this.runChanges.refresh(runId);
    if (this.diffView.mode === 'allCurrent' || this.diffView.runId === runId) void this.diffView.refresh();
  }

  destroy(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.gitMenu.close();
  }
}
