import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/bridge', () => ({ invoke: vi.fn(() => Promise.resolve(null)), serviceSettings: vi.fn() }));

import { setAutomaticErrorReports, setLocalTroubleshootingLog } from '$lib/settings/settingsStore.svelte';
import { readTroubleshootingLog } from '$lib/settings/troubleshootingLog';
import { captureCrashEvent, initCrashClient, parseCrashReportDsn, type CrashEvent } from './crashClient';
import { filterCrashReport, reportCrash, reportEventMessage } from './crashReports';

const KEY = '0123456789abcdef0123456789ABCDEF';

describe('parseCrashReportDsn', () => {
  it.each([
    [`https://${KEY}@reports.test/42`, { storeUrl: 'https://reports.test/api/42/store/', publicKey: KEY }],
    [`http://${KEY}@127.0.0.1:9000/p/`, { storeUrl: 'http://127.0.0.1:9000/api/p/store/', publicKey: KEY }],
    [`https://${KEY}@reports.test/`, null],
    ['https://shortkey@reports.test/1', null],
    ['', null],
  ])('%s', (dsn, endpoint) => {
    expect(parseCrashReportDsn(dsn)).toEqual(endpoint);
  });
});

const secretHeaders = {
  Authorization: 'Bearer a',
  authorization: 'b',
  'x-api-key': 'c',
  'X-Goog-Api-Key': 'd',
  cookie: 'e',
  Cookie: 'f',
  'set-cookie': 'g',
  'Set-Cookie': 'h',
};

const automatic = (extra: Partial<CrashEvent> = {}): CrashEvent => ({
  level: 'error',
  exception: { values: [{ type: 'TypeError', value: 'x is undefined at /home/jane/app.js' }] },
  request: { url: 'elvora://localhost/', headers: { ...secretHeaders, Accept: 'text/html' } },
  user: { id: 'u1', email: 'a@b.io', username: 'jane' },
  ...extra,
});

beforeEach(() => {
  localStorage.clear();
  setLocalTroubleshootingLog(true);
  setAutomaticErrorReports(false);
});

describe('filterCrashReport', () => {
  it('drops an automatic report while automatic reports are off, but logs it', () => {
    expect(filterCrashReport(automatic())).toBeNull();
    expect(readTroubleshootingLog().map((e) => [e.source, e.level, e.message])).toEqual([
      ['frontend', 'error', 'x is undefined at [redacted-path]'],
    ]);
  });

  it('sends an automatic report while on, without secret headers or user names', () => {
    setAutomaticErrorReports(true);
    const sent = filterCrashReport(automatic());
    expect(sent?.request?.headers).toEqual({ Accept: 'text/html' });
    expect(sent?.user).toEqual({ id: 'u1' });
    expect(sent?.exception?.values[0].value).toBe('x is undefined at [redacted-path]');
  });

  it('always sends a manual report, stripped to its own contexts and tags', () => {
    const manual = automatic({
      tags: { manual_report: 'true', report_kind: 'problem', other: 'x' },
      contexts: { report: { message: 'hi a@b.io', includeLog: false }, browser: { name: 'w' } },
      extra: { a: 1 },
      breadcrumbs: { values: [{ message: 'clicked' }] },
    });
    const sent = filterCrashReport(manual);
    expect(sent).toMatchObject({
      tags: { manual_report: 'true', report_kind: 'problem' },
      contexts: { report: { message: 'hi [redacted-email]', includeLog: false } },
      extra: {},
      breadcrumbs: { values: [] },
    });
    expect(Object.keys(sent?.contexts ?? {})).toEqual(['report']);
    expect(sent?.request).toBeUndefined();
    expect(sent?.user).toBeUndefined();
    expect(Object.keys(sent?.tags ?? {})).toEqual(['manual_report', 'report_kind']);
  });

  it.each([
    [{ exception: { values: [{ type: 'E', value: 'boom' }] }, message: 'm' }, 'boom'],
    [{ message: 'just a message' }, 'just a message'],
    [{}, 'Unhandled frontend error'],
  ])('reportEventMessage %#', (event, text) => {
    expect(reportEventMessage(event as CrashEvent)).toBe(text);
  });
});

describe('the client on the wire', () => {
  it('posts filtered events to the store address with the auth header', async () => {
    setAutomaticErrorReports(true);
    const fetch = vi.fn(async () => new Response('{}', { status: 200 }));
    initCrashClient({ dsn: `http://${KEY}@127.0.0.1:9/7`, environment: 'production', beforeSend: filterCrashReport, fetch });

    window.dispatchEvent(new ErrorEvent('error', { message: 'boom', error: new RangeError('boom') }));
    await vi.waitFor(() => expect(fetch).toHaveBeenCalledTimes(1));
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://127.0.0.1:9/api/7/store/');
    expect(init.headers).toEqual({
      'Content-Type': 'application/json',
      'X-Crash-Report-Auth': `key=${KEY}, client=elvora-frontend`,
    });
    const body = JSON.parse(init.body as string);
    expect(body).toMatchObject({ platform: 'javascript', environment: 'production', level: 'error' });
    expect(body.event_id).toMatch(/^[0-9a-f]{32}$/);
    expect(body.exception.values[0]).toMatchObject({ type: 'RangeError', value: 'boom' });

    setAutomaticErrorReports(false);
    await expect(captureCrashEvent({ message: 'dropped' })).resolves.toBe(false);
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});

describe('reportCrash', () => {
  it('writes the failure to the troubleshooting log when no crash-report address is configured', () => {
    initCrashClient({ dsn: '', environment: 'production', beforeSend: filterCrashReport });
    reportCrash(new Error('render failed in /home/jane/page.svelte'), 'router');
    expect(readTroubleshootingLog().map((e) => [e.source, e.level, e.message])).toEqual([
      ['frontend', 'error', 'render failed in [redacted-path]'],
    ]);
  });
});
