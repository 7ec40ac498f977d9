import { describe, expect, it, vi } from 'vitest';
import type { WorkbenchWorktree } from './gitMenu.svelte';
import { WorktreesController, type FolderPreferences, type WorktreesApi } from './worktrees.svelte';

const tree: WorkbenchWorktree = { path: '/x/shop-feature', branch: 'feature', isCurrent: false, isMain: false };

function setup(preferences: FolderPreferences | Error, unsavedEdits = false) {
  const api: WorktreesApi<{ id: string }> = {
    createWorktree: vi.fn(async () => tree),
    openWorktree: vi.fn(async (_: string, __: string, mode: string) => ({ id: mode === 'newWorkbench' ? 'w2' : 'w' })),
    deleteWorktree: vi.fn(async () => null),
    getFolderPreferences: vi.fn(async () => {
      if (preferences instanceof Error) throw preferences;
      return preferences;
    }),
    updateFolderPreferences: vi.fn(async (p: FolderPreferences) => p),
  };
  const hooks = {
    run: vi.fn(async (work: () => Promise<unknown>) => {
      try {
        await work();
        return true;
      } catch {
        return false;
      }
    }),
    openedBeside: vi.fn(),
    replaced: vi.fn(),
    hasUnsavedEdits: () => unsavedEdits,
  };
  return { api, hooks, worktrees: new WorktreesController(api, () => 'w', hooks) };
}

const ask = { worktreeOpenBehavior: 'ask', worktreeDeleteBranchBehavior: 'ask' };

describe('WorktreesController', () => {
  it.each([
    ['newWorkbench', 'openedBeside', 'w2'],
    ['replaceCurrent', 'replaced', 'w'],
  ] as const)('a new worktree opens by the preference %s', async (behavior, hook, id) => {
    const { worktrees, api, hooks } = setup({ ...ask, worktreeOpenBehavior: behavior });
    worktrees.branchName = 'feature';
    await worktrees.create();
    expect(api.createWorktree).toHaveBeenCalledWith('w', 'feature');
    expect(api.openWorktree).toHaveBeenCalledWith('w', tree.path, behavior);
    expect(hooks[hook]).toHaveBeenCalledWith({ id });
    expect(worktrees.question).toBeNull();
  });

  it('"ask" asks, and the answer opens it', async () => {
    const { worktrees, api, hooks } = setup(ask);
    await worktrees.create();
    expect(worktrees.question).toEqual({ kind: 'open', worktree: tree });
    expect(api.openWorktree).not.toHaveBeenCalled();
    await worktrees.open(tree, 'newWorkbench');
    expect([worktrees.question, hooks.openedBeside.mock.calls.length]).toEqual([null, 1]);
    expect(api.updateFolderPreferences).not.toHaveBeenCalled();
  });

  it.each([
    ['deleteBranch', true],
    ['keepBranch', false],
  ] as const)('deleting follows the preference %s without asking', async (behavior, deleteBranch) => {
    const { worktrees, api } = setup({ ...ask, worktreeDeleteBranchBehavior: behavior });
    await worktrees.delete(tree);
    expect(api.deleteWorktree).toHaveBeenCalledWith('w', tree.path, deleteBranch);
  });

  it('a remembered delete choice is merged into the preferences and used next time', async () => {
    const { worktrees, api } = setup({ worktreeOpenBehavior: 'newWorkbench', worktreeDeleteBranchBehavior: 'ask' });
    await worktrees.delete(tree);
    expect(worktrees.question).toEqual({ kind: 'delete', worktree: tree });
    await worktrees.delete(tree, 'keepBranch', true);
    expect(api.updateFolderPreferences).toHaveBeenCalledWith({ worktreeOpenBehavior: 'newWorkbench', worktreeDeleteBranchBehavior: 'keepBranch' });
    expect(api.deleteWorktree).toHaveBeenLastCalledWith('w', tree.path, false);
    await worktrees.delete(tree);
    expect(api.deleteWorktree).toHaveBeenCalledTimes(2);
    expect(worktrees.question).toBeNull();
  });

  it('unreadable preferences log and ask for both', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { worktrees } = setup(new Error('disk'));
    await worktrees.delete(tree);
    expect(logged).toHaveBeenCalledWith('Failed to read folder preferences:', expect.any(Error));
    expect(worktrees.question?.kind).toBe('delete');
  });

  it.each([
    ['by the preference, kept', 'replaceCurrent', undefined, false],
    ['by the preference, discarded', 'replaceCurrent', undefined, true],
    ['asked, kept', 'ask', 'replaceCurrent', false],
    ['asked, discarded', 'ask', 'replaceCurrent', true],
  ] as const)('opening in place with unsaved edits asks first (%s)', async (_, behavior, mode, discard) => {
    const { worktrees, api, hooks } = setup({ ...ask, worktreeOpenBehavior: behavior }, true);
    await worktrees.open(tree, mode);
    expect(worktrees.question).toEqual({ kind: 'discard', worktree: tree });
    expect(api.openWorktree).not.toHaveBeenCalled();
    if (discard) await worktrees.open(tree, 'replaceCurrent', true);
    else worktrees.dismiss();
    expect(worktrees.question).toBeNull();
    expect(api.openWorktree).toHaveBeenCalledTimes(discard ? 1 : 0);
    expect(hooks.replaced).toHaveBeenCalledTimes(discard ? 1 : 0);
  });

  it('opening beside keeps the edits and does not ask', async () => {
    const { worktrees, hooks } = setup(ask, true);
    await worktrees.open(tree, 'newWorkbench');
    expect([worktrees.question, hooks.openedBeside.mock.calls.length]).toEqual([null, 1]);
  });
});
