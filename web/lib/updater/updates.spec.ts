import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/bridge', () => ({
  invoke: vi.fn(),
  restartProcess: vi.fn(),
  Channel: class {
    closed = false;
    constructor(readonly onmessage: (message: unknown) => void) {}
    close() {
      this.closed = true;
    }
    toJSON() {
      return { __channel: 7 };
    }
  },
}));

import * as bridge from '$lib/bridge';
import { availableUpdate, checkForUpdates, createUpdatePrompt, updateCheckStatusStore } from './updates.svelte';

const invoke = vi.mocked(bridge.invoke);
const offered = { rid: 4, currentVersion: '1.0.0', version: '1.2.0', date: '2026-12-01T10:00:00Z', body: 'Faster.' };

function answerCheck(answer: () => Promise<unknown>) {
  invoke.mockImplementation((cmd: string) => (cmd === 'plugin:updater|check' ? answer() : Promise.resolve(null)));
}

let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers();
  invoke.mockReset();
  vi.mocked(bridge.restartProcess).mockReset().mockResolvedValue(null);
  updateCheckStatusStore.current = null;
  availableUpdate.current = null;
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

describe('checkForUpdates', () => {
  it('shows a visible up-to-date answer for 3500 ms', async () => {
    answerCheck(() => Promise.resolve(null));
    const checking = checkForUpdates({ silent: false });
    expect(updateCheckStatusStore.current).toEqual({ kind: 'checking', message: 'Checking for updates…' });
    expect(await checking).toEqual({ status: 'up-to-date' });
    expect(invoke).toHaveBeenCalledWith('plugin:updater|check');
    expect(updateCheckStatusStore.current).toEqual({ kind: 'up-to-date', message: "You're on the latest version." });
    vi.advanceTimersByTime(3499);
    expect(updateCheckStatusStore.current?.kind).toBe('up-to-date');
    vi.advanceTimersByTime(1);
    expect(updateCheckStatusStore.current).toBeNull();
  });

  it('shows a visible failure for 5000 ms and logs it; a silent one leaves no trace', async () => {
    answerCheck(() => Promise.reject('No update server is configured.'));
    expect(await checkForUpdates({ silent: true })).toEqual({ status: 'error', error: 'No update server is configured.' });
    expect(updateCheckStatusStore.current).toBeNull();
    expect(consoleError).not.toHaveBeenCalled();

    answerCheck(() => Promise.reject(new Error('connection refused')));
    const result = await checkForUpdates();
    expect(result).toMatchObject({ status: 'error' });
    expect(updateCheckStatusStore.current).toEqual({ kind: 'error', message: 'Update check failed: connection refused' });
    expect(consoleError).toHaveBeenCalledWith('[Updater] check failed:', expect.any(Error));
    vi.advanceTimersByTime(4999);
    expect(updateCheckStatusStore.current?.kind).toBe('error');
    vi.advanceTimersByTime(1);
    expect(updateCheckStatusStore.current).toBeNull();
  });

  it('silent checks touch only the offer', async () => {
    answerCheck(() => Promise.resolve(null));
    await checkForUpdates({ silent: true });
    expect(updateCheckStatusStore.current).toBeNull();
    answerCheck(() => Promise.resolve(offered));
    await checkForUpdates({ silent: true });
    expect(availableUpdate.current?.version).toBe('1.2.0');
    expect(updateCheckStatusStore.current).toBeNull();
  });

  it('offers a found update, whose install downloads with a channel and then restarts', async () => {
    answerCheck(() => Promise.resolve({ ...offered, date: null, body: null }));
    const result = await checkForUpdates({ silent: false });
    expect(result).toMatchObject({ status: 'available', version: '1.2.0', currentVersion: '1.0.0', notes: '', date: '' });
    expect(availableUpdate.current).toMatchObject({ version: '1.2.0', notes: '', date: '' });
    expect(updateCheckStatusStore.current).toBeNull();

    const order: string[] = [];
    invoke.mockImplementation(async (cmd: string, args?: unknown) => {
      order.push(`${cmd} ${JSON.stringify(args)}`);
      return null;
    });
    vi.mocked(bridge.restartProcess).mockImplementation(async () => {
      order.push('restart');
      return null;
    });
    await availableUpdate.current?.install();
    expect(order).toEqual(['plugin:updater|download_and_install {"rid":4,"onEvent":{"__channel":7}}', 'restart']);
  });

  it('does not restart when the installation fails', async () => {
    answerCheck(() => Promise.resolve(offered));
    const offer = await checkForUpdates();
    invoke.mockRejectedValue('The update failed verification: bad signature');
    await expect((offer as { install: () => Promise<void> }).install()).rejects.toBe(
      'The update failed verification: bad signature',
    );
    expect(bridge.restartProcess).not.toHaveBeenCalled();
  });

  it("keeps a newer check's status when an older check's clear timer fires", async () => {
    answerCheck(() => Promise.resolve(null));
    await checkForUpdates();
    vi.advanceTimersByTime(3000);
    let answer!: (value: null) => void;
    answerCheck(() => new Promise((resolve) => (answer = resolve)));
    const second = checkForUpdates();
    vi.advanceTimersByTime(600);
    expect(updateCheckStatusStore.current?.kind).toBe('checking');
    answer(null);
    await second;
    vi.advanceTimersByTime(3499);
    expect(updateCheckStatusStore.current?.kind).toBe('up-to-date');
    vi.advanceTimersByTime(1);
    expect(updateCheckStatusStore.current).toBeNull();
  });
});

describe('createUpdatePrompt', () => {
  async function offerUpdate(install: () => Promise<void>) {
    answerCheck(() => Promise.resolve(offered));
    await checkForUpdates({ silent: true });
    availableUpdate.current!.install = install;
  }

  it('runs one installation at a time and drops the offer when it completes', async () => {
    let finish!: () => void;
    const install = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    await offerUpdate(install);
    const prompt = createUpdatePrompt();
    const first = prompt.install();
    const second = prompt.install();
    expect(prompt.installing).toBe(true);
    await second;
    expect(install).toHaveBeenCalledTimes(1);
    finish();
    await first;
    expect(prompt.installing).toBe(false);
    expect(availableUpdate.current).toBeNull();
    await prompt.install();
    expect(install).toHaveBeenCalledTimes(1);
  });

  it('keeps the offer with the failure shown, and "Later" drops both', async () => {
    await offerUpdate(() => Promise.reject('Failed to download the update: timed out'));
    const prompt = createUpdatePrompt();
    await prompt.install();
    expect(prompt.installing).toBe(false);
    expect(prompt.installError).toBe('Failed to download the update: timed out');
    expect(consoleError).toHaveBeenCalledWith('[Updater] install failed:', 'Failed to download the update: timed out');
    expect(availableUpdate.current?.version).toBe('1.2.0');

    prompt.later();
    expect(availableUpdate.current).toBeNull();
    expect(prompt.installError).toBeNull();

    // A later check offers the same update again.
    answerCheck(() => Promise.resolve(offered));
    await checkForUpdates();
    expect(availableUpdate.current?.version).toBe('1.2.0');
  });
});
