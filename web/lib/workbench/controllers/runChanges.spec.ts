import { describe, expect, it, vi } from 'vitest';
import { offeredAction, offeredActions, RunChangesStore, type RunChangeState, type RunChangesApi } from './runChanges.svelte';

const state = (currentState: string, canUndo: boolean, canRedo: boolean, hasChanges = true): RunChangeState => ({
  hasChanges,
  canUndo,
  canRedo,
  currentState,
});

describe('offeredAction', () => {
  it.each([
    ['applied', state('applied', true, false), 'undo'],
    ['equal sides', state('applied', true, true), 'undo'],
    ['undone', state('undone', false, true), 'redo'],
    ['diverged', state('diverged', false, false), null],
    ['empty', state('empty', false, false, false), null],
    ['unknown', null, null],
  ])('%s', (_, given, expected) => expect(offeredAction(given)).toBe(expected));
});

function fakeDisk(runs: Record<string, RunChangeState>) {
  const api: RunChangesApi = {
    getRunReviewChanges: vi.fn(async () => []),
    getRunChangeState: vi.fn(async (runId: string) => {
      const found = runs[runId];
      if (!found) throw new Error('Query returned no rows');
      return found;
    }),
    undoRunChanges: vi.fn(async (runId: string) => {
      runs[runId] = state('undone', false, true);
      return null;
    }),
    redoRunChanges: vi.fn(async (runId: string) => {
      runs[runId] = state('applied', true, false);
      return null;
    }),
  };
  return api;
}

describe('RunChangesStore', () => {
  it('keeps every named run undoable on its own, not only the latest', async () => {
    const runs = { r1: state('applied', true, false), r2: state('applied', true, false) };
    const store = new RunChangesStore(fakeDisk(runs));
    await store.track(['r1', 'r2']);
    expect(await store.apply('r1', 'undo')).toBe(true);
    expect(offeredAction(store.entry('r1').state)).toBe('redo');
    expect(offeredAction(store.entry('r2').state)).toBe('undo');
    await store.apply('r1', 'redo');
    expect(offeredAction(store.entry('r1').state)).toBe('undo');
  });

  it('a run whose state cannot be read offers nothing and a failed undo shows its text', async () => {
    const api = fakeDisk({ r1: state('diverged', false, false) });
    api.undoRunChanges = vi.fn(async () => {
      throw 'This turn can\'t be undone anymore because those files changed again after Codex edited them.';
    });
    const store = new RunChangesStore(api);
    await store.track(['r1', 'gone']);
    expect(store.entry('gone').state).toBeNull();
    expect(await store.apply('r1', 'undo')).toBe(false);
    expect(store.entry('r1')).toMatchObject({ busy: false, error: expect.stringContaining("can't be undone") });
  });

  it('a refresh that started before the undo does not overwrite the state read after it', async () => {
    const runs = { r1: state('applied', true, false) };
    const api = fakeDisk(runs);
    const store = new RunChangesStore(api);
    await store.track(['r1']);
    let release!: () => void;
    const stale = state('applied', true, false);
    api.getRunChangeState = vi.fn(async () => {
      if (runs.r1.currentState === 'applied') {
        await new Promise<void>((resolve) => (release = resolve));
        return stale;
      }
      return runs.r1;
    });
    const early = store.refresh('r1');
    await store.apply('r1', 'undo');
    release();
    await early;
    expect(store.entry('r1').state?.currentState).toBe('undone');
  });

  it('tracks only the runs it is given and tells when files changed', async () => {
    const changed = vi.fn();
    const store = new RunChangesStore(fakeDisk({ r1: state('applied', true, false), r2: state('undone', false, true) }), changed);
    await store.track(['r1', 'r2']);
    await store.track(['r2']);
    expect([...store.entries.keys()]).toEqual(['r2']);
    await store.apply('r2', 'redo');
    expect(changed).toHaveBeenCalledOnce();
  });
});

describe('a run undone file by file', () => {
  // Each file of one run on its after ("applied") or before ("undone") side, or on neither ("edited").
  function files(sides: Record<string, 'applied' | 'undone' | 'edited'>) {
    const one = (side: string) =>
      side === 'applied' ? state('applied', true, false) : side === 'undone' ? state('undone', false, true) : state('diverged', false, false);
    const whole = () => {
      const all = new Set(Object.values(sides));
      return all.size === 1 && !all.has('edited') ? one([...all][0]) : state('diverged', false, false);
    };
    const api: RunChangesApi = {
      getRunReviewChanges: vi.fn(async () => Object.keys(sides).map((path) => ({ path }))),
      getRunChangeState: vi.fn(async (_run: string, path: string | null) => (path === null ? whole() : one(sides[path]))),
      undoRunChanges: vi.fn(async (_run: string, path: string | null) => {
        for (const p of path === null ? Object.keys(sides) : [path]) sides[p] = 'undone';
        return null;
      }),
      redoRunChanges: vi.fn(async (_run: string, path: string | null) => {
        for (const p of path === null ? Object.keys(sides) : [path]) sides[p] = 'applied';
        return null;
      }),
    };
    return { api, sides, store: new RunChangesStore(api) };
  }

  it('offers Undo for the rest and Redo for what was undone, each file by file', async () => {
    const { api, sides, store } = files({ 'a.txt': 'applied', 'b.txt': 'applied', 'c.txt': 'applied' });
    await store.track(['r1']);
    expect(await store.apply('r1', 'undo', 'a.txt')).toBe(true);
    expect(offeredActions(store.entry('r1'))).toEqual(['undo', 'redo']);

    expect(await store.apply('r1', 'undo')).toBe(true);
    expect(api.undoRunChanges).toHaveBeenLastCalledWith('r1', 'c.txt');
    expect(sides).toEqual({ 'a.txt': 'undone', 'b.txt': 'undone', 'c.txt': 'undone' });
    expect(offeredActions(store.entry('r1'))).toEqual(['redo']);
  });

  it('offers nothing once a file matches neither side', async () => {
    const { store } = files({ 'a.txt': 'undone', 'b.txt': 'edited' });
    await store.track(['r1']);
    expect(offeredActions(store.entry('r1'))).toEqual([]);
  });
});
