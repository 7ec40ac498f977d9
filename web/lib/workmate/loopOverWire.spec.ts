// @vitest-environment node
// The agent loop with the real cloud clients against the loopback model service: stopping an answer
// hangs up on the service, and what was streamed is kept; a chat that used tools replays a history the
// services accept.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startModelService, type ModelServicePeer } from '../../../tests/peers/model_service.mjs';
import { realClock } from './agentLoop';
import { createChatStore, initialState } from './chatStore';
import { setCloudServices } from './cloudRequest';
import { parseMetadata } from './metadata';
import { cloudAndCodexClients } from './modelClients';
import type { CodexBridge } from './codexClient';
import { memoryCommands, recordingCanvas } from '../../tests/workmate/fakes';
import { anthropicEvents, geminiEvents, openaiEvents, type ScriptPiece } from '../../tests/workmate/modelStreams';

let cloud: ModelServicePeer;
beforeAll(async () => {
  cloud = await startModelService();
  setCloudServices({ baseUrl: () => cloud.url, send: (request) => request('local-token') });
});
afterAll(async () => {
  setCloudServices(null);
  await cloud.close();
});
beforeEach(() => cloud.reset());

async function setUp(model = 'claude-sonnet-4-6') {
  const db = memoryCommands();
  const state = initialState(null, { mode: 'elvora', model });
  const store = createChatStore(state, {
    commands: db.commands,
    storage: null,
    loop: {
      clock: realClock,
      clients: cloudAndCodexClients({} as CodexBridge),
      canvas: recordingCanvas().canvas,
      responseMode: () => 'normal',
      codexSignedIn: async () => false,
    },
    captureAnalytics: () => {},
  });
  await store.createChat('idea-1');
  return { store, state, db };
}

describe('stopping an answer on the wire', () => {
  it('hangs up mid-stream, stores the partial text as truncated, and the next request carries the note', async () => {
    const ctx = await setUp();
    cloud.answerNext('anthropic', { events: anthropicEvents([{ text: 'A partial answer that goes on and on' }]), eventDelayMs: 150 });
    const done = ctx.store.sendMessage('Tell me a story');
    await vi.waitFor(() => expect(ctx.state.streamingContent).not.toBe(''), { timeout: 3000 });
    const partial = ctx.state.streamingContent;
    ctx.store.cancelStream();
    await done;
    await vi.waitFor(() => expect(cloud.hangups).toHaveLength(1), { timeout: 5_000 });
    const [answer] = ctx.db.messages.filter((m) => m.role === 'assistant');
    expect(answer.content).toBe(partial);
    expect(parseMetadata(answer.metadata)).toEqual({ blocks: [{ type: 'text', text: partial }], truncated: true });

    await ctx.store.sendMessage('Go on');
    const messages = cloud.requests[1].body.messages;
    expect(messages[messages.length - 1]).toEqual({
      role: 'user',
      content: '[Your previous response was truncated. Continue exactly from where you left off. Do not repeat any text already sent.]\nGo on',
    });
  });

  it('ends at once when stopped while a slow answer has sent no byte', async () => {
    const ctx = await setUp();
    cloud.answerNext('anthropic', { firstByteDelayMs: 10_000 });
    const done = ctx.store.sendMessage('Hello?');
    await vi.waitFor(() => expect(cloud.requests).toHaveLength(1));
    const stoppedAt = Date.now();
    ctx.store.cancelStream();
    await done;
    expect(Date.now() - stoppedAt).toBeLessThan(5_000);
    expect(ctx.state.isStreaming).toBe(false);
    expect(ctx.db.messages.map((m) => m.role)).toEqual(['user']);
    await vi.waitFor(() => expect(cloud.hangups).toHaveLength(1), { timeout: 5_000 });
  });
});

describe('a chat that used tools, replayed', () => {
  const providers = [
    ['anthropic', 'claude-sonnet-4-6', (p: ScriptPiece[], tools: boolean) => anthropicEvents(p, tools ? 'tool_use' : 'end_turn')],
    ['openai', 'gpt-5.5', (p: ScriptPiece[]) => openaiEvents(p)],
    ['gemini', 'gemini-2.5-pro', (p: ScriptPiece[]) => geminiEvents(p)],
  ] as const;

  it.each(providers)('on %s: a Workbench tool, a regenerate and two more messages are all accepted', async (provider, model, events) => {
    const ctx = await setUp(model);
    const answer = (pieces: ScriptPiece[], tools = false) => cloud.answerNext(provider, { events: events(pieces, tools) });
    answer([{ text: 'Looking.' }, { tool: 'workbench_read', id: 'wb-1', input: {} }, { tool: 'mystery_tool', id: 'my-1', input: {} }], true);
    answer([{ text: 'Nothing linked yet.' }]);
    await ctx.store.sendMessage('What is in the Workbench?');
    answer([{ text: 'Still nothing linked.' }]);
    await ctx.store.regenerateResponse(ctx.db.messages.at(-1)!.id);
    answer([{ text: 'Second.' }]);
    await ctx.store.sendMessage('And now?');
    answer([{ text: 'Third.' }]);
    await ctx.store.sendMessage('Once more');

    expect(cloud.requests.map((r) => r.refused ?? null)).toEqual([null, null, null, null, null]);
    expect(ctx.state.error).toBeNull();
    expect(ctx.db.messages.filter((m) => m.role === 'assistant').map((m) => m.content)).toEqual(['Still nothing linked.', 'Second.', 'Third.']);
    // The tool round of the first answer went out paired, and the stored results are not replayed.
    expect(JSON.stringify(cloud.requests[1].body)).toContain('wb-1');
    expect(JSON.stringify(cloud.requests.at(-1)!.body)).not.toContain('wb-1');
  });
});
