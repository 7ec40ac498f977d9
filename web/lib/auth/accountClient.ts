// A small client of the account service's REST interface.
//
//   POST /v1/sign-in/code     {email, create_user, bot_check_token}         -> 204
//   POST /v1/sign-in/verify   {email, code, type: "email"}                   -> Session
//   POST /v1/session/refresh  {refresh_token}                                -> Session
//   POST /v1/sign-out         (bearer)                                       -> 204
//   GET  /v1/user             (bearer)                                       -> User
//
// Every request carries the publishable key in the "apikey" header. A failure answers JSON {code, message}
// with an HTTP status. The session is kept as one JSON text in the given storage, one key per service
// address, and refreshed shortly before it expires. All session work (read, refresh, write) runs one step
// at a time within the window.
import type { SessionStorageAdapter } from './credentialSessionStorage';

export interface AccountUser {
  id: string;
  email: string;
  created_at: string;
}

export interface AccountSession {
  access_token: string;
  refresh_token: string;
  /** Seconds the access token was valid for when issued. */
  expires_in: number;
  /** Seconds since the epoch at which the access token expires. */
  expires_at: number;
  user: AccountUser;
}

export type SessionEvent = 'INITIAL_SESSION' | 'SIGNED_IN' | 'SIGNED_OUT' | 'TOKEN_REFRESHED';
export type SessionListener = (event: SessionEvent, session: AccountSession | null) => void;

/** A failure of the service or of reaching it: its message, and the code and status where the service gave them. */
export class AccountError extends Error {
  constructor(
    message: string,
    readonly code?: string,
    readonly status?: number,
  ) {
    super(message);
    this.name = 'AccountError';
  }
}

export type Answer<T> = { data: T; error: null } | { data: null; error: AccountError };

export interface AccountClientOptions {
  storage: SessionStorageAdapter;
  /** Refresh this many seconds before the access token expires. */
  refreshMarginSeconds?: number;
  fetch?: typeof fetch;
  now?: () => number;
}

const DEFAULT_REFRESH_MARGIN_S = 60;
/** After a refresh that could not reach the service, try again this much later. */
const RETRY_REFRESH_MS = 15_000;

export function sessionStorageKey(serviceUrl: string): string {
  return `elvora-account-session:${serviceUrl.replace(/\/+$/, '')}`;
}

function isSession(value: unknown): value is AccountSession {
  if (!value || typeof value !== 'object') return false;
  const s = value as Record<string, unknown>;
  const user = s.user as Record<string, unknown> | undefined;
  return (
    typeof s.access_token === 'string' &&
    typeof s.refresh_token === 'string' &&
    typeof s.expires_at === 'number' &&
    !!user &&
    typeof user.id === 'string'
  );
}

/** Runs tasks one after the other. */
class Lock {
  private tail: Promise<unknown> = Promise.resolve();

  run<T>(task: () => Promise<T>): Promise<T> {
    const result = this.tail.then(task, task);
    this.tail = result.catch(() => undefined);
    return result;
  }
}

export class AccountClient {
  private readonly base: string;
  private readonly storageKey: string;
  private readonly storage: SessionStorageAdapter;
  private readonly margin: number;
  private readonly fetchImpl: typeof fetch;
  private readonly now: () => number;
  private readonly lock = new Lock();
  private readonly listeners = new Set<SessionListener>();
  private current: AccountSession | null = null;
  private refreshTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly initialised: Promise<void>;

  constructor(
    serviceUrl: string,
    private readonly publishableKey: string,
    options: AccountClientOptions,
  ) {
    this.base = serviceUrl.replace(/\/+$/, '');
    this.storageKey = sessionStorageKey(serviceUrl);
    this.storage = options.storage;
    this.margin = options.refreshMarginSeconds ?? DEFAULT_REFRESH_MARGIN_S;
    this.fetchImpl = options.fetch ?? ((...args) => globalThis.fetch(...args));
    this.now = options.now ?? Date.now;
    this.initialised = this.lock.run(() => this.initialise());
  }

  /** The session, refreshed first when it is about to expire. */
  async getSession(): Promise<Answer<{ session: AccountSession | null }>> {
    await this.initialised;
    return this.lock.run(async () => {
      if (this.current && this.expiresSoon(this.current)) {
        const refreshed = await this.refreshLocked(this.current.refresh_token);
        if (refreshed.error) return refreshed;
      }
      return { data: { session: this.current }, error: null };
    });
  }

  async signInWithCode(email: string, botCheckToken: string): Promise<{ error: AccountError | null }> {
    const answer = await this.request('/v1/sign-in/code', {
      email,
      create_user: true,
      bot_check_token: botCheckToken,
    });
    return { error: answer.error };
  }

  async verifyCode(email: string, code: string, type: 'email'): Promise<Answer<{ session: AccountSession | null }>> {
    await this.initialised;
    return this.lock.run(async () => {
      const answer = await this.request('/v1/sign-in/verify', { email, code, type });
      if (answer.error) return answer;
      if (!isSession(answer.data)) return { data: null, error: new AccountError('The service answered without a session') };
      await this.adopt(answer.data, 'SIGNED_IN');
      return { data: { session: answer.data }, error: null };
    });
  }

  async refreshSession(): Promise<Answer<{ session: AccountSession | null }>> {
    await this.initialised;
    return this.lock.run(async () => {
      if (!this.current) return { data: null, error: new AccountError('No session to refresh') };
      return this.refreshLocked(this.current.refresh_token);
    });
  }

  async getUser(): Promise<Answer<{ user: AccountUser }>> {
    const got = await this.getSession();
    if (got.error) return got;
    if (!got.data.session) return { data: null, error: new AccountError('Not signed in', 'no_session', 401) };
    const answer = await this.request('/v1/user', undefined, got.data.session.access_token);
    if (answer.error) return answer;
    return { data: { user: answer.data as AccountUser }, error: null };
  }

  /** Ends the session at the service and forgets it here, whatever the service answered. */
  async signOut(): Promise<{ error: AccountError | null }> {
    await this.initialised;
    return this.lock.run(async () => {
      const session = this.current;
      let error: AccountError | null = null;
      if (session) {
        const answer = await this.request('/v1/sign-out', {}, session.access_token);
        // An access token the service no longer knows is signed out already.
        if (answer.error && answer.error.status !== 401) error = answer.error;
      }
      await this.forget();
      return { error };
    });
  }

  onSessionChange(listener: SessionListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private async initialise(): Promise<void> {
    let stored: AccountSession | null = null;
    try {
      const text = await this.storage.getItem(this.storageKey);
      const value: unknown = text ? JSON.parse(text) : null;
      stored = isSession(value) ? value : null;
    } catch {
      stored = null;
    }
    this.current = stored;
    if (stored && this.expiresSoon(stored)) {
      await this.refreshLocked(stored.refresh_token, 'INITIAL_SESSION');
      return;
    }
    if (stored) this.scheduleRefresh(stored);
    this.notify('INITIAL_SESSION', this.current);
  }

  private expiresSoon(session: AccountSession): boolean {
    return session.expires_at - this.margin <= this.now() / 1000;
  }

  private async refreshLocked(
    refreshToken: string,
    event: SessionEvent = 'TOKEN_REFRESHED',
  ): Promise<Answer<{ session: AccountSession | null }>> {
    const answer = await this.request('/v1/session/refresh', { refresh_token: refreshToken });
    if (answer.error) {
      const status = answer.error.status;
      if (status !== undefined && status >= 400 && status < 500) {
        // The service refused the refresh token: the session is over.
        await this.forget(event === 'INITIAL_SESSION' ? 'INITIAL_SESSION' : 'SIGNED_OUT');
      } else {
        // The service could not be reached or failed: keep the session and try again later.
        const kept = this.current;
        this.clearTimer();
        if (kept) this.refreshTimer = setTimeout(() => void this.autoRefresh(kept), RETRY_REFRESH_MS);
        if (event === 'INITIAL_SESSION') this.notify(event, kept);
      }
      return answer;
    }
    if (!isSession(answer.data)) return { data: null, error: new AccountError('The service answered without a session') };
    await this.adopt(answer.data, event);
    return { data: { session: answer.data }, error: null };
  }

  private async adopt(session: AccountSession, event: SessionEvent): Promise<void> {
    this.current = session;
    await this.storage.setItem(this.storageKey, JSON.stringify(session));
    this.scheduleRefresh(session);
    this.notify(event, session);
  }

  private async forget(event: SessionEvent = 'SIGNED_OUT'): Promise<void> {
    this.current = null;
    this.clearTimer();
    await this.storage.removeItem(this.storageKey);
    this.notify(event, null);
  }

  private scheduleRefresh(session: AccountSession): void {
    this.clearTimer();
    const dueMs = Math.max(0, (session.expires_at - this.margin) * 1000 - this.now());
    // Timers cannot wait longer than about 24.8 days; a long-lived token is looked at again then.
    this.refreshTimer = setTimeout(() => void this.autoRefresh(session), Math.min(dueMs, 2 ** 31 - 1));
  }

  private autoRefresh(session: AccountSession): Promise<unknown> {
    return this.lock.run(async () => {
      if (this.current !== session) return;
      if (!this.expiresSoon(session)) {
        this.scheduleRefresh(session);
        return;
      }
      const answer = await this.refreshLocked(session.refresh_token);
      if (answer.error) console.warn('[auth] session refresh failed:', answer.error.message);
    });
  }

  private clearTimer(): void {
    if (this.refreshTimer !== null) clearTimeout(this.refreshTimer);
    this.refreshTimer = null;
  }

  private notify(event: SessionEvent, session: AccountSession | null): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(event, session);
      } catch (error) {
        console.error('[auth] session listener failed:', error);
      }
    }
  }

  private async request(path: string, body?: unknown, accessToken?: string): Promise<Answer<unknown>> {
    const headers: Record<string, string> = { apikey: this.publishableKey, Accept: 'application/json' };
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    if (accessToken) headers.Authorization = `Bearer ${accessToken}`;
    let response: Response;
    try {
      response = await this.fetchImpl(`${this.base}${path}`, {
        method: body === undefined ? 'GET' : 'POST',
        headers,
        body: body === undefined ? undefined : JSON.stringify(body),
      });
    } catch (error) {
      return { data: null, error: new AccountError(error instanceof Error ? error.message : String(error)) };
    }
    const text = await response.text().catch(() => '');
    const value = text ? safeParse(text) : null;
    if (!response.ok) {
      const record = value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
      const message = typeof record.message === 'string' ? record.message : text || response.statusText;
      const code = typeof record.code === 'string' ? record.code : undefined;
      return { data: null, error: new AccountError(message, code, response.status) };
    }
    return { data: value, error: null };
  }
}

function safeParse(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}
