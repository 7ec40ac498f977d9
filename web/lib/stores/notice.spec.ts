import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appNotice, clearNotice, showNotice } from './notice.svelte';

beforeEach(() => {
  vi.useFakeTimers();
  clearNotice();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('notices', () => {
  it('shows a notice with a growing id and clears it after its duration (5000 ms by default)', () => {
    showNotice('success', 'Saved');
    const first = appNotice.current;
    expect(first).toMatchObject({ kind: 'success', text: 'Saved' });

    vi.advanceTimersByTime(4999);
    expect(appNotice.current).toBe(first);
    vi.advanceTimersByTime(1);
    expect(appNotice.current).toBeNull();

    showNotice('info', 'Next', 100);
    expect(appNotice.current?.id).toBe((first?.id ?? 0) + 1);
  });

  it('replaces the notice on show, which then stays for its own full duration', () => {
    showNotice('error', 'First', 1000);
    vi.advanceTimersByTime(800);
    showNotice('info', 'Second', 1000);
    expect(appNotice.current).toMatchObject({ kind: 'info', text: 'Second' });

    // The first notice's timer would have fired here; it must not clear the second.
    vi.advanceTimersByTime(900);
    expect(appNotice.current?.text).toBe('Second');
    vi.advanceTimersByTime(100);
    expect(appNotice.current).toBeNull();
  });

  it('clears at once on clearNotice, and a later notice still gets its full duration', () => {
    showNotice('error', 'Broken', 1000);
    vi.advanceTimersByTime(500);
    clearNotice();
    expect(appNotice.current).toBeNull();

    showNotice('success', 'Fixed', 1000);
    vi.advanceTimersByTime(999);
    expect(appNotice.current?.text).toBe('Fixed');
    vi.advanceTimersByTime(1);
    expect(appNotice.current).toBeNull();
  });
});
