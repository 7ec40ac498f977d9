import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/bridge', () => ({ invoke: vi.fn(), maximize: vi.fn(), unmaximize: vi.fn(), isMaximized: vi.fn() }));

import { invoke, maximize } from '$lib/bridge';
import { isWindowMaximized } from '$lib/stores/shell.svelte';
import { FIRST_PAINT_TIMEOUT_MS, revealMainWindow, waitForFirstPaint } from './reveal';

// Animation frames run only when the test says so, as in a view that is or is not mapped.
let frames: FrameRequestCallback[] = [];
const runFrame = () => {
  const due = frames;
  frames = [];
  due.forEach((callback) => callback(performance.now()));
};

beforeEach(() => {
  vi.useFakeTimers();
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
  vi.mocked(invoke).mockReset().mockResolvedValue(null);
  vi.mocked(maximize).mockReset().mockResolvedValue(null);
  isWindowMaximized.current = false;
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('waitForFirstPaint', () => {
  it('resolves after the second animation frame', async () => {
    const done = vi.fn();
    void waitForFirstPaint().then(done);
    runFrame();
    await Promise.resolve();
    expect(done).not.toHaveBeenCalled();
    runFrame();
    await vi.waitFor(() => expect(done).toHaveBeenCalled());
  });

  it('resolves after the timeout when no frame ever comes', async () => {
    const done = vi.fn();
    void waitForFirstPaint().then(done);
    await vi.advanceTimersByTimeAsync(FIRST_PAINT_TIMEOUT_MS - 1);
    expect(done).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toHaveBeenCalledTimes(1);
    runFrame();
    runFrame();
    await Promise.resolve();
    expect(done).toHaveBeenCalledTimes(1);
  });
});

describe('revealMainWindow', () => {
  it('maximises and then calls window_ready, only after the frames', async () => {
    const order: string[] = [];
    vi.mocked(maximize).mockImplementation(async () => (order.push('maximize'), null));
    vi.mocked(invoke).mockImplementation(async (cmd: string) => (order.push(cmd), null));

    const revealed = revealMainWindow();
    await Promise.resolve();
    expect(order).toEqual([]);
    runFrame();
    runFrame();
    await revealed;
    expect(order).toEqual(['maximize', 'window_ready']);
    expect(isWindowMaximized.current).toBe(true);
  });

  it('still calls window_ready when frames never come and maximising fails', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(maximize).mockRejectedValue('no window');

    const revealed = revealMainWindow();
    await vi.advanceTimersByTimeAsync(FIRST_PAINT_TIMEOUT_MS);
    await revealed;
    expect(consoleError).toHaveBeenCalledWith('[layout] window maximize failed:', 'no window');
    expect(invoke).toHaveBeenCalledWith('window_ready');
    expect(isWindowMaximized.current).toBe(false);
  });

  it('lets a failing window_ready reach the caller', async () => {
    vi.mocked(invoke).mockRejectedValue('refused');
    const revealed = revealMainWindow();
    runFrame();
    runFrame();
    await expect(revealed).rejects.toBe('refused');
  });
});
