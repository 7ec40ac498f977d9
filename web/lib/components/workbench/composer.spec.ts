import { expect, it } from 'vitest';
import { accountButtonState } from './accountButton';
import { composerAction, SIGN_IN_FIRST, SIGNING_IN } from './composer';
import type { CodexAccountStatus } from '$lib/workbench/types';

const account = (over: Partial<CodexAccountStatus> = {}): CodexAccountStatus => ({
  signedIn: true,
  email: 'a@b.c',
  planType: null,
  requiresOpenaiAuth: true,
  loginInProgress: false,
  loginId: null,
  lastError: null,
  ...over,
});

it('sends, steers, refuses or does nothing', () => {
  const cases: [string, string | null, CodexAccountStatus | null, ReturnType<typeof composerAction>][] = [
    ['  hi  ', null, account(), { kind: 'send', text: 'hi' }],
    ['hi', 'completed', account(), { kind: 'send', text: 'hi' }],
    ['hi', 'interrupted', account(), { kind: 'send', text: 'hi' }],
    ['more ', 'queued', account(), { kind: 'steer', text: 'more' }],
    ['more', 'running', account(), { kind: 'steer', text: 'more' }],
    ['more', 'awaiting_approval', account(), { kind: 'steer', text: 'more' }],
    [' \n ', 'running', account(), { kind: 'nothing' }],
    ['hi', null, account({ signedIn: false }), { kind: 'refuse', reason: SIGN_IN_FIRST }],
    ['hi', null, null, { kind: 'refuse', reason: SIGN_IN_FIRST }],
    ['hi', null, account({ signedIn: false, loginInProgress: true }), { kind: 'refuse', reason: SIGNING_IN }],
  ];
  for (const [draft, status, acc, expected] of cases) expect(composerAction(draft, status, acc)).toEqual(expected);
});

it('shows the account button for each sign-in state', () => {
  const cases: [CodexAccountStatus | null, boolean, Partial<ReturnType<typeof accountButtonState>>][] = [
    [null, false, { action: 'none' }],
    [account({ signedIn: false, loginInProgress: true, lastError: 'port busy' }), false, { action: 'cancel', error: 'port busy' }],
    [account({ signedIn: false, loginInProgress: true }), true, { action: 'cancel' }],
    [account(), false, { action: 'signOut', identity: 'a@b.c' }],
    [account({ email: null }), false, { action: 'signOut', identity: 'Signed in to ChatGPT' }],
    [account({ signedIn: false, lastError: 'Failed to open ChatGPT sign-in: x' }), false, { action: 'signIn', error: 'Failed to open ChatGPT sign-in: x' }],
    [account({ signedIn: false }), true, { action: 'none' }],
  ];
  for (const [status, busy, expected] of cases) expect(accountButtonState(status, busy)).toMatchObject(expected);
});
