// The window's account session: the stores the rest of the front end reads, and signing in and out.
import { currentWindowLabel, serviceSettings } from '$lib/bridge';
import { authState, SESSIONLESS_WINDOWS } from '$lib/stores/shell.svelte';
import { AccountClient, type AccountSession, type AccountUser } from './accountClient';
import { captureAnalyticsEvent, identifyAnalyticsUser, resetAnalytics } from '$lib/diagnostics/analytics';
import { credentialSessionStorage } from './credentialSessionStorage';
import { friendlyAuthError } from './friendlyAuthError';

export const LOAD_SESSION_TIMEOUT_MS = 5000;
const NEW_ACCOUNT_WINDOW_MS = 60_000;

export const session = $state<{ current: AccountSession | null }>({ current: null });

export const user = {
  get current(): AccountUser | null {
    return session.current?.user ?? null;
  },
};

export const authError = $state<{ current: string | null }>({ current: null });

/** Whether an account service is configured; without one the main window runs as a local profile. */
export function accountServiceConfigured(): boolean {
  return serviceSettings().accountUrl !== '';
}

function createClient(): AccountClient | null {
  if (!accountServiceConfigured() || SESSIONLESS_WINDOWS.includes(currentWindowLabel())) return null;
  const { accountUrl, accountKey } = serviceSettings();
  const created = new AccountClient(accountUrl, accountKey, { storage: credentialSessionStorage });
  created.onSessionChange((_event, next) => applySession(next));
  return created;
}

const client = createClient();

/** The window's account-service client, or null when none is configured for this window. */
export function accountClient(): AccountClient | null {
  return client;
}

function applySession(next: AccountSession | null): void {
  session.current = next;
  authState.current = next ? 'authenticated' : 'unauthenticated';
}

export async function loadSession(): Promise<void> {
  if (!client) {
    // No account service: the window is a local profile, signed in without a session.
    session.current = null;
    authState.current = 'authenticated';
    return;
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timedOut = new Promise<'timeout'>((resolve) => {
    timer = setTimeout(() => resolve('timeout'), LOAD_SESSION_TIMEOUT_MS);
  });
  try {
    const answer = await Promise.race([client.getSession(), timedOut]);
    if (answer === 'timeout') {
      console.warn('[auth] loadSession timed out — defaulting to unauthenticated');
      applySession(null);
      return;
    }
    if (answer.error) {
      console.error('[auth] loadSession error:', answer.error);
      applySession(null);
      return;
    }
    applySession(answer.data.session);
  } catch (error) {
    console.error('[auth] loadSession threw:', error);
    applySession(null);
  } finally {
    clearTimeout(timer);
  }
}

export async function requestSignInCode(email: string, botCheckToken: string): Promise<void> {
  authError.current = null;
  let failure: unknown = null;
  try {
    if (!client) throw new Error('No account service is configured');
    failure = (await client.signInWithCode(email, botCheckToken)).error;
  } catch (error) {
    failure = error;
  }
  if (failure) {
    const text = friendlyAuthError(failure, 'send-code');
    authError.current = text;
    throw new Error(text);
  }
}

export async function verifySignInCode(email: string, code: string): Promise<void> {
  authError.current = null;
  let verified: AccountSession | null = null;
  let failure: unknown = null;
  try {
    if (!client) throw new Error('No account service is configured');
    const answer = await client.verifyCode(email, code, 'email');
    if (answer.error) failure = answer.error;
    else verified = answer.data.session;
  } catch (error) {
    failure = error;
  }
  if (failure) {
    const text = friendlyAuthError(failure, 'verify-code');
    authError.current = text;
    throw new Error(text);
  }
  applySession(verified);
  const signedIn = verified?.user;
  if (signedIn?.id) {
    void identifyAnalyticsUser(signedIn.id);
    void captureAnalyticsEvent('signed_in');
    const createdAt = Date.parse(signedIn.created_at);
    if (Number.isFinite(createdAt) && Date.now() - createdAt < NEW_ACCOUNT_WINDOW_MS) {
      void captureAnalyticsEvent('signup_completed');
    }
  }
}

export async function signOutUser(): Promise<void> {
  // A local profile has nobody to sign out.
  if (!client) return;
  void captureAnalyticsEvent('signed_out');
  void resetAnalytics();
  try {
    const { error } = await client.signOut();
    if (error) console.error('[auth] signOut error:', error);
  } catch (error) {
    console.error('[auth] signOut error:', error);
  }
  session.current = null;
  authState.current = 'unauthenticated';
  authError.current = null;
}
