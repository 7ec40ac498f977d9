import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { startAccountService, type AccountServicePeer } from '../../../tests/peers/account_service.mjs';
import { AccountClient, AccountError, type SessionEvent } from './accountClient';
import type { SessionStorageAdapter } from './credentialSessionStorage';

function memoryStorage(): SessionStorageAdapter & { values: Map<string, string> } {
  const values = new Map<string, string>();
  return {
    values,
    getItem: async (key) => values.get(key) ?? null,
    setItem: async (key, value) => void values.set(key, value),
    removeItem: async (key) => void values.delete(key),
  };
}

let peer: AccountServicePeer;
beforeAll(async () => {
  peer = await startAccountService({ accessLifetimeSeconds: 120 });
});
afterAll(() => peer.close());
afterEach(() => vi.useRealTimers());

async function signedInClient(email: string) {
  const storage = memoryStorage();
  const client = new AccountClient(`${peer.url}/`, peer.key, { storage, refreshMarginSeconds: 60 });
  const events: SessionEvent[] = [];
  client.onSessionChange((event) => events.push(event));
  expect((await client.signInWithCode(email, '')).error).toBeNull();
  const verified = await client.verifyCode(email, (await peer.codeFor(email))!, 'email');
  expect(verified.error).toBeNull();
  return { client, storage, events, session: verified.data!.session! };
}

describe('AccountClient', () => {
  it('hands on the service error with its code, message and status', async () => {
    const client = new AccountClient(peer.url, peer.key, { storage: memoryStorage() });
    const answer = await client.verifyCode('nobody@example.com', '123456', 'email');
    expect(answer.error).toBeInstanceOf(AccountError);
    expect({ ...answer.error, message: answer.error?.message }).toMatchObject({
      code: 'otp_expired',
      status: 403,
      message: 'Token has expired or is invalid',
    });
  });

  it('sends the publishable key and keeps the session as one JSON text under a key of the address', async () => {
    const { storage, session, events } = await signedInClient('key@example.com');
    expect([...storage.values.keys()]).toEqual([`elvora-account-session:${peer.url}`]);
    expect(JSON.parse([...storage.values.values()][0])).toEqual(session);
    expect(events).toEqual(['INITIAL_SESSION', 'SIGNED_IN']);
    expect((await peer.log()).every((entry) => entry.apikey === peer.key)).toBe(true);
  });

  it('refreshes on its own before the access token expires', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const { client, storage, events, session } = await signedInClient('auto@example.com');
    await vi.advanceTimersByTimeAsync(59_000);
    expect(events).not.toContain('TOKEN_REFRESHED');
    await vi.advanceTimersByTimeAsync(2_000);
    await vi.waitFor(() => expect(events).toContain('TOKEN_REFRESHED'));
    const now = (await client.getSession()).data!.session!;
    expect(now.access_token).not.toBe(session.access_token);
    expect(JSON.parse([...storage.values.values()][0]).refresh_token).toBe(now.refresh_token);
  });

  it('runs concurrent refreshes one after the other, so a rotated token is never used twice', async () => {
    const { client } = await signedInClient('lock@example.com');
    const answers = await Promise.all([client.refreshSession(), client.refreshSession(), client.getSession()]);
    expect(answers.map((a) => a.error)).toEqual([null, null, null]);
    const user = await client.getUser();
    expect(user.data?.user.email).toBe('lock@example.com');
  });

  it('signs out at the service and forgets the session', async () => {
    const { client, storage, session } = await signedInClient('out@example.com');
    expect((await client.signOut()).error).toBeNull();
    expect(storage.values.size).toBe(0);
    expect((await client.getSession()).data?.session).toBeNull();
    const response = await fetch(`${peer.url}/v1/user`, {
      headers: { apikey: peer.key, Authorization: `Bearer ${session.access_token}` },
    });
    expect(response.status).toBe(401);
  });
});
