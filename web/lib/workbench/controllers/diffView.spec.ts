import { describe, expect, it, vi } from 'vitest';
import { DiffViewController, type DiffViewApi, type ReviewChange } from './diffView.svelte';
import { RunChangesStore, type RunChangeState } from './runChanges.svelte';

const change = (path: string, before: string | null, after: string | null): ReviewChange => ({
  path,
  status: before === null ? 'added' : after === null ? 'deleted' : 'modified',
  kind: before === null ? 'add' : after === null ? 'delete' : 'update',
  originalPath: null,
  before,
  after,
});

// A folder whose files each hold either a run's before or after text.
function setup() {
  const runFiles: Record<string, ReviewChange[]> = {
    r1: [change('a.txt', 'a\n', 'a2\n'), change('new.txt', null, 'n\n')],
    r2: [change('b.txt', 'b\n', 'b2\n')],
  };
  const undone = new Set<string>();
  const edited = new Set<string>();
  const stateOf = (runId: string, path: string | null): RunChangeState => {
    const files = runFiles[runId].filter((f) => path === null || f.path === path);
    if (path !== null && files.length === 0) throw 'That file no longer has changes to undo.';
    const back = files.filter((f) => undone.has(`${runId}:${f.path}`)).length;
    const touched = files.some((f) => edited.has(f.path));
    const canUndo = back === 0 && !touched;
    const canRedo = back === files.length && !touched;
    return { hasChanges: true, canUndo, canRedo, currentState: canUndo ? 'applied' : canRedo ? 'undone' : 'diverged' };
  };
  let working: ReviewChange[] = [change('a.txt', 'a\n', 'a2\n'), change('c.txt', 'c\n', 'c2\n')];
  const api: DiffViewApi = {
    getRunReviewChanges: vi.fn(async (runId: string) => runFiles[runId]),
    getRunChangeState: vi.fn(async (runId: string, path: string | null) => stateOf(runId, path)),
    getReviewChanges: vi.fn(async () => working),
    undoReviewChanges: vi.fn(async (_: string, path: string | null) => {
      if (working.length === 0) throw 'Nothing to undo.';
      working = path === null ? [] : working.filter((f) => f.path !== path);
      return null;
    }),
  };
  const runs = new RunChangesStore({
    getRunChangeState: api.getRunChangeState,
    undoRunChanges: async (runId, path) => {
      for (const f of runFiles[runId]) if (path === null || f.path === path) undone.add(`${runId}:${f.path}`);
      return null;
    },
    redoRunChanges: async (runId, path) => {
      for (const f of runFiles[runId]) if (path === null || f.path === path) undone.delete(`${runId}:${f.path}`);
      return null;
    },
  });
  const modes: string[] = [];
  const view = new DiffViewController(api, runs, () => 'w', (mode) => modes.push(mode));
  return { view, api, runs, modes, edited };
}

describe('DiffViewController', () => {
  it('"lastTurn" lists the run\'s files; undo of one file, then all, then redo', async () => {
    const { view, runs } = setup();
    await view.showRun('r1');
    expect(view.files.map((f) => f.path)).toEqual(['a.txt', 'new.txt']);
    expect([view.selectedPath, view.runAction, view.fileAction]).toEqual(['a.txt', 'undo', 'undo']);

    await view.apply('undo', 'a.txt');
    expect([view.runState?.currentState, view.fileAction]).toEqual(['diverged', 'redo']);
    view.select('new.txt');
    expect([view.fileAction, view.runAction]).toEqual(['undo', 'undo']);
    const undo = vi.spyOn(runs, 'apply');
    await view.apply('undo', null);
    expect(undo.mock.calls).toEqual([['r1', 'undo', 'new.txt']]);
    expect([view.runState?.currentState, view.runAction, view.fileAction]).toEqual(['undone', 'redo', 'redo']);
    await view.apply('redo', null);
    expect(undo.mock.calls.at(-1)).toEqual(['r1', 'redo', null]);
    expect([view.runState?.currentState, view.runAction, view.fileAction]).toEqual(['applied', 'undo', 'undo']);
  });

  it('a run with a file changed by hand offers no action for all, only for its untouched files', async () => {
    const { view, edited } = setup();
    edited.add('a.txt');
    await view.showRun('r1');
    expect([view.runState?.currentState, view.runAction, view.fileAction]).toEqual(['diverged', null, null]);
    view.select('new.txt');
    expect(view.fileAction).toBe('undo');
  });

  it('an earlier run stays reviewable and undoable after a later one', async () => {
    const { view, runs } = setup();
    await view.showRun('r2');
    await view.showRun('r1');
    expect(view.files.map((f) => f.path)).toEqual(['a.txt', 'new.txt']);
    await view.apply('undo', null);
    expect(runs.entry('r1').state?.currentState).toBe('undone');
    expect(runs.entry('r2').state?.currentState).toBe('applied');
  });

  it('"allCurrent" asks once before it undoes one file or all, and a failure shows its text', async () => {
    const { view, api } = setup();
    // The answer to the question each undo asks, given as soon as it is asked.
    const answered = async (answer: boolean, path: string | null) => {
      const done = view.apply('undo', path);
      expect(view.confirmation.current?.message).toContain(path ?? '2 files go back');
      if (answer) view.confirmation.accept({ checkboxChecked: false });
      else view.confirmation.cancel();
      await done;
    };
    await view.setMode('allCurrent');
    expect(view.files.map((f) => f.path)).toEqual(['a.txt', 'c.txt']);
    view.select('c.txt');
    await answered(false, 'c.txt');
    expect(api.undoReviewChanges).not.toHaveBeenCalled();
    await answered(true, 'c.txt');
    expect(api.undoReviewChanges).toHaveBeenCalledExactlyOnceWith('w', 'c.txt');
    expect([view.files.map((f) => f.path), view.selectedPath]).toEqual([['a.txt'], 'a.txt']);

    vi.mocked(api.undoReviewChanges).mockRejectedValueOnce('Nothing to undo.');
    view.files = [...view.files, change('c.txt', 'c\n', 'c2\n')];
    await answered(true, null);
    expect(view.error).toBe('Nothing to undo.');
    expect(view.confirmation.current).toBeNull();
  });

  it('a run\'s undo, which can be redone, asks nothing', async () => {
    const { view } = setup();
    await view.showRun('r1');
    await view.apply('undo', 'a.txt');
    expect([view.confirmation.current, view.fileAction]).toEqual([null, 'redo']);
  });

  it('a slow listing of the old mode does not replace the new one', async () => {
    const { view, api } = setup();
    let release!: (files: ReviewChange[]) => void;
    api.getRunReviewChanges = vi.fn(() => new Promise<ReviewChange[]>((resolve) => (release = resolve)));
    const slow = view.showRun('r1');
    await view.setMode('allCurrent');
    release([change('stale.txt', 'x', 'y')]);
    await slow;
    expect(view.files.map((f) => f.path)).toEqual(['a.txt', 'c.txt']);
  });
});
