import { describe, expect, it, vi } from 'vitest';
import { PlacementScheduler } from './placement';
import { FreezeState, ScrollSettle } from './freeze';

function frames() {
  const queue: (() => void)[] = [];
  return { frame: (callback: () => void) => queue.push(callback), flush: () => queue.splice(0).forEach((f) => f()), queue };
}

describe('placement scheduler', () => {
  it('coalesces requests to one pass per frame and runs one more after requests during a pass', async () => {
    const f = frames();
    let release: () => void = () => {};
    const passes: number[] = [];
    const scheduler = new PlacementScheduler(async (generation) => {
      passes.push(generation);
      if (passes.length === 1) await new Promise<void>((ok) => (release = ok));
    }, f.frame);
    scheduler.request();
    scheduler.request();
    expect(f.queue).toHaveLength(1);
    f.flush();
    expect(passes).toEqual([2]);
    // Two requests while the first pass waits: exactly one more pass, for the newest generation.
    scheduler.request();
    f.flush();
    scheduler.request();
    f.flush();
    release();
    await vi.waitFor(() => expect(f.queue).toHaveLength(1));
    f.flush();
    await Promise.resolve();
    expect(passes).toEqual([2, 5]);
    expect(scheduler.current(4)).toBe(false);
  });

  it('starts no pass while blocked', () => {
    const f = frames();
    const pass = vi.fn(async () => {});
    const scheduler = new PlacementScheduler(pass, f.frame);
    scheduler.setBlocked(true);
    scheduler.request();
    f.flush();
    expect(pass).not.toHaveBeenCalled();
  });
});

describe('freezes', () => {
  it('freezes all tiles for scroll and the blocked card, one for drag and resize', () => {
    const freeze = new FreezeState();
    freeze.begin('drag', 'a');
    expect([freeze.isFrozen('a'), freeze.isFrozen('b')]).toEqual([true, false]);
    freeze.begin('scroll');
    expect(freeze.isFrozen('b')).toBe(true);
    freeze.end('scroll');
    freeze.end('drag');
    expect(freeze.isFrozen('a')).toBe(false);
    expect(freeze.affects('resize', 'b', ['a', 'b'])).toEqual(['b']);
  });

  it('ends a scroll freeze 50 ms after the last scroll event', () => {
    vi.useFakeTimers();
    const start = vi.fn();
    const end = vi.fn();
    const settle = new ScrollSettle(start, end);
    settle.scrolled();
    vi.advanceTimersByTime(40);
    settle.scrolled();
    vi.advanceTimersByTime(40);
    expect([start.mock.calls.length, end.mock.calls.length]).toEqual([1, 0]);
    vi.advanceTimersByTime(10);
    expect(end).toHaveBeenCalledTimes(1);
    vi.useRealTimers();
  });
});
