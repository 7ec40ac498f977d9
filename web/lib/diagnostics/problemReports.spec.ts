import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/bridge', () => ({ invoke: vi.fn(() => Promise.resolve(null)), serviceSettings: vi.fn() }));
vi.mock('$lib/auth/session.svelte', () => ({ user: { current: { id: 'user-7', email: 'a@b.io' } } }));

import { setAutomaticErrorReports, setLocalTroubleshootingLog } from '$lib/settings/settingsStore.svelte';
import { LOG_STORAGE_KEY, logTroubleshooting } from '$lib/settings/troubleshootingLog';
import { initCrashClient } from './crashClient';
import { filterCrashReport } from './crashReports';
import { sendProblemReport } from './problemReports';

const DSN = 'http://0123456789abcdef0123456789abcdef@127.0.0.1:9/1';
let answer: () => Promise<Response>;
const fetch = vi.fn((..._args: unknown[]) => answer());
const sentBody = () => JSON.parse((fetch.mock.calls.at(-1)?.[1] as RequestInit).body as string);

beforeEach(() => {
  localStorage.clear();
  setLocalTroubleshootingLog(true);
  setAutomaticErrorReports(false);
  answer = async () => new Response('{}', { status: 200 });
  fetch.mockClear();
  initCrashClient({ dsn: DSN, environment: 'production', beforeSend: filterCrashReport, fetch });
});

afterEach(() => vi.useRealTimers());

describe('sendProblemReport', () => {
  it('sends a problem report with the log while automatic reports are off', async () => {
    logTroubleshooting('frontend', 'warn', 'first');
    await sendProblemReport({ message: `  mail me at a@b.io ${'x'.repeat(800)}`, includeLog: true });
    const body = sentBody();
    expect(body.message).toBe('Elvora user problem report');
    expect(body.level).toBe('info');
    expect(body.tags).toEqual({ manual_report: 'true', report_kind: 'problem' });
    expect(body.contexts.report.includeLog).toBe(true);
    expect(body.contexts.report.message).toMatch(/^mail me at \[redacted-email\] x+\.\.\.$/);
    expect(body.contexts.report.message).toHaveLength(503);
    expect(body.contexts.local_troubleshooting_log.entries.map((e: { message: string }) => e.message)).toEqual([
      'first',
    ]);
    expect(body.request).toBeUndefined();
    expect(body.contexts.account).toBeUndefined();
  });

  it('carries no log context when the log is not attached', async () => {
    logTroubleshooting('frontend', 'warn', 'first');
    await sendProblemReport({ message: 'C:\\Users\\Jane Doe\\a.txt broke', includeLog: false });
    const { contexts } = sentBody();
    expect(contexts).toEqual({ report: { message: '[redacted-path] broke', includeLog: false } });
  });

  it('names the signed-in account in a deletion request', async () => {
    await sendProblemReport({ message: 'delete me (a@b.io).', includeLog: false, kind: 'account-deletion' });
    const body = sentBody();
    expect(body.message).toBe('Elvora account deletion request');
    expect(body.tags.report_kind).toBe('account-deletion');
    expect(body.contexts.account).toEqual({ id: 'user-7' });
  });

  it.each([
    ['an empty message', '  ', async () => new Response('{}'), 'Describe what happened before sending.'],
    [
      'a refusing collector',
      'hi',
      async () => new Response('', { status: 500 }),
      'Could not confirm the report was sent. Check your connection and try again.',
    ],
    [
      'no connection',
      'hi',
      async () => Promise.reject(new TypeError('Load failed')),
      'Could not confirm the report was sent. Check your connection and try again.',
    ],
  ])('fails on %s', async (_name, message, reply, text) => {
    answer = reply;
    await expect(sendProblemReport({ message, includeLog: false })).rejects.toThrow(text);
  });

  it('fails when delivery is not confirmed within 5 s, or there is no client', async () => {
    vi.useFakeTimers();
    answer = () => new Promise<Response>(() => {});
    const pending = expect(sendProblemReport({ message: 'hi', includeLog: false })).rejects.toThrow('Could not confirm');
    await vi.advanceTimersByTimeAsync(5000);
    await pending;
    vi.useRealTimers();
    initCrashClient({ dsn: '', environment: 'production', beforeSend: (e) => e });
    await expect(sendProblemReport({ message: 'hi', includeLog: false })).rejects.toThrow('Could not confirm');
    expect(localStorage.getItem(LOG_STORAGE_KEY)).toBeNull();
  });
});
