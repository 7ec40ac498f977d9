import { describe, expect, it, vi } from 'vitest';
import { offeredAction, RunChangesStore, type RunChangeState, type RunChangesApi } from './runChanges.svelte';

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
