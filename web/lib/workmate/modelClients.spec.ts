// @vitest-environment node
// The three cloud model clients against the loopback model and account services: real sessions, real
// streaming HTTP, each provider's own event format.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startAccountService, type AccountServicePeer } from '../../../tests/peers/account_service.mjs';
import { startModelService, type ModelServicePeer, type ScriptedAnswer } from '../../../tests/peers/model_service.mjs';
import { anthropicEvents, geminiEvents, openaiEvents } from '../../tests/workmate/modelStreams';
import { STREAM_CUT, type StreamCallbacks, type StreamCompletion, type WorkmateStreamError } from './cloudRequest';

const host = vi.hoisted(() => ({ settings: {} as Record<string, string>, keyring: new Map<string, string>() }));

vi.mock('$lib/bridge', () => ({
  serviceSettings: () => ({ botCheckScriptUrl: '', botCheckSiteKey: '', ...host.settings }),
  currentWindowLabel: () => 'main',
  credentialGet: async (service: string, user: string) => host.keyring.get(`${service}/${user}`) ?? null,
  credentialSet: async (service: string, user: string, value: string) => void host.keyring.set(`${service}/${user}`, value),
  credentialDelete: async (service: string, user: string) => void host.keyring.delete(`${service}/${user}`),
}));
vi.mock('$lib/diagnostics/analytics', () => ({ identifyAnalyticsUser: () => {}, captureAnalyticsEvent: () => {}, resetAnalytics: () => {} }));

let account: AccountServicePeer;
let cloud: ModelServicePeer;

beforeAll(async () => {
  account = await startAccountService();
  cloud = await startModelService({ accountUrl: account.url, accountKey: account.key });
});
afterAll(async () => {
  await cloud.close();
  await account.close();
});
beforeEach(() => {
  host.settings = { accountUrl: account.url, accountKey: account.key, cloudApiBaseUrl: `${cloud.url}/` };
  host.keyring.clear();
  cloud.reset();
});

const prompt = { static: 'Static part.', dynamic: 'Dynamic part.' };
const history = [{ role: 'user' as const, content: 'Hi there' }];

async function openWindow({ signedIn = true } = {}) {
  vi.resetModules();
  const auth = await import('$lib/auth/session.svelte');
  const anthropic = await import('./anthropicClient');
  const openai = await import('./openaiClient');
  const gemini = await import('./geminiClient');
  await auth.loadSession();
  if (signedIn) {
    // A pooled connection the account service has just timed out can fail one request on a loaded
    // machine; signing in is not what these tests are about.
    await auth.requestSignInCode('ada@example.com', '').catch(() => auth.requestSignInCode('ada@example.com', ''));
    await auth.verifySignInCode('ada@example.com', (await account.codeFor('ada@example.com'))!);
  }
  const senders: Record<Provider, (model?: string) => (cb: StreamCallbacks, signal?: AbortSignal) => Promise<void>> = {
    anthropic: (model) => (cb, signal) => anthropic.streamAnthropicMessages(anthropic.buildAnthropicRequest(prompt, history, undefined, model), cb, signal),
    openai: (model) => (cb, signal) => openai.streamOpenAIResponses(openai.buildOpenAIRequest(prompt, history, undefined, model), cb, signal),
    gemini: (model) => (cb, signal) => gemini.streamGeminiContent(gemini.buildGeminiRequest(prompt, history, undefined, model), cb, signal),
  };
  return { auth, anthropic, openai, gemini, senders };
}

type Provider = 'anthropic' | 'openai' | 'gemini';

/** Runs one request and gathers what the client reported. */
export async function collect(run: (cb: StreamCallbacks, signal?: AbortSignal) => Promise<void>, signal?: AbortSignal) {
  const seen = { text: '', thinking: '', starts: [] as string[], stops: [] as string[], completion: null as StreamCompletion | null, errors: [] as WorkmateStreamError[] };
  await run(
    {
      onTextDelta: (t) => void (seen.text += t),
      onThinkingDelta: (t) => void (seen.thinking += t),
      onBlockStart: (i, type, name) => void seen.starts.push(`${i}:${type}${name ? `:${name}` : ''}`),
      onBlockStop: (i, type, name) => void seen.stops.push(`${i}:${type}${name ? `:${name}` : ''}`),
      onComplete: (c) => void (seen.completion = c),
      onError: (e) => void seen.errors.push(e),
    },
    signal,
  );
  return seen;
}

const streams: Record<Provider, { answer: ScriptedAnswer; blocks: unknown[]; stopReason: string; text: string; thinking: string; container?: string }[]> = {
  anthropic: [
    {
      answer: {
        events: anthropicEvents(
          [
            { thinking: 'Weighing ✓ options', signature: 'sig-1' },
            { text: 'Voilà — 日本 🎉' },
            { tool: 'canvas_add_text', id: 'tu_1', input: { row: 1, col: 2, text: 'é' } },
            { tool: 'canvas_read', id: 'tu_2', input: {} },
            { serverTool: 'web_search', id: 'srv_1' },
            { result: 'web_search_tool_result', toolUseId: 'srv_1', content: [{ type: 'web_search_result', url: 'https://a.test' }] },
          ],
          'tool_use',
          'cont_9',
        ),
      },
      blocks: [
        { type: 'thinking', thinking: 'Weighing ✓ options', signature: 'sig-1' },
        { type: 'text', text: 'Voilà — 日本 🎉' },
        { type: 'tool_use', id: 'tu_1', name: 'canvas_add_text', input: { row: 1, col: 2, text: 'é' } },
        { type: 'tool_use', id: 'tu_2', name: 'canvas_read', input: {} },
        { type: 'server_tool_use', id: 'srv_1', name: 'web_search', input: { query: 'q' } },
        { type: 'web_search_tool_result', tool_use_id: 'srv_1', content: [{ type: 'web_search_result', url: 'https://a.test' }] },
      ],
      stopReason: 'tool_use',
      text: 'Voilà — 日本 🎉',
      thinking: 'Weighing ✓ options',
      container: 'cont_9',
    },
    {
      answer: {
        events: [
          { type: 'content_block_start', index: 0, content_block: { type: 'redacted_thinking', data: 'xyz' } },
          { type: 'content_block_start', index: 1, content_block: { type: 'mystery' } },
          { type: 'content_block_delta', index: 7, delta: { type: 'text_delta', text: 'lost' } },
          { type: 'message_delta', delta: { stop_reason: 'pause_turn' } },
        ],
      },
      blocks: [{ type: 'redacted_thinking', data: '' }, { type: 'text', text: '[Unknown block: mystery]' }],
      stopReason: 'pause_turn',
      text: '',
      thinking: '',
    },
    { answer: { events: anthropicEvents([{ text: 'No stop reason' }], null) }, blocks: [{ type: 'text', text: 'No stop reason' }], stopReason: 'end_turn', text: 'No stop reason', thinking: '' },
  ],
  openai: [
    {
      answer: { events: openaiEvents([{ thinking: 'Pondering ✓' }, { text: 'Ça va 🎉' }, { tool: 'canvas_add_text', id: 'call_1', input: { row: 0, col: 0, text: 'x' } }, { serverTool: 'web_search', id: 'ws' }]) },
      blocks: [
        { type: 'thinking', thinking: 'Pondering ✓', signature: '' },
        { type: 'text', text: 'Ça va 🎉' },
        { type: 'tool_use', id: 'call_1', name: 'canvas_add_text', input: { row: 0, col: 0, text: 'x' } },
      ],
      stopReason: 'tool_use',
      text: 'Ça va 🎉',
      thinking: 'Pondering ✓',
    },
    { answer: { events: openaiEvents([{ text: 'Cut short' }], { incomplete: 'max_output_tokens' }) }, blocks: [{ type: 'text', text: 'Cut short' }], stopReason: 'max_tokens', text: 'Cut short', thinking: '' },
  ],
  gemini: [
    {
      answer: {
        events: geminiEvents([
          { text: 'Über ' },
          { text: '🎉' },
          { signatureOnly: 'sig-t' },
          { noId: 'canvas_read', input: {} },
          { serverTool: 'web_search', id: 'g' },
          { tool: 'canvas_add_text', id: 'fc_real', input: { row: 2, col: 3, text: 'y' }, signature: 'sig-c' },
          { noId: 'browser_read', input: {} },
        ]),
      },
      blocks: [
        { type: 'text', text: 'Über 🎉', thoughtSignature: 'sig-t' },
        { type: 'tool_use', id: 'gemini-fc-0', name: 'canvas_read', input: {} },
        { type: 'tool_use', id: 'fc_real', name: 'canvas_add_text', input: { row: 2, col: 3, text: 'y' }, thoughtSignature: 'sig-c' },
        { type: 'tool_use', id: 'gemini-fc-2', name: 'browser_read', input: {} },
      ],
      stopReason: 'tool_use',
      text: 'Über 🎉',
      thinking: '',
    },
    { answer: { events: geminiEvents([{ text: 'Long' }], 'MAX_TOKENS') }, blocks: [{ type: 'text', text: 'Long' }], stopReason: 'max_tokens', text: 'Long', thinking: '' },
  ],
};

const readerOf = (win: Awaited<ReturnType<typeof openWindow>>, provider: Provider) =>
  ({ anthropic: win.anthropic.readAnthropicStream, openai: win.openai.readOpenAIStream, gemini: win.gemini.readGeminiStream })[provider];

function bodyOf(pieces: Uint8Array[]): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      for (const piece of pieces) controller.enqueue(piece);
      controller.close();
    },
  });
}

describe.each(['anthropic', 'openai', 'gemini'] as const)('the %s client', (provider) => {
  it.each(streams[provider].map((s, i) => [i, s] as const))('reads scripted stream %i into blocks, over the wire and split at every byte', async (_, script) => {
    const win = await openWindow();
    cloud.answerNext(provider, script.answer);
    const seen = await collect(win.senders[provider]());
    expect(seen.errors).toEqual([]);
    expect(seen.completion).toEqual({ blocks: script.blocks, stopReason: script.stopReason, ...(provider === 'anthropic' ? { container: script.container ?? null } : {}) });
    expect(seen.text).toBe(script.text);
    expect(seen.thinking).toBe(script.thinking);

    const bytes = cloud.requests[0].bytes!;
    for (let at = 1; at < bytes.length; at++) {
      const again = await collect((cb) => readerOf(win, provider)(bodyOf([bytes.subarray(0, at), bytes.subarray(at)]), cb));
      if (JSON.stringify(again.completion) !== JSON.stringify(seen.completion) || again.text !== seen.text) {
        expect({ at, completion: again.completion, text: again.text }).toEqual({ at, completion: seen.completion, text: seen.text });
      }
    }
  });

  it('sends with the session token, refreshes an expired one once and sends again', async () => {
    const win = await openWindow();
    await account.expireAccessTokens();
    const seen = await collect(win.senders[provider]());
    expect(seen.errors).toEqual([]);
    expect(seen.completion?.blocks).toEqual([{ type: 'text', text: 'Hello.' }]);
    expect(cloud.requests).toHaveLength(2);
    expect(cloud.requests[0].authorization).not.toBe(cloud.requests[1].authorization);
    expect(cloud.requests[1].authorization).toBe(`Bearer ${win.auth.session.current?.access_token}`);
    expect(cloud.requests[0].body).toEqual(cloud.requests[1].body);
    if (provider === 'anthropic') expect(cloud.requests[0].headers['anthropic-version']).toBe('2023-06-01');
  });

  it('reads a stream whose pieces split a line and a UTF-8 character, and skips malformed lines', async () => {
    const win = await openWindow();
    const events =
      provider === 'anthropic' ? anthropicEvents([{ text: 'née 🎉' }]) : provider === 'openai' ? openaiEvents([{ text: 'née 🎉' }]) : geminiEvents([{ text: 'née 🎉' }]);
    const wire = ['data: {not json\n\n', ':comment\n', 'data: \n\n', 'data: [DONE]\n\n'];
    const withJunk = [wire[0], ...events.slice(0, 2), wire[1], wire[2], ...events.slice(2), wire[3]];
    const emoji = Buffer.from(JSON.stringify('🎉').slice(1, -1));
    const inChar = Buffer.from(withJunk.map((e) => (typeof e === 'string' ? e : `data: ${JSON.stringify(e)}`)).join('')).indexOf(emoji);
    cloud.answerNext(provider, { events: withJunk, pieces: [inChar + 1, inChar + 2, inChar + 30] });
    const seen = await collect(win.senders[provider]());
    expect(seen.errors).toEqual([]);
    expect(seen.text).toBe('née 🎉');
    expect(seen.completion?.blocks).toEqual([{ type: 'text', text: 'née 🎉' }]);
  });

  it.each([
    ['no retry-after', undefined, 30],
    ['seconds', '7', 7],
    ['a fraction', '2.2', 3],
    ['a date', 'DATE+5', 5],
    ['nonsense', 'soon', 30],
  ])('answers a 429 with %s as a rate-limit error', async (_, header, seconds) => {
    const win = await openWindow();
    const value = header === 'DATE+5' ? new Date(Date.now() + 4_500).toUTCString() : header;
    cloud.answerNext(provider, { status: 429, body: { error: { message: 'slow down' } }, headers: value ? { 'retry-after': value } : {} });
    const seen = await collect(win.senders[provider]());
    expect(seen.completion).toBeNull();
    expect(seen.errors.map((e) => [e.message, e.isRateLimit])).toEqual([['Rate limited. Please wait a moment and try again.', true]]);
    expect(seen.errors[0].retryAfterSeconds).toBeGreaterThanOrEqual(header === 'DATE+5' ? 4 : seconds);
    expect(seen.errors[0].retryAfterSeconds).toBeLessThanOrEqual(seconds);
  });

  const unauthorizedDefault =
    provider === 'anthropic'
      ? 'Claude access is being rejected by the server (401). If ChatGPT and Gemini still work, the Claude proxy/API key is the problem.'
      : 'Workmate could not complete this request. Please try again.';
  const prefix = { anthropic: 'API error ', openai: 'OpenAI API error ', gemini: 'Gemini API error ' }[provider];

  it.each([
    ['a 401 with a JSON message', { status: 401, body: { error: { message: 'Key revoked' } } }, 'Key revoked'],
    ['a 401 with an HTML body', { status: 401, body: '<html>denied</html>' }, unauthorizedDefault],
    ['a 503 with a body', { status: 503, body: 'upstream overloaded' }, `${prefix}503: upstream overloaded`],
    ['a 500 with a JSON error', { status: 500, body: { error: { message: 'The server had an error', type: 'server_error' } } }, `${prefix}500: The server had an error`],
    ['a 502 with JSON but no message', { status: 502, body: { ok: false } }, `${prefix}502: {"ok":false}`],
  ])('reports %s', async (_, answer, message) => {
    const win = await openWindow();
    // A scripted 401 is the service's own answer: the session is refreshed once and the answer repeats.
    cloud.answerNext(provider, answer);
    if (answer.status === 401) cloud.answerNext(provider, answer);
    const seen = await collect(win.senders[provider]());
    expect(seen.errors.map((e) => e.message)).toEqual([message]);
    expect(seen.completion).toBeNull();
  });

  it('reports a stream cut off mid-event as an error, never as a completion', async () => {
    const win = await openWindow();
    const events = provider === 'gemini' ? geminiEvents([{ text: 'a' }, { text: 'b' }]) : provider === 'openai' ? openaiEvents([{ text: 'ab' }]) : anthropicEvents([{ text: 'ab' }]);
    cloud.answerNext(provider, { events, cutAtByte: 150 });
    const seen = await collect(win.senders[provider]());
    expect(seen.completion).toBeNull();
    expect(seen.errors.map((e) => e.message)).toEqual([STREAM_CUT]);
  });

  it('reports nothing when stopped while a slow answer has sent no byte, and the service sees the hang-up', async () => {
    const win = await openWindow();
    cloud.answerNext(provider, { firstByteDelayMs: 10_000 });
    const stop = new AbortController();
    const started = Date.now();
    const running = collect(win.senders[provider](), stop.signal);
    await vi.waitFor(() => expect(cloud.requests).toHaveLength(1), { timeout: 5_000 });
    stop.abort();
    const seen = await running;
    // Far less than the answer's first byte would take.
    expect(Date.now() - started).toBeLessThan(5_000);
    expect(seen).toMatchObject({ completion: null, errors: [] });
    await vi.waitFor(() => expect(cloud.hangups).toHaveLength(1), { timeout: 5_000 });
  });

  it('sends nothing without a cloud service, and no token for a profile without an account service', async () => {
    host.settings.cloudApiBaseUrl = '';
    let win = await openWindow();
    let seen = await collect(win.senders[provider]());
    expect(seen.errors.map((e) => e.message)).toEqual(["Workmate's cloud models are unavailable — no cloud service is configured."]);
    expect(cloud.requests).toEqual([]);

    host.settings = { accountUrl: '', accountKey: '', cloudApiBaseUrl: cloud.url };
    win = await openWindow({ signedIn: false });
    const local = await startModelService();
    host.settings.cloudApiBaseUrl = local.url;
    seen = await collect(win.senders[provider]());
    await local.close();
    expect(seen.errors).toEqual([]);
    expect(local.requests.map((r) => r.authorization)).toEqual([null]);
  });
});
