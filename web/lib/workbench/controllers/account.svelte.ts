// The Codex account as the panel shows it, the account picture, and the folder preferences the panel reads
// when it opens.
import { failureText } from './failure';
import { SIGN_IN_FIRST, SIGNING_IN } from './composerController.svelte';
import type { CodexAccountStatus, WorkbenchAccountPreferences, WorkbenchFolderPreferences } from './recordTypes';

export const PICTURE_KINDS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg'];
export const ASK_PREFERENCES: WorkbenchFolderPreferences = { worktreeOpenBehavior: 'ask', worktreeDeleteBranchBehavior: 'ask' };

export interface AccountApi {
  getCodexAccountStatus(): Promise<CodexAccountStatus>;
  startCodexLogin(): Promise<CodexAccountStatus>;
  cancelCodexLogin(): Promise<CodexAccountStatus>;
  logoutCodexAccount(): Promise<CodexAccountStatus>;
  getAccountPreferences(): Promise<WorkbenchAccountPreferences>;
  updateAccountAvatarPath(avatarPath: string | null): Promise<WorkbenchAccountPreferences>;
  getFolderPreferences(): Promise<WorkbenchFolderPreferences>;
  updateFolderPreferences(preferences: WorkbenchFolderPreferences): Promise<WorkbenchFolderPreferences>;
  /** The system's file dialog for one picture: its path, or null when cancelled. */
  choosePicture(title: string, extensions: string[]): Promise<string | null>;
}

export type AccountAction = 'cancel' | 'signOut' | 'signIn' | 'none';

export interface AccountButtonView {
  action: AccountAction;
  label: string;
  identity: string | null;
}

export function accountButtonView(status: CodexAccountStatus | null, busy: boolean): AccountButtonView {
  if (!status) return { action: 'none', label: 'Checking Codex…', identity: null };
  if (status.loginInProgress) return { action: busy ? 'none' : 'cancel', label: 'Cancel sign-in', identity: null };
  if (status.signedIn) return { action: busy ? 'none' : 'signOut', label: 'Sign out', identity: status.email ?? 'Signed in to ChatGPT' };
  return { action: busy ? 'none' : 'signIn', label: 'Sign in with ChatGPT', identity: null };
}

/** What the chat pane says about the account before anything is sent; null when there is nothing to say. */
export interface AccountNotice {
  text: string | null;
  /** A failure in full, to be read and copied. */
  error: string | null;
  /** The sign-in address to open by hand (no browser could be opened for it). */
  address: string | null;
  action: 'signIn' | 'cancel' | null;
}

export function accountNotice(status: CodexAccountStatus | null, error: string | null, busy = false): AccountNotice | null {
  if (!status) return error ? { text: null, error, address: null, action: null } : null;
  if (status.loginInProgress) {
    return { text: SIGNING_IN, error: status.lastError ?? error, address: status.authUrl ?? null, action: busy ? null : 'cancel' };
  }
  if (status.signedIn) return error ? { text: null, error, address: null, action: null } : null;
  return { text: SIGN_IN_FIRST, error: error ?? status.lastError, address: null, action: busy ? null : 'signIn' };
}

export class AccountController {
  status = $state<CodexAccountStatus | null>(null);
  busy = $state(false);
  avatarPath = $state<string | null>(null);
  folderPreferences = $state<WorkbenchFolderPreferences>({ ...ASK_PREFERENCES });
  error = $state<string | null>(null);

  readonly #api: AccountApi;
  #settleKnown!: () => void;
  /** Settles once the status has been read (or its read failed) or has come in an update. */
  readonly known: Promise<void> = new Promise<void>((done) => (this.#settleKnown = done));

  constructor(api: AccountApi) {
    this.#api = api;
  }

  get button(): AccountButtonView {
    return accountButtonView(this.status, this.busy);
  }

  get notice(): AccountNotice | null {
    return accountNotice(this.status, this.error, this.busy);
  }

  /** Reads the account, the picture and the folder preferences; unreadable folder preferences ask. */
  async load(): Promise<void> {
    const [status, account, folder] = await Promise.allSettled([
      this.#api.getCodexAccountStatus(),
      this.#api.getAccountPreferences(),
      this.#api.getFolderPreferences(),
    ]);
    if (status.status === 'fulfilled') this.status = status.value;
    else this.error = failureText(status.reason);
    this.#settleKnown();
    if (account.status === 'fulfilled') this.avatarPath = account.value.avatarPath;
    if (folder.status === 'fulfilled') this.folderPreferences = folder.value;
    else {
      console.error('Failed to read folder preferences:', folder.reason);
      this.folderPreferences = { ...ASK_PREFERENCES };
    }
  }

  onAccountUpdated(status: CodexAccountStatus): void {
    this.status = status;
    this.#settleKnown();
  }

  async press(action: AccountAction): Promise<void> {
    const run = { cancel: this.#api.cancelCodexLogin, signOut: this.#api.logoutCodexAccount, signIn: this.#api.startCodexLogin }[
      action as Exclude<AccountAction, 'none'>
    ];
    if (!run || this.busy) return;
    this.busy = true;
    try {
      this.status = await run.call(this.#api);
      this.error = null;
    } catch (error) {
      this.error = failureText(error);
    } finally {
      this.busy = false;
    }
  }

  async choosePicture(): Promise<void> {
    let path: string | null;
    try {
      path = await this.#api.choosePicture('Choose Account Picture', PICTURE_KINDS);
    } catch (error) {
      this.error = failureText(error);
      return;
    }
    if (path) await this.#storePicture(path);
  }

  removePicture(): Promise<void> {
    return this.#storePicture(null);
  }

  async #storePicture(path: string | null): Promise<void> {
    try {
      this.avatarPath = (await this.#api.updateAccountAvatarPath(path)).avatarPath;
      this.error = null;
    } catch (error) {
      this.error = failureText(error);
    }
  }

  /** Stores the delete choice the user asked to remember; the whole object goes, the answer is kept. */
  async rememberDeleteBranch(behavior: 'deleteBranch' | 'keepBranch'): Promise<void> {
    try {
      this.folderPreferences = await this.#api.updateFolderPreferences({
        ...this.folderPreferences,
        worktreeDeleteBranchBehavior: behavior,
      });
    } catch (error) {
      this.error = failureText(error);
    }
  }
}
