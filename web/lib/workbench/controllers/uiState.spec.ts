// The panel's remembered state: restored as stored, written whole, coalesced, and never losing the last change.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultUiState } from '../records';
import type { WorkbenchUiState } from '../types';
import { WorkbenchUiStateStore } from './uiState.svelte';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function store() {
  const writes: WorkbenchUiState[] = [];
  let release: (() => void) | null = null;
  let hold = false;
  const write = vi.fn((state: WorkbenchUiState) => {
    writes.push(state);
    return hold ? new Promise<void>((resolve) => (release = resolve)) : Promise.resolve();
  });
  return { s: new WorkbenchUiStateStore(write, 300), writes, write, holdNext: () => (hold = true), release: () => ((hold = false), release?.()) };
}

describe('WorkbenchUiStateStore', () => {
  it('restores the stored state without writing it, and reads a broken one as the default', () => {
    const { s, write } = store();
    s.restore({ ...defaultUiState(), accessMode: 'open', openTabs: ['a.ts'] });
    expect(s.state.accessMode).toBe('open');
    expect(s.state.openTabs).toEqual(['a.ts']);
    s.restore('not a state');
    expect(s.state).toEqual(defaultUiState());
    expect(write).not.toHaveBeenCalled();
  });

  it('writes the whole state once for a burst of changes', async () => {
    const { s, writes } = store();
    s.update({ selectedModel: 'gpt-5.4' });
    s.update({ reasoningEffort: 'high' });
    s.update({ accessMode: 'open' });
    await vi.advanceTimersByTimeAsync(300);
    expect(writes).toEqual([{ ...defaultUiState(), selectedModel: 'gpt-5.4', reasoningEffort: 'high', accessMode: 'open' }]);
  });

  it('writes a change made during a write after it, and dispose writes what is pending at once', async () => {
    const { s, writes, holdNext, release } = store();
    holdNext();
    s.update({ openTabs: ['a.ts'] });
    await vi.advanceTimersByTimeAsync(300);
    s.update({ openTabs: ['a.ts', 'b.ts'], activePath: 'b.ts' });
    const flushed = s.dispose();
    release();
    await flushed;
    expect(writes.map((w) => w.openTabs)).toEqual([['a.ts'], ['a.ts', 'b.ts']]);
    expect(writes.at(-1)!.activePath).toBe('b.ts');
  });

  it('keeps a failed write pending for the next flush and reports it', async () => {
    const write = vi.fn().mockRejectedValueOnce('Query returned no rows').mockResolvedValue(null);
    const s = new WorkbenchUiStateStore(write, 300);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    s.update({ accessMode: 'balanced' });
    await s.flush();
    expect(s.writeError).toBe('Query returned no rows');
    await s.flush();
    expect(write).toHaveBeenCalledTimes(2);
    expect(write.mock.calls[1][0].accessMode).toBe('balanced');
    expect(s.writeError).toBeNull();
  });
});
