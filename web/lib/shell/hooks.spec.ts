import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/bridge', () => ({
  invoke: vi.fn(() => Promise.resolve(null)),
  appVersion: vi.fn(),
  currentWindowLabel: vi.fn(() => 'main'),
  stampedAppVersion: vi.fn(() => '1.0.0'),
  serviceSettings: vi.fn(() => ({ crashReportDsn: '' })),
}));
vi.mock('$lib/diagnostics/analytics', () => ({ installDiagnostics: vi.fn() }));

import { appVersion, currentWindowLabel } from '$lib/bridge';
import { installDiagnostics } from '$lib/diagnostics/analytics';
import { logTroubleshooting, readTroubleshootingLog } from '$lib/settings/troubleshootingLog';
import { handleError, init } from './hooks';

beforeEach(() => {
  localStorage.clear();
  vi.mocked(currentWindowLabel).mockReturnValue('main');
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('handleError', () => {
  // No crash-report address is configured here: what is reported still reaches the troubleshooting log.
  it.each([
    [404, false],
    [400, false],
    [499, false],
    [500, true],
    [0, true],
  ])('status %i reported: %s', (status, reported) => {
    handleError(new Error('cannot render /'), status);
    const logged = readTroubleshootingLog().map((e) => [e.source, e.level, e.message]);
    expect(logged).toEqual(reported ? [['frontend', 'error', 'cannot render /']] : []);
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

  it.each(['capture', 'print-preview'])('in the %s window takes the stamped version without asking', async (label) => {
    vi.mocked(currentWindowLabel).mockReturnValue(label);
    vi.mocked(appVersion).mockClear();
    init();
    await Promise.resolve();
    logTroubleshooting('frontend', 'info', 'x');
    expect(appVersion).not.toHaveBeenCalled();
    expect(readTroubleshootingLog().map((e) => [e.source, e.appVersion])).toEqual([['frontend', '1.0.0']]);
  });
});
