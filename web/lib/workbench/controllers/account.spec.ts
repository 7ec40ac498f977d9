import { describe, expect, it, vi } from 'vitest';
import { AccountController, accountButtonView, accountNotice, type AccountApi } from './account.svelte';
import { SIGN_IN_FIRST, SIGNING_IN } from './composerController.svelte';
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

describe('what the chat pane says of the account before a send', () => {
  const status = (over: Partial<CodexAccountStatus>): CodexAccountStatus => ({
    signedIn: false,
    email: null,
    planType: null,
    requiresOpenaiAuth: true,
    loginInProgress: false,
    loginId: null,
    lastError: null,
    ...over,
  });
  const failed = 'Failed to open ChatGPT sign-in: No application is registered as handling this file, and the text goes on past any header';
  it.each([
    ['not read yet', null, null, null],
    ['signed in', status({ signedIn: true }), null, null],
    ['signed out: the sign-in', status({}), null, { text: SIGN_IN_FIRST, error: null, address: null, action: 'signIn' }],
    ['a failed sign-in: its whole error', status({ lastError: failed }), null, { text: SIGN_IN_FIRST, error: failed, address: null, action: 'signIn' }],
    [
      'no browser: the address to open by hand',
      status({ loginInProgress: true, lastError: failed, authUrl: 'https://auth.openai.com/x' }),
      failed,
      { text: SIGNING_IN, error: failed, address: 'https://auth.openai.com/x', action: 'cancel' },
    ],
  ])('%s', (_, given, error, expected) => expect(accountNotice(given, error)).toEqual(expected));
});
