import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startAccountService, type AccountServicePeer } from '../../../tests/peers/account_service.mjs';

// The bridge as the session module sees it: the service settings and an in-memory keyring whose reads
// can be held back.
const host = vi.hoisted(() => ({
  settings: { accountUrl: '', accountKey: '', cloudApiBaseUrl: '' } as Record<string, string>,
  label: 'main',
  keyring: new Map<string, string>(),
  holdReads: null as Promise<void> | null,
}));

vi.mock('$lib/bridge', () => ({
  serviceSettings: () => ({ botCheckScriptUrl: '', botCheckSiteKey: '', ...host.settings }),
  currentWindowLabel: () => host.label,
  credentialGet: async (service: string, user: string) => {
    if (host.holdReads) await host.holdReads;
    return host.keyring.get(`${service}/${user}`) ?? null;
  },
  credentialSet: async (service: string, user: string, value: string) => void host.keyring.set(`${service}/${user}`, value),
  credentialDelete: async (service: string, user: string) => void host.keyring.delete(`${service}/${user}`),
}));

const analytics = vi.hoisted(() => ({
  identifyAnalyticsUser: vi.fn(),
  captureAnalyticsEvent: vi.fn(),
  resetAnalytics: vi.fn(),
}));
vi.mock('$lib/diagnostics/analytics', () => analytics);

let peer: AccountServicePeer;

beforeAll(async () => {
  peer = await startAccountService();
});
afterAll(() => peer.close());

beforeEach(() => {
  host.settings = { accountUrl: peer.url, accountKey: peer.key, cloudApiBaseUrl: '' };
  host.label = 'main';
  host.keyring.clear();
  host.holdReads = null;
  for (const fn of Object.values(analytics)) fn.mockReset();
});

afterEach(() => {
  vi.useRealTimers();
});

/** A fresh window: the session module and the shell store as a newly loaded front end has them. */
async function openWindow() {
  vi.resetModules();
  const shell = await import('$lib/stores/shell.svelte');
  const auth = await import('./session.svelte');
  const fetching = await import('./authorizedFetch');
  return { ...auth, ...fetching, authState: shell.authState };
}

async function signIn(win: Awaited<ReturnType<typeof openWindow>>, email: string) {
  await win.loadSession();
  await win.requestSignInCode(email, '');
  await win.verifySignInCode(email, (await peer.codeFor(email))!);
}

describe('signing in and out', () => {
  it('signs in with a code, keeps the session for the next start, and signs out', async () => {
    const first = await openWindow();
    await first.loadSession();
    expect(first.authState.current).toBe('unauthenticated');

    await first.requestSignInCode('Ada@Example.com', '');
    await first.verifySignInCode('Ada@Example.com', (await peer.codeFor('ada@example.com'))!);
    expect(first.authState.current).toBe('authenticated');
    expect(first.user.current?.email).toBe('ada@example.com');
    expect(analytics.identifyAnalyticsUser).toHaveBeenCalledWith(first.user.current?.id);
    expect(analytics.captureAnalyticsEvent.mock.calls).toEqual([['signed_in'], ['signup_completed']]);

    const restarted = await openWindow();
    await restarted.loadSession();
    expect(restarted.authState.current).toBe('authenticated');
    expect(restarted.session.current?.access_token).toBe(first.session.current?.access_token);

    analytics.captureAnalyticsEvent.mockReset();
    await restarted.signOutUser();
    expect([restarted.authState.current, restarted.session.current]).toEqual(['unauthenticated', null]);
    expect(analytics.captureAnalyticsEvent.mock.calls).toEqual([['signed_out']]);
    expect(analytics.resetAnalytics).toHaveBeenCalledTimes(1);
    expect(host.keyring.size).toBe(0);

    const afterSignOut = await openWindow();
    await afterSignOut.loadSession();
    expect(afterSignOut.authState.current).toBe('unauthenticated');
  });

  it('a second sign-in of the same address is not a new sign-up', async () => {
    await signIn(await openWindow(), 'grace@example.com');
    vi.setSystemTime(Date.now() + 61_000);
    analytics.captureAnalyticsEvent.mockReset();
    await signIn(await openWindow(), 'grace@example.com');
    vi.useRealTimers();
    expect(analytics.captureAnalyticsEvent.mock.calls).toEqual([['signed_in']]);
  });

  it.each([
    ['a wrong code', null, 'verify', "That code didn't work. Double-check it or request a new one."],
    ['a send rate limit', ['/v1/sign-in/code', 429, 'over_email_send_rate_limit', 'Email rate limit exceeded'], 'send', 'Too many requests. Wait a minute and try again.'],
    ['a failing service', ['/v1/sign-in/verify', 503, 'unavailable'], 'verify', "Server's having trouble. Please try again in a moment."],
    ['a refused bot check', ['/v1/sign-in/code', 400, 'captcha_failed', 'captcha protection: request disallowed'], 'send', 'The bot check failed. Try again.'],
  ] as const)('%s gives its friendly text in authError', async (_name, failure, step, text) => {
    const win = await openWindow();
    await win.loadSession();
    await win.requestSignInCode('lin@example.com', '');
    if (failure) await peer.failNext(...(failure as unknown as [string, number, string, string?]));
    const attempt = step === 'send' ? win.requestSignInCode('lin@example.com', '') : win.verifySignInCode('lin@example.com', '000000x');
    await expect(attempt).rejects.toThrow(text);
    expect(win.authError.current).toBe(text);
    expect(win.authState.current).toBe('unauthenticated');
  });

  it('a session the service ended at sign-out elsewhere is refreshed away at the next start', async () => {
    const first = await openWindow();
    await signIn(first, 'mo@example.com');
    const chunk = `elvora/elvora-account-session:${peer.url}:0`;
    const stored = JSON.parse(host.keyring.get(chunk)!) as Record<string, unknown>;
    await first.signOutUser();
    // The ended session comes back expired, as a window that had not seen the sign-out would have kept it.
    host.keyring.set(`elvora/elvora-account-session:${peer.url}:count`, '1');
    host.keyring.set(chunk, JSON.stringify({ ...stored, expires_at: 0 }));
    const next = await openWindow();
    await next.loadSession();
    expect(next.authState.current).toBe('unauthenticated');
    expect(host.keyring.size).toBe(0);
  });
});

describe('loadSession', () => {
  it('gives up after 5000 ms and still follows the session the client reports later', async () => {
    const first = await openWindow();
    await signIn(first, 'kay@example.com');

    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    let release!: () => void;
    host.holdReads = new Promise<void>((resolve) => (release = resolve));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const win = await openWindow();
    const loading = win.loadSession();
    await vi.advanceTimersByTimeAsync(4999);
    expect(win.authState.current).toBe('loading');
    await vi.advanceTimersByTimeAsync(1);
    await loading;
    expect(win.authState.current).toBe('unauthenticated');
    expect(warn).toHaveBeenCalledWith('[auth] loadSession timed out — defaulting to unauthenticated');

    host.holdReads = null;
    release();
    await vi.waitFor(() => expect(win.authState.current).toBe('authenticated'));
    expect(win.user.current?.email).toBe('kay@example.com');
  });
});

describe('without an account service', () => {
  it('runs as a signed-in local profile that cannot call the cloud service', async () => {
    host.settings = { accountUrl: '', accountKey: '', cloudApiBaseUrl: 'https://cloud.example/' };
    const win = await openWindow();
    expect(win.accountServiceConfigured()).toBe(false);
    await win.loadSession();
    expect([win.authState.current, win.session.current]).toEqual(['authenticated', null]);
    await win.signOutUser();
    expect(win.authState.current).toBe('authenticated');
    expect(analytics.captureAnalyticsEvent).not.toHaveBeenCalled();
    const send = vi.fn();
    await expect(win.authorizedFetch(send)).rejects.toThrow('Not signed in. Please sign in to continue.');
    expect(send).not.toHaveBeenCalled();
    expect(win.cloudApiBaseUrl()).toBe('https://cloud.example');
  });
});

describe('authorizedFetch', () => {
  const answer = (status: number) => new Response(status === 204 ? null : '{}', { status });

  it('fails without a session and sends nothing', async () => {
    const win = await openWindow();
    await win.loadSession();
    const send = vi.fn();
    await expect(win.authorizedFetch(send)).rejects.toThrow('Not signed in. Please sign in to continue.');
    expect(send).not.toHaveBeenCalled();
  });

  it('sends once with the bearer token when the answer is not 401', async () => {
    const win = await openWindow();
    await signIn(win, 'a1@example.com');
    const send = vi.fn(async (_token: string) => answer(403));
    expect((await win.authorizedFetch(send)).status).toBe(403);
    expect(send.mock.calls).toEqual([[win.session.current?.access_token]]);
  });

  it.each([
    ['a 401 after a refresh is handed over without a third request', 401],
    ['the answer after a refresh is handed over', 200],
  ])('%s', async (_name, secondStatus) => {
    const win = await openWindow();
    await signIn(win, `b${secondStatus}@example.com`);
    const before = win.session.current!.access_token;
    const send = vi.fn(async (token: string) => answer(token === before ? 401 : secondStatus));
    expect((await win.authorizedFetch(send)).status).toBe(secondStatus);
    const refreshed = win.session.current!.access_token;
    expect(refreshed).not.toBe(before);
    expect(send.mock.calls).toEqual([[before], [refreshed]]);
  });

  it('hands over the first 401 when the refresh fails', async () => {
    const win = await openWindow();
    await signIn(win, 'c@example.com');
    await peer.failNext('/v1/session/refresh', 503, 'unavailable');
    const first = answer(401);
    const send = vi.fn(async () => first);
    expect(await win.authorizedFetch(send)).toBe(first);
    expect(send).toHaveBeenCalledTimes(1);
    expect(win.authState.current).toBe('authenticated');
  });

  it('a refused refresh token ends the session', async () => {
    const win = await openWindow();
    await signIn(win, 'd@example.com');
    await peer.failNext('/v1/session/refresh', 400, 'refresh_token_not_found');
    const send = vi.fn(async () => answer(401));
    expect((await win.authorizedFetch(send)).status).toBe(401);
    expect(send).toHaveBeenCalledTimes(1);
    expect(win.authState.current).toBe('unauthenticated');
  });

  it('does not refresh for a request that was aborted', async () => {
    const win = await openWindow();
    await signIn(win, 'e@example.com');
    const refreshes = async () => (await peer.log()).filter((entry) => entry.path === '/v1/session/refresh').length;
    const before = await refreshes();
    const controller = new AbortController();
    const send = vi.fn(async () => {
      controller.abort();
      return answer(401);
    });
    expect((await win.authorizedFetch(send, controller.signal)).status).toBe(401);
    expect(send).toHaveBeenCalledTimes(1);
    expect(await refreshes()).toBe(before);
  });
});
