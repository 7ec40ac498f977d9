// @vitest-environment node
// Dictation's transcription against the loopback account and transcription services: a real session,
// real multipart requests over loopback HTTP.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startAccountService, type AccountServicePeer } from '../../../tests/peers/account_service.mjs';
import { startTranscriptionPeer, type TranscriptionPeer } from '../../../tests/peers/transcription.mjs';

const host = vi.hoisted(() => ({
  settings: {} as Record<string, string>,
  keyring: new Map<string, string>(),
}));

vi.mock('$lib/bridge', () => ({
  serviceSettings: () => ({ botCheckScriptUrl: '', botCheckSiteKey: '', ...host.settings }),
  currentWindowLabel: () => 'main',
  credentialGet: async (service: string, user: string) => host.keyring.get(`${service}/${user}`) ?? null,
  credentialSet: async (service: string, user: string, value: string) => void host.keyring.set(`${service}/${user}`, value),
  credentialDelete: async (service: string, user: string) => void host.keyring.delete(`${service}/${user}`),
}));
vi.mock('$lib/diagnostics/analytics', () => ({
  identifyAnalyticsUser: () => {},
  captureAnalyticsEvent: () => {},
  resetAnalytics: () => {},
}));

let account: AccountServicePeer;
let cloud: TranscriptionPeer;

beforeAll(async () => {
  account = await startAccountService();
  cloud = await startTranscriptionPeer({ text: '  Buy oat milk  ', accountUrl: account.url, accountKey: account.key });
});
afterAll(async () => {
  await cloud.close();
  await account.close();
});

beforeEach(() => {
  host.settings = { accountUrl: account.url, accountKey: account.key, cloudApiBaseUrl: `${cloud.url}/` };
  host.keyring.clear();
  cloud.requests.length = 0;
  // Node has no microphone capture; the web view does.
  vi.stubGlobal('navigator', { mediaDevices: { getUserMedia: () => {} } });
});

afterEach(() => vi.unstubAllGlobals());

async function openWindow({ signedIn = true } = {}) {
  vi.resetModules();
  const auth = await import('$lib/auth/session.svelte');
  const dictation = await import('./cloudDictation');
  await auth.loadSession();
  if (signedIn) {
    await auth.requestSignInCode('ada@example.com', '');
    await auth.verifySignInCode('ada@example.com', (await account.codeFor('ada@example.com'))!);
  }
  return { ...auth, ...dictation };
}

const recording = () => new File([new Uint8Array(64)], 'recording-2026-01-31T09-05-07-250Z.m4a', { type: 'audio/mp4' });

describe('transcription through the cloud service', () => {
  it('sends the recording with the session token and answers the trimmed transcript', async () => {
    const win = await openWindow();
    expect(win.dictationAvailability()).toEqual({ isAvailable: true, disabledReason: null });
    await expect(win.transcribeWithCloud(recording(), { durationMs: 4000 })).resolves.toBe('Buy oat milk');
    expect(cloud.requests).toHaveLength(1);
    const [request] = cloud.requests;
    expect(request.authorization).toBe(`Bearer ${win.session.current?.access_token}`);
    expect(request.durationMs).toBe(4000);
    expect(request.parts.map((p) => p.name)).toEqual(['file', 'model', 'response_format', 'prompt']);
    expect(request.parts[0]).toMatchObject({ filename: 'recording-2026-01-31T09-05-07-250Z.m4a', type: 'audio/mp4', size: 64 });
  });

  it('refreshes an expired session once and sends again', async () => {
    const win = await openWindow();
    await account.expireAccessTokens();
    await expect(win.transcribeWithCloud(recording(), {})).resolves.toBe('Buy oat milk');
    expect(cloud.requests.map((r) => r.durationMs)).toEqual([null, null]);
    expect(cloud.requests[0].authorization).not.toBe(cloud.requests[1].authorization);
  });

  it("shows the service's own message for a failed transcription", async () => {
    const win = await openWindow();
    cloud.answerNext({ status: 413, body: { error: { message: 'Audio file is too large' } } });
    await expect(win.transcribeWithCloud(recording(), {})).rejects.toThrow('Audio file is too large');
  });

  it('says plainly when nobody is signed in or no cloud service is configured', async () => {
    const signedOut = await openWindow({ signedIn: false });
    expect(signedOut.dictationAvailability().disabledReason).toBe('Dictation is unavailable — not signed in.');
    await expect(signedOut.transcribeWithCloud(recording(), {})).rejects.toThrow('Not signed in. Please sign in to continue.');

    host.settings.cloudApiBaseUrl = '';
    const unconfigured = await openWindow();
    expect(unconfigured.dictationAvailability().disabledReason).toBe('Dictation is unavailable — no cloud service is configured.');
    await expect(unconfigured.transcribeWithCloud(recording(), {})).rejects.toThrow(
      'Dictation is unavailable — no cloud service is configured.',
    );
    expect(cloud.requests).toHaveLength(0);
  });
});
