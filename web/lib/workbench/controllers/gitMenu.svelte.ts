// The git menu: the folder's git state beside commit, push and pull-request actions, the branches and the
// worktrees. While open it asks for the git state and the branches every 2 seconds; an answer that takes
// longer than 30 seconds ends the polling with a message until the menu is opened again or an action runs.
import type { WorkbenchFolderState, WorkbenchGitState } from '../types';
import { failureText } from './failure';

export type { WorkbenchBranch, WorkbenchFolderState, WorkbenchGitState, WorkbenchWorktree } from '../types';

export interface GitMenuApi {
  getGitState(workbenchId: string): Promise<WorkbenchGitState>;
  getFolderState(workbenchId: string): Promise<WorkbenchFolderState>;
  createBranch(workbenchId: string, name: string): Promise<null>;
  switchBranch(workbenchId: string, name: string): Promise<null>;
  deleteBranch(workbenchId: string, name: string): Promise<null>;
  commitAll(workbenchId: string, message: string): Promise<null>;
  pushBranch(workbenchId: string): Promise<null>;
  getPrUrl(workbenchId: string): Promise<string>;
  openUrl(url: string): Promise<unknown>;
}

export const POLL_MS = 2000;
export const ANSWER_TIMEOUT_MS = 30_000;
export const TIMEOUT_TEXT = 'Git did not answer within 30 seconds.';

class TimedOut extends Error {}

/** The answer, or a TimedOut failure once `ms` have passed without one. */
function within<T>(promise: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new TimedOut(TIMEOUT_TEXT)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

export class GitMenuController {
  isOpen = $state(false);
  gitState = $state<WorkbenchGitState | null>(null);
  folderState = $state<WorkbenchFolderState | null>(null);
  /** The failure of the last action, or why git's state could not be read. */
  error = $state<string | null>(null);
  /** What the last action did, where nothing else shows it (a commit). */
  notice = $state<string | null>(null);
  busy = $state(false);
  commitMessage = $state('');
  branchName = $state('');
  #timer: ReturnType<typeof setTimeout> | null = null;
  #session = 0;

  constructor(
    private readonly api: GitMenuApi,
    private readonly workbenchId: () => string,
    private readonly onFolderChanged: () => void = () => {},
  ) {}

  async open(): Promise<void> {
    if (this.isOpen) return;
    this.isOpen = true;
    this.error = null;
    this.notice = null;
    const session = ++this.#session;
    await this.refresh();
    this.#schedule(session);
  }

  close(): void {
    this.isOpen = false;
    this.#session++;
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }

  toggle(): Promise<void> {
    if (this.isOpen) {
      this.close();
      return Promise.resolve();
    }
    return this.open();
  }

  #schedule(session: number): void {
    if (!this.isOpen || session !== this.#session) return;
    this.#timer = setTimeout(async () => {
      this.#timer = null;
      if (session !== this.#session) return;
      if (await this.refresh()) this.#schedule(session);
    }, POLL_MS);
  }

  /** Reads git state; false when git did not answer in time (polling stops). */
  async #readGitState(): Promise<boolean> {
    try {
      this.gitState = await within(this.api.getGitState(this.workbenchId()), ANSWER_TIMEOUT_MS);
      if (this.error === TIMEOUT_TEXT) this.error = null;
      return true;
    } catch (failure) {
      if (failure instanceof TimedOut) {
        this.error = TIMEOUT_TEXT;
        return false;
      }
      this.error = failureText(failure);
      return true;
    }
  }

  async #readFolderState(): Promise<boolean> {
    try {
      this.folderState = await within(this.api.getFolderState(this.workbenchId()), ANSWER_TIMEOUT_MS);
      return true;
    } catch (failure) {
      this.error = failure instanceof TimedOut ? TIMEOUT_TEXT : failureText(failure);
      return !(failure instanceof TimedOut);
    }
  }

  /** Git's status line, unless the last failure already says the same. */
  get statusLine(): string | null {
    const status = this.gitState?.statusMessage;
    return status && status !== this.error ? status : null;
  }

  /** Reads git and folder state again. */
  async refresh(): Promise<boolean> {
    const [git, folder] = await Promise.all([this.#readGitState(), this.#readFolderState()]);
    return git && folder;
  }

  /**
   * Runs one action; git, folder and the panel's file state are read again afterwards whether it
   * succeeded or not, and its failure text stays shown.
   */
  async #act(work: () => Promise<unknown>): Promise<boolean> {
    if (this.busy) return false;
    this.busy = true;
    this.error = null;
    this.notice = null;
    let error: string | null = null;
    try {
      await work();
    } catch (failure) {
      error = failureText(failure);
    }
    const session = this.#session;
    const answered = await this.refresh();
    this.onFolderChanged();
    if (error !== null) this.error = error;
    this.busy = false;
    // An action after a timeout starts the polling again.
    if (answered && this.isOpen && this.#timer === null && session === this.#session) this.#schedule(session);
    return error === null;
  }

  async createBranch(): Promise<boolean> {
    const ok = await this.#act(() => this.api.createBranch(this.workbenchId(), this.branchName));
    if (ok) this.branchName = '';
    return ok;
  }

  switchBranch(name: string): Promise<boolean> {
    return this.#act(() => this.api.switchBranch(this.workbenchId(), name));
  }

  deleteBranch(name: string): Promise<boolean> {
    return this.#act(() => this.api.deleteBranch(this.workbenchId(), name));
  }

  async commitAll(): Promise<boolean> {
    const message = this.commitMessage.trim().split('\n')[0];
    const ok = await this.#act(() => this.api.commitAll(this.workbenchId(), this.commitMessage));
    if (ok) {
      this.commitMessage = '';
      this.notice = `Committed “${message}”.`;
    }
    return ok;
  }

  push(): Promise<boolean> {
    return this.#act(() => this.api.pushBranch(this.workbenchId()));
  }

  /** Opens the pull-request link in the default browser. */
  openPullRequest(): Promise<boolean> {
    return this.#act(async () => this.api.openUrl(await this.api.getPrUrl(this.workbenchId())));
  }

  /** Runs other git work (the worktrees') with the same refresh afterwards. */
  run(work: () => Promise<unknown>): Promise<boolean> {
    return this.#act(work);
  }
}
