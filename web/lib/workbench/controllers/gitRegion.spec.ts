import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { GitRegion, type GitRegionApi } from './gitRegion.svelte';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it('a burst of file events reads the runs and the diff once, after the last of them', async () => {
  const api = {
    getRunChangeState: vi.fn(async () => ({ hasChanges: true, canUndo: true, canRedo: false, currentState: 'applied' })),
    getRunReviewChanges: vi.fn(async () => []),
    getReviewChanges: vi.fn(async () => []),
  } as unknown as GitRegionApi<unknown>;
  const region = new GitRegion(api, {
    workbenchId: () => 'w',
    folderChanged: () => {},
    diffModeChanged: () => {},
    openedBeside: () => {},
    replaced: () => {},
  });
  await region.runChanges.ensure('r1');
  await region.diffView.setMode('allCurrent');
  vi.mocked(api.getRunChangeState).mockClear();
  vi.mocked(api.getReviewChanges).mockClear();

  for (let i = 0; i < 5; i++) {
    region.fileUpdated();
    await vi.advanceTimersByTimeAsync(50);
  }
  expect(api.getReviewChanges).not.toHaveBeenCalled();
  await vi.advanceTimersByTimeAsync(200);
  expect(api.getRunChangeState).toHaveBeenCalledTimes(1);
  expect(api.getReviewChanges).toHaveBeenCalledTimes(1);
  region.destroy();
});
