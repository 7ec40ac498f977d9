// The router's hooks: `init` runs once before the root layout is loaded, `handleError` for every error
// met while loading or rendering a route.
import { appVersion, currentWindowLabel, stampedAppVersion } from '$lib/bridge';
import { installDiagnostics } from '$lib/diagnostics/analytics';
import { reportCrash } from '$lib/diagnostics/crashReports';
import { logTroubleshooting, setLogAppVersion } from '$lib/settings/troubleshootingLog';

export function init(): void {
  installDiagnostics();
  // Not awaited: nothing on the start path waits for the host. Only the main window may ask the framework;
  // the others read the version the host stamped on their document.
  const version = currentWindowLabel() === 'main' ? appVersion() : Promise.resolve(stampedAppVersion());
  version.then(
    (version) => setLogAppVersion(version),
    (error: unknown) => {
      console.warn('[app-version] version request failed:', error);
      logTroubleshooting('app-version', 'warn', error);
    },
  );
}

/** A client error (the not-found of an unmatched path) is not reported; every other error is. */
export function handleError(error: unknown, status: number): void {
  if (status < 400 || status > 499) reportCrash(error, 'router');
  console.error(`[router] ${status}:`, error);
}
