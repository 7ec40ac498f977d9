// The front end's crash reporting: the client's set-up and the send filter every event passes. Reports
// the user sends are always delivered; automatic ones only while automatic error reports are on.
import { serviceSettings } from '$lib/bridge';
import { redactReportData } from '$lib/settings/redaction';
import { automaticErrorReportsEnabled } from '$lib/settings/settingsStore.svelte';
import { logTroubleshooting } from '$lib/settings/troubleshootingLog';
import { captureCrashException, crashClient, exceptionFrom, initCrashClient, type CrashClient, type CrashEvent } from './crashClient';
import { prepareManualReport } from './problemReports';

export { captureCrashException, flushCrashReports } from './crashClient';

const SECRET_HEADERS = new Set(['authorization', 'x-api-key', 'x-goog-api-key', 'cookie', 'set-cookie']);

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

const isManual = (event: CrashEvent) => isRecord(event.tags) && event.tags.manual_report === 'true';

/** What a report is about: its first exception's value, else its message. */
export function reportEventMessage(event: CrashEvent): string {
  const first = event.exception?.values?.[0]?.value;
  if (first) return first;
  if (event.message) return event.message;
  return 'Unhandled frontend error';
}

/** Logs the report and answers whether it may be sent without the user asking. */
export function shouldSendAutomaticReport(event: CrashEvent): boolean {
  logTroubleshooting('frontend', 'error', reportEventMessage(event));
  if (isManual(event)) return true;
  return automaticErrorReportsEnabled.current;
}

/** Runs on every event before it is sent: redacts it, then sends or drops it. */
export function filterCrashReport(event: CrashEvent): CrashEvent | null {
  const copy = redactReportData(event) as CrashEvent;
  const headers = copy.request?.headers;
  if (isRecord(headers)) {
    // Every spelling of the secret headers, not only the usual two.
    for (const name of Object.keys(headers)) if (SECRET_HEADERS.has(name.toLowerCase())) delete headers[name];
  }
  if (isRecord(copy.user)) {
    delete copy.user.email;
    delete copy.user.username;
  }
  if (isManual(copy)) return prepareManualReport(copy);
  return shouldSendAutomaticReport(copy) ? copy : null;
}

/** Starts the client once at window start; without a configured address nothing is ever sent. */
export function setupCrashReports(dsn = serviceSettings().crashReportDsn): CrashClient | null {
  return initCrashClient({ dsn, environment: 'production', tracesSampleRate: 0, beforeSend: filterCrashReport });
}

/**
 * Hands a failure to the crash-report client, whose filter logs it. With no client configured the
 * failure still reaches the troubleshooting log, as the filter would have written it.
 */
export function reportCrash(error: unknown, mechanism: string): void {
  if (crashClient()) {
    void captureCrashException(error, mechanism);
    return;
  }
  logTroubleshooting('frontend', 'error', reportEventMessage({ exception: { values: [exceptionFrom(error, mechanism)] } }));
}
