// What the composer does with its text: a new message, a steer of the run in progress, or nothing.
import type { CodexAccountStatus } from '$lib/workbench/types';

export type ComposerAction =
  | { kind: 'send'; text: string }
  | { kind: 'steer'; text: string }
  | { kind: 'refuse'; reason: string }
  | { kind: 'nothing' };

const STEERABLE = new Set(['queued', 'running', 'awaiting_approval']);

export const SIGN_IN_FIRST = 'Sign in with ChatGPT to use Codex in Workbench.';
export const SIGNING_IN = 'Finish signing in with ChatGPT first.';

/** `latestStatus`: the status of the chat's latest assistant message, null when there is none. */
export function composerAction(
  draft: string,
  latestStatus: string | null,
  account: CodexAccountStatus | null,
): ComposerAction {
  const text = draft.trim();
  if (text === '') return { kind: 'nothing' };
  if (account?.loginInProgress) return { kind: 'refuse', reason: SIGNING_IN };
  if (!account?.signedIn) return { kind: 'refuse', reason: SIGN_IN_FIRST };
  return latestStatus !== null && STEERABLE.has(latestStatus) ? { kind: 'steer', text } : { kind: 'send', text };
}

export const runInProgress = (status: string | null) => status !== null && STEERABLE.has(status);
