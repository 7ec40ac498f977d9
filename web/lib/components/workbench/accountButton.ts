// The Workbench account button: what it shows and what pressing it does.
import type { CodexAccountStatus } from '$lib/workbench/types';

export interface AccountButtonState {
  action: 'cancel' | 'signOut' | 'signIn' | 'none';
  label: string;
  identity: string | null;
  error: string | null;
}

export function accountButtonState(status: CodexAccountStatus | null, busy: boolean): AccountButtonState {
  if (!status) return { action: 'none', label: 'Checking Codex…', identity: null, error: null };
  const error = status.lastError;
  if (status.loginInProgress) return { action: 'cancel', label: 'Cancel sign-in', identity: null, error };
  if (status.signedIn) {
    return { action: busy ? 'none' : 'signOut', label: 'Sign out', identity: status.email ?? 'Signed in to ChatGPT', error };
  }
  return { action: busy ? 'none' : 'signIn', label: 'Sign in', identity: null, error };
}
