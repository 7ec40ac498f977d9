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
  const others: string[] = [];
  const api: GitMenuApi = {
    getGitState: vi.fn(async () => gitState(branch)),
    getFolderState: vi.fn(async () => ({
      repoReady: true,
      currentBranch: branch,
      hasChanges: false,
      statusMessage: '',
      branches: [{ name: branch, isCurrent: true }, ...others.map((name) => ({ name, isCurrent: false }))],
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
  return { menu, api, folderChanged, others };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('GitMenuController', () => {
  it('polls git state and the branches every 2 seconds while open and stops when closed', async () => {
    const { menu, api, others } = setup();
    await menu.open();
    expect(api.getGitState).toHaveBeenCalledTimes(1);
    // A branch made outside the menu shows while it is open.
    others.push('made-elsewhere');
    await vi.advanceTimersByTimeAsync(4000);
    expect(api.getGitState).toHaveBeenCalledTimes(3);
    expect(api.getFolderState).toHaveBeenCalledTimes(3);
    expect(menu.folderState?.branches.map((b) => b.name)).toEqual(['main', 'made-elsewhere']);
    menu.close();
    await vi.advanceTimersByTimeAsync(10000);
    expect([vi.mocked(api.getGitState).mock.calls.length, vi.mocked(api.getFolderState).mock.calls.length]).toEqual([3, 3]);
  });

  it("says a text once: git's status line gives way to the same failure; a commit says it was made", async () => {
    const { menu } = setup();
    await menu.open();
    expect(menu.statusLine).toBe('No origin remote found.');
    await menu.push();
    expect([menu.error, menu.statusLine]).toEqual(['No origin remote found.', null]);

    menu.commitMessage = '  Add notes\n\nMore words  ';
    await menu.commitAll();
    expect([menu.notice, menu.error, menu.statusLine]).toEqual(['Committed “Add notes”.', null, 'No origin remote found.']);
    // The next action, or opening the menu again, starts without it.
    await menu.switchBranch('main');
    expect(menu.notice).toBeNull();
    menu.commitMessage = 'x';
    await menu.commitAll();
    menu.close();
    await menu.open();
    expect(menu.notice).toBeNull();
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
