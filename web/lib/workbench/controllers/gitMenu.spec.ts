import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '$lib/api/callCommand';
import { GitMenuController, TIMEOUT_TEXT, type GitMenuApi, type WorkbenchGitState } from './gitMenu.svelte';

const gitState = (currentBranch: string): WorkbenchGitState => ({
  repoReady: true,
  currentBranch,
  originUrl: null,
  originProvider: 'unknown',
  hasChanges: false,
  hasUpstream: false,
  canCreatePr: false,
  statusMessage: 'No origin remote found.',
});

function setup() {
  let branch = 'main';
  const api: GitMenuApi = {
    getGitState: vi.fn(async () => gitState(branch)),
    getFolderState: vi.fn(async () => ({
      repoReady: true,
      currentBranch: branch,
      hasChanges: false,
      statusMessage: '',
      branches: [{ name: branch, isCurrent: true }],
      worktrees: [],
    })),
    createBranch: vi.fn(async (_: string, name: string) => {
      branch = name.trim();
      return null;
    }),
    switchBranch: vi.fn(async () => null),
    deleteBranch: vi.fn(async () => {
      throw new ApiError('deleteBranch', "Can't delete the current branch.");
    }),
    commitAll: vi.fn(async () => null),
    pushBranch: vi.fn(async () => {
      throw new ApiError('pushBranch', 'No origin remote found.');
    }),
    getPrUrl: vi.fn(async () => 'https://example.test/o/r/compare/main...feature?quick_pull=1'),
    openUrl: vi.fn(async () => null),
  };
  const folderChanged = vi.fn();
  const menu = new GitMenuController(api, () => 'w', folderChanged);
  return { menu, api, folderChanged };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('GitMenuController', () => {
  it('polls git state every 2 seconds while open and stops when closed', async () => {
    const { menu, api } = setup();
    await menu.open();
    expect(api.getGitState).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(4000);
    expect(api.getGitState).toHaveBeenCalledTimes(3);
    menu.close();
    await vi.advanceTimersByTimeAsync(10000);
    expect(api.getGitState).toHaveBeenCalledTimes(3);
  });

  it('gives up after 30 seconds without an answer, and an action starts it again', async () => {
    const { menu, api } = setup();
    await menu.open();
    api.getGitState = vi.fn(() => new Promise<never>(() => {}));
    await vi.advanceTimersByTimeAsync(2000 + 30000);
    expect(menu.error).toBe(TIMEOUT_TEXT);
    await vi.advanceTimersByTimeAsync(10000);
    expect(api.getGitState).toHaveBeenCalledTimes(1);

    api.getGitState = vi.fn(async () => gitState('main'));
    await menu.switchBranch('main');
    expect(menu.error).toBeNull();
    await vi.advanceTimersByTimeAsync(2000);
    expect(api.getGitState).toHaveBeenCalledTimes(2);
  });

  it('refreshes git and folder state after each action, successful or not, and shows the failure text', async () => {
    const { menu, api, folderChanged } = setup();
    await menu.open();
    menu.branchName = '  feature  ';
    expect(await menu.createBranch()).toBe(true);
    expect([menu.gitState?.currentBranch, menu.folderState?.branches[0].name, menu.branchName]).toEqual(['feature', 'feature', '']);

    const calls = vi.mocked(api.getFolderState).mock.calls.length;
    const cases: [() => Promise<boolean>, string | null][] = [
      [() => menu.deleteBranch('feature'), "Can't delete the current branch."],
      [() => menu.push(), 'No origin remote found.'],
      [() => ((menu.commitMessage = 'Save'), menu.commitAll()), null],
    ];
    for (const [action, error] of cases) {
      expect(await action()).toBe(error === null);
      expect(menu.error).toBe(error);
    }
    expect(api.commitAll).toHaveBeenCalledWith('w', 'Save');
    expect(vi.mocked(api.getFolderState).mock.calls.length).toBe(calls + cases.length);
    expect(folderChanged).toHaveBeenCalledTimes(cases.length + 1);
  });

  it('opens the pull-request link in the default browser, or shows why there is none', async () => {
    const { menu, api } = setup();
    await menu.openPullRequest();
    expect(api.openUrl).toHaveBeenCalledWith('https://example.test/o/r/compare/main...feature?quick_pull=1');
    api.getPrUrl = vi.fn(async () => {
      throw new ApiError('getPrUrl', 'No origin remote found.');
    });
    expect(await menu.openPullRequest()).toBe(false);
    expect(menu.error).toBe('No origin remote found.');
    expect(api.openUrl).toHaveBeenCalledTimes(1);
  });
});
