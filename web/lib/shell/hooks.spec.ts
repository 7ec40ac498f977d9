import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/bridge', () => ({ invoke: vi.fn(() => Promise.resolve(null)), appVersion: vi.fn() }));
vi.mock('$lib/diagnostics/crashReports', () => ({ captureCrashException: vi.fn() }));
vi.mock('$lib/diagnostics/analytics', () => ({ installDiagnostics: vi.fn() }));

import { appVersion } from '$lib/bridge';
import { installDiagnostics } from '$lib/diagnostics/analytics';
import { captureCrashException } from '$lib/diagnostics/crashReports';
import { logTroubleshooting, readTroubleshootingLog } from '$lib/settings/troubleshootingLog';
import { handleError, init } from './hooks';

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('handleError', () => {
  it.each([
    [404, false],
    [400, false],
    [499, false],
    [500, true],
    [0, true],
  ])('status %i reported: %s', (status, reported) => {
    vi.mocked(captureCrashException).mockClear();
    handleError(new Error('x'), status);
    expect(vi.mocked(captureCrashException).mock.calls.length > 0).toBe(reported);
    expect(console.error).toHaveBeenCalled();
  });
});

describe('init', () => {
  it('installs diagnostics and stamps later log entries with the version', async () => {
    vi.mocked(appVersion).mockResolvedValue('3.2.1');
    init();
    expect(installDiagnostics).toHaveBeenCalled();
    // The version's handler was registered first, so it has run once this await returns.
    await vi.mocked(appVersion).mock.results[0].value;
    logTroubleshooting('frontend', 'info', 'x');
    expect(readTroubleshootingLog()[0].appVersion).toBe('3.2.1');
  });

  it('logs a failed version request as an app-version warning', async () => {
    vi.mocked(appVersion).mockRejectedValue('no version');
    init();
    await vi.waitFor(() =>
      expect(readTroubleshootingLog().map((e) => [e.source, e.level, e.message])).toEqual([
        ['app-version', 'warn', 'no version'],
      ]),
    );
  });
});
