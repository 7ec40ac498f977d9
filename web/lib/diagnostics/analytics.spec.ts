import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/bridge', () => ({
  invoke: vi.fn(() => Promise.resolve(null)),
  serviceSettings: () => ({ analyticsKey: 'project-key', analyticsHost: 'http://127.0.0.1:9/' }),
}));

import { setLocalTroubleshootingLog, setUsageAnalytics } from '$lib/settings/settingsStore.svelte';
import { LOG_STORAGE_KEY, logTroubleshooting, readTroubleshootingLog } from '$lib/settings/troubleshootingLog';
import {
  captureAnalyticsEvent,
  identifyAnalyticsUser,
  installDiagnostics,
  resetAnalytics,
  setupAnalytics,
} from './analytics';

let reply: () => Promise<Response>;
const fetch = vi.fn((..._args: unknown[]) => reply());
const sent = () =>
  fetch.mock.calls.map(([url, init]) => ({ url, ...JSON.parse((init as RequestInit).body as string) }));
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  localStorage.clear();
  setLocalTroubleshootingLog(true);
  setUsageAnalytics(false);
  reply = async () => new Response('', { status: 200 });
  fetch.mockClear();
  setupAnalytics({ usageAnalytics: false, automaticErrorReports: false, localTroubleshootingLog: true }, { fetch });
  installDiagnostics();
});

describe('consent', () => {
  it('sends nothing while off, and follows the switch without a restart', async () => {
    await captureAnalyticsEvent('idea_created', { in_group: false });
    await identifyAnalyticsUser('u1');
    await settle();
    expect(fetch).not.toHaveBeenCalled();

    setUsageAnalytics(true);
    await settle();
    await captureAnalyticsEvent('canvas_opened');
    expect(sent().map((e) => e.event)).toEqual(['page_view', 'canvas_opened']);
    expect(sent()[0]).toMatchObject({ url: 'http://127.0.0.1:9/capture', key: 'project-key', identified: false });

    setUsageAnalytics(false);
    await settle();
    await captureAnalyticsEvent('idea_created');
    expect(sent().map((e) => e.event)).toEqual(['page_view', 'canvas_opened']);
  });

  it('ties events to the identified user until reset', async () => {
    setUsageAnalytics(true);
    await settle();
    await identifyAnalyticsUser('u1');
    await captureAnalyticsEvent('signed_in');
    await resetAnalytics();
    await captureAnalyticsEvent('after_reset');
    const [identify, signedIn, after] = sent().filter((e) => e.event !== 'page_view');
    expect([identify.event, identify.distinctId, identify.identified]).toEqual(['identify', 'u1', true]);
    expect([signedIn.distinctId, signedIn.identified]).toEqual(['u1', true]);
    expect(after.distinctId).not.toBe('u1');
    expect(after.identified).toBe(false);
  });

  it('logs a failed send as an analytics warning', async () => {
    setUsageAnalytics(true);
    await settle();
    reply = async () => Promise.reject(new TypeError('Load failed'));
    await captureAnalyticsEvent('idea_created');
    expect(readTroubleshootingLog().map((e) => [e.source, e.level, e.message])).toEqual([
      ['analytics', 'warn', 'Load failed'],
    ]);
  });
});

describe('installDiagnostics', () => {
  it('removes the log when the setting goes off', () => {
    logTroubleshooting('frontend', 'info', 'x');
    expect(localStorage.getItem(LOG_STORAGE_KEY)).not.toBeNull();
    setLocalTroubleshootingLog(false);
    expect(localStorage.getItem(LOG_STORAGE_KEY)).toBeNull();
  });

  it("logs the window's uncaught errors and unhandled rejections", () => {
    window.dispatchEvent(new ErrorEvent('error', { message: '', error: new Error('thrown') }));
    const rejection = new Event('unhandledrejection') as PromiseRejectionEvent;
    Object.defineProperty(rejection, 'reason', { value: 'refused' });
    window.dispatchEvent(rejection);
    expect(readTroubleshootingLog().map((e) => [e.source, e.message])).toEqual([
      ['frontend-window', 'thrown'],
      ['frontend-promise', 'refused'],
    ]);
  });
});
