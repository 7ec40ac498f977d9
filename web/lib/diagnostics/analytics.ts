// Usage analytics as the user allows it, and the wiring of a window's diagnostics. Nothing here reaches
// the user: failures are ignored or logged as warnings in the troubleshooting log.
import { serviceSettings } from '$lib/bridge';
import {
  getDiagnosticsSettings,
  localTroubleshootingLogEnabled,
  usageAnalyticsEnabled,
  type DiagnosticsSettings,
} from '$lib/settings/settingsStore.svelte';
import { clearTroubleshootingLog, logTroubleshooting } from '$lib/settings/troubleshootingLog';
import { AnalyticsClient, type AnalyticsClientOptions } from './analyticsClient';

let client: AnalyticsClient | null = null;

/** Starts the window's client, opted out unless the user allowed usage analytics. */
export function setupAnalytics(
  diagnostics: DiagnosticsSettings,
  options: Partial<AnalyticsClientOptions> = {},
): AnalyticsClient {
  const { analyticsKey, analyticsHost } = serviceSettings();
  client = new AnalyticsClient({
    key: analyticsKey,
    host: analyticsHost,
    ...options,
    optedOut: !diagnostics.usageAnalytics,
  });
  client.start();
  return client;
}

async function loadClient(): Promise<AnalyticsClient> {
  return client ?? setupAnalytics(getDiagnosticsSettings());
}

const warn = (error: unknown) => logTroubleshooting('analytics', 'warn', error);

/** Follows the usage-analytics choice; failures are ignored. */
export async function applyAnalyticsConsent(on: boolean): Promise<void> {
  try {
    const analytics = await loadClient();
    if (on) {
      analytics.optIn();
      analytics.startSessionRecording();
    } else {
      analytics.stopSessionRecording();
      analytics.optOut();
    }
  } catch {
    // Consent changes never trouble the user.
  }
}

export async function captureAnalyticsEvent(name: string, properties?: Record<string, unknown>): Promise<void> {
  if (!usageAnalyticsEnabled.current) return;
  try {
    const analytics = await loadClient();
    if (analytics.hasOptedOut()) return;
    await analytics.capture(name, properties);
  } catch (error) {
    warn(error);
  }
}

export async function identifyAnalyticsUser(id: string): Promise<void> {
  if (!usageAnalyticsEnabled.current) return;
  try {
    const analytics = await loadClient();
    if (analytics.hasOptedOut()) return;
    await analytics.identify(id);
  } catch (error) {
    warn(error);
  }
}

export async function resetAnalytics(): Promise<void> {
  try {
    const analytics = await loadClient();
    analytics.reset();
    if (!usageAnalyticsEnabled.current) {
      analytics.stopSessionRecording();
      analytics.optOut();
    }
  } catch (error) {
    warn(error);
  }
}

let installed = false;

/**
 * Follows the usage-analytics and log choices for the window's life and writes its uncaught errors and
 * unhandled rejections to the troubleshooting log. Only the first call in a window acts.
 */
export function installDiagnostics(): void {
  if (installed) return;
  installed = true;
  usageAnalyticsEnabled.subscribe((on) => void applyAnalyticsConsent(on));
  localTroubleshootingLogEnabled.subscribe((on) => {
    if (!on) clearTroubleshootingLog();
  });
  window.addEventListener('error', (event: ErrorEvent) => {
    logTroubleshooting('frontend-window', 'error', event.message || event.error);
  });
  window.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    logTroubleshooting('frontend-promise', 'error', event.reason);
  });
}
