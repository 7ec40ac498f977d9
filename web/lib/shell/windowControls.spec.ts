import { beforeEach, expect, it, vi } from 'vitest';

vi.mock('$lib/bridge', () => ({ maximize: vi.fn(), unmaximize: vi.fn(), isMaximized: vi.fn() }));

import { isMaximized, maximize, unmaximize } from '$lib/bridge';
import { isWindowMaximized } from '$lib/stores/shell.svelte';
import { toggleMaximizeWindow } from './windowControls';

beforeEach(() => vi.clearAllMocks());

it.each([
  [false, true, maximize],
  [true, false, unmaximize],
])('toggling a window with maximised %s writes %s into the store', async (was, now, called) => {
  vi.mocked(isMaximized).mockResolvedValue(was);
  isWindowMaximized.current = was;
  expect(await toggleMaximizeWindow()).toBe(now);
  expect(called).toHaveBeenCalledOnce();
  expect(isWindowMaximized.current).toBe(now);
});

it('leaves the store alone when the host refuses', async () => {
  vi.mocked(isMaximized).mockResolvedValue(false);
  vi.mocked(maximize).mockRejectedValueOnce('no window');
  isWindowMaximized.current = false;
  await expect(toggleMaximizeWindow()).rejects.toBe('no window');
  expect(isWindowMaximized.current).toBe(false);
});
