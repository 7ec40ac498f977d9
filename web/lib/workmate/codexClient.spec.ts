// The Codex client over a stand-in for the program's Codex commands and events.
import { beforeEach, describe, expect, it } from 'vitest';
import type { WorkmateCodexEvent, WorkmateCodexToolCall } from '$lib/api/types';
import type { CodexTurnCallbacks } from './agentLoop';
import { buildCodexTurnRequest, CODEX_STOPPED, codexChatsStarted, runCodexTurn, type CodexBridge } from './codexClient';
import type { HistoryEntry, ToolResultBlock } from './metadata';
import { chatToolList } from './toolCatalogue';

function fakeBridge() {
  const events = new Set<(e: WorkmateCodexEvent) => void>();
  const calls = new Set<(c: WorkmateCodexToolCall) => void>();
  const log: unknown[][] = [];
  let startError: string | null = null;
  let onStart: (input: unknown) => void = () => {};
  const bridge: CodexBridge = {
    startTurn: async (input) => {
      log.push(['start', input]);
      if (startError) throw startError;
      onStart(input);
      return null;
    },
    interrupt: async (chatId) => void log.push(['interrupt', chatId]),
    respondToolCall: async (...args) => void log.push(['respond', ...args]),
    onEvent: async (l) => (events.add(l), () => void events.delete(l)),
    onToolCall: async (l) => (calls.add(l), () => void calls.delete(l)),
    savePastedFile: async (_data, filename) => (log.push(['save', filename]), `/tmp/paste/${filename}`),
    deletePastedFile: async (path) => void log.push(['delete', path]),
  };
  let seq = 0;
  const emit = (chatId: string, eventType: string, payload: unknown) =>
    [...events].forEach((l) => l({ chatId, eventType, seq: ++seq, payload } as WorkmateCodexEvent));
  const call = (chatId: string, requestId: string, params: unknown) => [...calls].forEach((l) => l({ chatId, requestId, params }));
  return { bridge, log, emit, call, failStart: (t: string) => void (startError = t), whenStarted: (fn: (input: unknown) => void) => void (onStart = fn), listeners: () => events.size + calls.size };
}

function callbacks(onToolCall?: (block: { id: string; name: string }) => Promise<ToolResultBlock>) {
  const seen = { text: '', thinking: '', starts: [] as string[], completion: null as unknown, errors: [] as string[] };
  const cb: CodexTurnCallbacks = {
    onTextDelta: (t) => void (seen.text += t),
    onThinkingDelta: (t) => void (seen.thinking += t),
    onBlockStart: (i, type, name) => void seen.starts.push(`${i}:${type}:${name ?? ''}`),
    onBlockStop: () => {},
    onComplete: (c) => void (seen.completion = c),
    onError: (e) => void seen.errors.push(e.message),
    onToolCall: onToolCall ?? (async (b) => ({ type: 'tool_result', tool_use_id: b.id, content: '{"ok": true}' })),
  };
  return { cb, seen };
}

const prompt = { static: 'STATIC', dynamic: 'DYNAMIC' };
const history: HistoryEntry[] = [
  { role: 'user', content: [{ type: 'image', name: 'shot', source: { type: 'base64', media_type: 'image/webp', data: 'UklG' } }, { type: 'text', text: 'What is this?' }] },
  { role: 'assistant', content: [{ type: 'thinking', thinking: 'x', signature: '' }, { type: 'text', text: 'A cat.' }] },
  { role: 'user', content: [{ type: 'image', name: 'b.png', path: '/home/ada/b.png', source: { type: 'base64', media_type: 'image/png', data: 'iVBO' } }, { type: 'text', text: 'And this?' }] },
];

beforeEach(() => codexChatsStarted.clear());

async function turn(fake: ReturnType<typeof fakeBridge>, chatId: string, script: (emit: ReturnType<typeof fakeBridge>['emit']) => void, model = 'codex:gpt-5.5', signal = new AbortController().signal) {
  const request = await buildCodexTurnRequest(fake.bridge, chatId, prompt, history, chatToolList, model, null);
  const { cb, seen } = callbacks();
  fake.whenStarted(() => queueMicrotask(() => script(fake.emit)));
  await runCodexTurn(request, cb, signal, fake.bridge);
  return { request, seen };
}

describe('the Codex turn input', () => {
  it('sends the whole transcript first, then only the latest entry, and the whole one again after the server stopped', async () => {
    const fake = fakeBridge();
    const done = (emit: ReturnType<typeof fakeBridge>['emit']) => emit('c1', 'turn_completed', { status: 'completed' });
    const first = await turn(fake, 'c1', done);
    expect(first.request.input[0]).toEqual({
      type: 'text',
      text: 'STATIC\n\nDYNAMIC\n\nUse the transcript below as the Workmate chat history.\n\nUSER:\n[Image attachment: shot]\n\nWhat is this?\n\nASSISTANT:\nA cat.\n\nUSER:\n[Image attachment: b.png]\n\nAnd this?',
      text_elements: [],
    });
    expect(first.request.input.slice(1)).toEqual([{ type: 'localImage', path: '/tmp/paste/shot.webp' }, { type: 'localImage', path: '/home/ada/b.png' }]);
    expect(fake.log.filter((l) => l[0] === 'save' || l[0] === 'delete')).toEqual([['save', 'shot.webp'], ['delete', '/tmp/paste/shot.webp']]);
    expect(first.request).toMatchObject({ model: 'gpt-5.5', reasoningEffort: 'medium', serviceTier: null });
    expect(first.request.tools.map((t) => t.name)).toEqual(['canvas_read', 'browser_read', 'browser_read_page_text', 'browser_snapshot', 'workbench_read', 'workbench_read_run']);

    const second = await turn(fake, 'c1', done, 'codex:gpt-5.3-codex-spark');
    expect((second.request.input[0] as { text: string }).text).toBe(
      'STATIC\n\nDYNAMIC\n\nContinue this Workmate chat. Respond to the latest user message.\n\nUSER:\n[Image attachment: b.png]\n\nAnd this?',
    );
    expect(second.request.reasoningEffort).toBe('high');

    fake.emit('c1', 'error', { message: CODEX_STOPPED });
    const third = await turn(fake, 'c1', done);
    expect((third.request.input[0] as { text: string }).text).toContain('Use the transcript below as the Workmate chat history.');
    expect(fake.listeners()).toBe(2);
  });
});

describe('a Codex turn', () => {
  it('puts text from before and after tool calls in one block after them, and answers each call', async () => {
    const fake = fakeBridge();
    const request = await buildCodexTurnRequest(fake.bridge, 'c2', prompt, history.slice(0, 1), chatToolList, 'codex:gpt-5.5', 'fast');
    const { cb, seen } = callbacks(async (block) => {
      if (block.name === 'broken') throw new Error('canvas gone');
      return { type: 'tool_result', tool_use_id: block.id, content: { ok: true }, ...(block.name === 'bad' ? { is_error: true } : {}) };
    });
    fake.whenStarted(() =>
      queueMicrotask(async () => {
        fake.emit('c2', 'thinking_started', { started: true });
        fake.emit('c2', 'text_delta', { delta: 'Before ' });
        fake.emit('other', 'text_delta', { delta: 'not mine' });
        fake.call('c2', 'r1', { callId: 'call-1', tool: 'canvas_read', arguments: {} });
        fake.call('c2', 'r2', { tool: 'broken', arguments: { a: 1 } });
        fake.call('c2', 'r3', null);
        await new Promise((r) => setTimeout(r, 0));
        fake.emit('c2', 'text_delta', { delta: 'after.' });
        fake.emit('c2', 'turn_completed', { status: 'completed' });
      }),
    );
    await runCodexTurn(request, cb, new AbortController().signal, fake.bridge);
    expect(seen.completion).toEqual({
      blocks: [
        { type: 'thinking', thinking: '', signature: '' },
        { type: 'tool_use', id: 'call-1', name: 'canvas_read', input: {} },
        { type: 'tool_use', id: 'r2', name: 'broken', input: { a: 1 } },
        { type: 'tool_use', id: 'r3', name: 'unknown', input: {} },
        { type: 'text', text: 'Before after.' },
      ],
      stopReason: 'end_turn',
    });
    expect(fake.log.filter((l) => l[0] === 'respond')).toEqual([
      ['respond', 'c2', 'r1', '{"ok":true}', true],
      ['respond', 'c2', 'r2', 'Tool error: canvas gone', false],
      ['respond', 'c2', 'r3', '{"ok":true}', true],
    ]);
    expect(fake.log.find((l) => l[0] === 'start')).toEqual(['start', expect.objectContaining({ serviceTier: 'fast' })]);
  });

  it('answers a tool call that no running request waits for at once, with success false', async () => {
    const fake = fakeBridge();
    await turn(fake, 'c3', (emit) => emit('c3', 'turn_completed', { status: 'completed' }));
    fake.call('c3', 'late', { callId: 'x', tool: 'canvas_read', arguments: {} });
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.log.filter((l) => l[0] === 'respond')).toEqual([['respond', 'c3', 'late', 'No Workmate request is waiting for this tool call.', false]]);
  });

  it.each([
    ['an error event also interrupts the turn', (f: ReturnType<typeof fakeBridge>) => f.whenStarted(() => queueMicrotask(() => f.emit('c4', 'error', { message: 'Model overloaded' }))), ['Model overloaded'], true],
    ['a failing start reports the native text', (f: ReturnType<typeof fakeBridge>) => f.failStart('Codex is already working in this Workmate chat.'), ['Codex is already working in this Workmate chat.'], false],
  ])('%s', async (_, arrange, errors, interrupted) => {
    const fake = fakeBridge();
    arrange(fake);
    const request = await buildCodexTurnRequest(fake.bridge, 'c4', prompt, [], [], 'codex:gpt-5.5', null);
    const { cb, seen } = callbacks();
    await runCodexTurn(request, cb, new AbortController().signal, fake.bridge);
    expect(seen.errors).toEqual(errors);
    expect(fake.log.some((l) => l[0] === 'interrupt')).toBe(interrupted);
    expect(codexChatsStarted.has('c4')).toBe(interrupted);
  });

  it('stops on abort with the interrupt and reports nothing', async () => {
    const fake = fakeBridge();
    const stop = new AbortController();
    fake.whenStarted(() => queueMicrotask(() => (fake.emit('c5', 'text_delta', { delta: 'partial' }), stop.abort())));
    const request = await buildCodexTurnRequest(fake.bridge, 'c5', prompt, [], [], 'codex:gpt-5.5', null);
    const { cb, seen } = callbacks();
    await runCodexTurn(request, cb, stop.signal, fake.bridge);
    expect(seen).toMatchObject({ text: 'partial', completion: null, errors: [] });
    expect(fake.log.filter((l) => l[0] === 'interrupt')).toEqual([['interrupt', 'c5']]);
  });
});
