// Problem reports and account-deletion requests: manual reports through the crash-report client, sent
// whatever the automatic-report setting says, redacted and stripped of the client's usual extras.
import { redactMessage, redactReportData } from '$lib/settings/redaction';
import { readTroubleshootingLog } from '$lib/settings/troubleshootingLog';
import { captureCrashEvent, withTimeout, type CrashEvent } from './crashClient';

export type ProblemReportKind = 'problem' | 'account-deletion';

export interface ProblemReport {
  message: string;
  includeLog: boolean;
  kind?: ProblemReportKind;
}

export interface ReportUser {
  id: string;
}

export const EMPTY_REPORT_TEXT = 'Describe what happened before sending.';
export const UNCONFIRMED_REPORT_TEXT = 'Could not confirm the report was sent. Check your connection and try again.';
export const REPORT_DELIVERY_TIMEOUT_MS = 5000;

/** The signed-in user; the session module is loaded by the root layout, not at window start. */
async function signedInUser(): Promise<ReportUser | null> {
  try {
    const { user } = await import('$lib/auth/session.svelte');
    return user.current ?? null;
  } catch {
    return null;
  }
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

/** The report event as handed to the crash-report client, before its send filter. */
export function problemReportEvent(report: ProblemReport, user: ReportUser | null = null): CrashEvent {
  const message = report.message.trim();
  const kind = report.kind ?? 'problem';
  const contexts: Record<string, unknown> = {
    report: { message: redactMessage(message), includeLog: report.includeLog },
  };
  if (report.includeLog) contexts.local_troubleshooting_log = { entries: readTroubleshootingLog() };
  // The message's e-mail address is redacted and manual reports carry no user record, so a deletion
  // request names the account by its identifier, which support needs to act on it.
  if (kind === 'account-deletion' && user?.id) contexts.account = { id: user.id };
  return {
    level: 'info',
    message: kind === 'account-deletion' ? 'Elvora account deletion request' : 'Elvora user problem report',
    tags: { manual_report: 'true', report_kind: kind },
    contexts,
    breadcrumbs: { values: [] },
  };
}

/** Resolves once the report is delivered; fails with a text to show the user. */
export async function sendProblemReport(report: ProblemReport): Promise<void> {
  if (report.message.trim() === '') throw new Error(EMPTY_REPORT_TEXT);
  const user = await signedInUser();
  const delivered = await withTimeout(captureCrashEvent(problemReportEvent(report, user)), REPORT_DELIVERY_TIMEOUT_MS);
  if (!delivered) throw new Error(UNCONFIRMED_REPORT_TEXT);
}

/** A manual report stripped to its own contexts and tags; sent whatever the settings say. */
export function prepareManualReport(event: CrashEvent): CrashEvent {
  const kind = event.tags?.report_kind;
  const taken: Record<string, unknown> = {
    report: redactReportData(event.contexts?.report),
    local_troubleshooting_log: redactReportData(event.contexts?.local_troubleshooting_log),
  };
  if (kind === 'account-deletion') taken.account = redactReportData(event.contexts?.account);
  const contexts: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(taken)) if (isRecord(value)) contexts[name] = value;
  event.breadcrumbs = { values: [] };
  event.contexts = contexts;
  event.extra = {};
  delete event.request;
  delete event.user;
  event.tags = { manual_report: 'true', ...(typeof kind === 'string' ? { report_kind: kind } : {}) };
  return event;
}
