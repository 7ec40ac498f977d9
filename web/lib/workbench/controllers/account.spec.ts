import { describe, expect, it, vi } from 'vitest';
import { AccountController, accountButtonView, type AccountApi } from './account.svelte';
import type { CodexAccountStatus } from './recordTypes';

const status = (over: Partial<CodexAccountStatus>) => ({ signedIn: false, loginInProgress: false, email: null, ...over }) as CodexAccountStatus;

function setup(over: Partial<AccountApi> = {}) {
  const api: AccountApi = {
    getCodexAccountStatus: vi.fn(async () => status({ signedIn: true, email: 'ada@example.com' })),
    startCodexLogin: vi.fn(async () => status({ loginInProgress: true })),
    cancelCodexLogin: vi.fn(async () => status({})),
    logoutCodexAccount: vi.fn(async () => status({})),
    getAccountPreferences: vi.fn(async () => ({ avatarPath: '/data/workbench-avatar/a.png' })),
    updateAccountAvatarPath: vi.fn(async (path: string | null) => ({ avatarPath: path && '/data/workbench-avatar/b.png' })),
    getFolderPreferences: vi.fn(async () => ({ worktreeOpenBehavior: 'newWorkbench', worktreeDeleteBranchBehavior: 'ask' })),
    updateFolderPreferences: vi.fn(async (p) => p),
    choosePicture: vi.fn(async () => '/home/ada/me.webp'),
    ...over,
  };
  return { api, account: new AccountController(api) };
}

describe('account', () => {
  it.each([
    [null, 'none', 'Checking Codex…', null],
    [status({ loginInProgress: true }), 'cancel', 'Cancel sign-in', null],
    [status({ signedIn: true, email: 'ada@example.com' }), 'signOut', 'Sign out', 'ada@example.com'],
    [status({ signedIn: true }), 'signOut', 'Sign out', 'Signed in to ChatGPT'],
    [status({}), 'signIn', 'Sign in with ChatGPT', null],
  ])('button for %j', (s, action, label, identity) => {
    expect(accountButtonView(s, false)).toEqual({ action, label, identity });
  });

  it('chooses a picture in "Choose Account Picture" limited to images, and null removes it', async () => {
    const { api, account } = setup();
    await account.load();
    expect(account.avatarPath).toBe('/data/workbench-avatar/a.png');
    await account.choosePicture();
    expect(api.choosePicture).toHaveBeenCalledWith('Choose Account Picture', ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg']);
    expect(api.updateAccountAvatarPath).toHaveBeenCalledWith('/home/ada/me.webp');
    expect(account.avatarPath).toBe('/data/workbench-avatar/b.png');
    await account.removePicture();
    expect(api.updateAccountAvatarPath).toHaveBeenLastCalledWith(null);
    expect(account.avatarPath).toBeNull();
  });

  it('asks for both when the folder preferences cannot be read, and logs why', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { account } = setup({ getFolderPreferences: vi.fn(async () => Promise.reject('disk gone')) });
    await account.load();
    expect(account.folderPreferences).toEqual({ worktreeOpenBehavior: 'ask', worktreeDeleteBranchBehavior: 'ask' });
    expect(log).toHaveBeenCalledWith('Failed to read folder preferences:', 'disk gone');
    log.mockRestore();
  });

  it('merges a remembered delete choice into the whole object and keeps the answer', async () => {
    const { api, account } = setup();
    await account.load();
    await account.rememberDeleteBranch('keepBranch');
    expect(api.updateFolderPreferences).toHaveBeenCalledWith({ worktreeOpenBehavior: 'newWorkbench', worktreeDeleteBranchBehavior: 'keepBranch' });
    expect(account.folderPreferences.worktreeDeleteBranchBehavior).toBe('keepBranch');
  });
});
