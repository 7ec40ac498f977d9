// Worktrees of the linked repository: create one, open it as a new workbench or in this one, delete it
// with or without its branch. What to do follows the folder preferences; "ask" asks the user, and a
// remembered delete choice is stored back into the preferences.
import type { WorkbenchFolderPreferences, WorkbenchWorktree } from '../types';

export type OpenMode = 'newWorkbench' | 'replaceCurrent';
export type DeleteChoice = 'deleteBranch' | 'keepBranch';

export type FolderPreferences = WorkbenchFolderPreferences;

export const ASK_PREFERENCES: FolderPreferences = { worktreeOpenBehavior: 'ask', worktreeDeleteBranchBehavior: 'ask' };

export interface WorktreesApi<W> {
  createWorktree(workbenchId: string, branchName: string): Promise<WorkbenchWorktree>;
  openWorktree(workbenchId: string, path: string, openMode: OpenMode): Promise<W>;
  deleteWorktree(workbenchId: string, path: string, deleteBranch: boolean): Promise<null>;
  getFolderPreferences(): Promise<FolderPreferences>;
  updateFolderPreferences(preferences: FolderPreferences): Promise<FolderPreferences>;
}

export interface WorktreeHooks<W> {
  /** Runs git work with the git menu's refresh afterwards; false when it failed. */
  run(work: () => Promise<unknown>): Promise<boolean>;
  /** A new workbench of the worktree, to be placed beside this one. */
  openedBeside(workbench: W): void | Promise<void>;
  /** This workbench, now linked to the worktree. */
  replaced(workbench: W): void | Promise<void>;
  /** The editor has edits that opening a worktree in this workbench would discard. */
  hasUnsavedEdits?(): boolean;
}

export type WorktreeQuestion =
  | { kind: 'open'; worktree: WorkbenchWorktree }
  | { kind: 'discard'; worktree: WorkbenchWorktree }
  | { kind: 'delete'; worktree: WorkbenchWorktree };

const openModeOf = (behavior: string): OpenMode | null =>
  behavior === 'newWorkbench' || behavior === 'replaceCurrent' ? behavior : null;
const deleteChoiceOf = (behavior: string): DeleteChoice | null =>
  behavior === 'deleteBranch' || behavior === 'keepBranch' ? behavior : null;

export class WorktreesController<W> {
  preferences = $state<FolderPreferences>({ ...ASK_PREFERENCES });
  /** The question shown to the user, while one is open. */
  question = $state<WorktreeQuestion | null>(null);
  branchName = $state('');
  #loaded: Promise<void> | null = null;

  constructor(
    private readonly api: WorktreesApi<W>,
    private readonly workbenchId: () => string,
    private readonly hooks: WorktreeHooks<W>,
  ) {}

  /** Reads the folder preferences once; on failure both stay "ask". */
  loadPreferences(): Promise<void> {
    this.#loaded ??= this.api.getFolderPreferences().then(
      (preferences) => {
        this.preferences = preferences;
      },
      (error: unknown) => {
        console.error('Failed to read folder preferences:', error);
        this.preferences = { ...ASK_PREFERENCES };
      },
    );
    return this.#loaded;
  }

  /** Creates a worktree on a new branch, then opens it as the preferences say (or asks). */
  async create(): Promise<void> {
    let created: WorkbenchWorktree | null = null;
    const ok = await this.hooks.run(async () => {
      created = await this.api.createWorktree(this.workbenchId(), this.branchName);
    });
    if (!ok || !created) return;
    this.branchName = '';
    await this.open(created);
  }

  /** Opens the worktree by `mode` or the preference, else asks. Opening it in this workbench closes the
   *  editor's tabs, so with unsaved edits it asks first; `discard` is the answer that lets it go on. */
  async open(worktree: WorkbenchWorktree, mode?: OpenMode, discard = false): Promise<void> {
    await this.loadPreferences();
    const chosen = mode ?? openModeOf(this.preferences.worktreeOpenBehavior);
    if (!chosen) {
      this.question = { kind: 'open', worktree };
      return;
    }
    if (chosen === 'replaceCurrent' && !discard && this.hooks.hasUnsavedEdits?.()) {
      this.question = { kind: 'discard', worktree };
      return;
    }
    this.question = null;
    // Placing the new workbench is part of the work: a failure there shows like git's.
    await this.hooks.run(async () => {
      const opened = await this.api.openWorktree(this.workbenchId(), worktree.path, chosen);
      if (chosen === 'newWorkbench') await this.hooks.openedBeside(opened);
      else await this.hooks.replaced(opened);
    });
  }

  async delete(worktree: WorkbenchWorktree, choice?: DeleteChoice, remember = false): Promise<void> {
    await this.loadPreferences();
    const chosen = choice ?? deleteChoiceOf(this.preferences.worktreeDeleteBranchBehavior);
    if (!chosen) {
      this.question = { kind: 'delete', worktree };
      return;
    }
    this.question = null;
    if (remember) await this.#remember(chosen);
    await this.hooks.run(() => this.api.deleteWorktree(this.workbenchId(), worktree.path, chosen === 'deleteBranch'));
  }

  async #remember(choice: DeleteChoice): Promise<void> {
    try {
      this.preferences = await this.api.updateFolderPreferences({ ...this.preferences, worktreeDeleteBranchBehavior: choice });
    } catch (error) {
      console.error('Failed to store folder preferences:', error);
    }
  }

  dismiss(): void {
    this.question = null;
  }
}
