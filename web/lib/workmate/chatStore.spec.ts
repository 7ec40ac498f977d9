// The chat store over the chat commands: chats and messages, the model choice in local storage, and the
// history rebuilt from stored rows.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatMessage } from '$lib/api/types';
import { realClock } from './agentLoop';
import { createChatStore, initialState, LAST_BY_PROVIDER_KEY, MODEL_KEY } from './chatStore';
import { attachmentWarningFor, buildModelHistory, TRUNCATION_NOTE } from './metadata';
import { memoryCommands, recordingCanvas, scriptedClients, text, use, type Script } from '../../tests/workmate/fakes';

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

function storage(values: Record<string, string> = {}) {
  const map = new Map(Object.entries(values));
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), map };
}

function open(db = memoryCommands(), scripts: Script[] = [], local = storage()) {
  const model = scriptedClients(scripts);
  const state = initialState(local, { mode: 'elvora' });
  const store = createChatStore(state, {
    commands: db.commands,
    storage: local,
    loop: { clock: realClock, clients: model.clients, canvas: recordingCanvas().canvas, responseMode: () => 'normal', codexSignedIn: async () => true },
    captureAnalytics: () => {},
  });
  return { store, state, db, model, local };
}

describe('the model choice', () => {
  it.each([
    ['nothing stored', {}, 'gpt-5.5', 'gpt-5.5'],
    ['a stored model', { [MODEL_KEY]: 'gemini-2.5-pro' }, 'gemini-2.5-pro', 'gpt-5.5'],
    ['the hidden model', { [MODEL_KEY]: 'gpt-5.5-pro' }, 'gpt-5.5', 'gpt-5.5'],
    ['an id outside the catalogue', { [MODEL_KEY]: 'claude-next' }, 'claude-next', 'gpt-5.5'],
    ['an entry naming another provider', { [LAST_BY_PROVIDER_KEY]: '{"openai":"claude-opus-4-5","google":"gemini-2.5-flash"}' }, 'gpt-5.5', 'gpt-5.5'],
    ['unreadable JSON', { [LAST_BY_PROVIDER_KEY]: '{' }, 'gpt-5.5', 'gpt-5.5'],
  ])('with %s', (_, values, model, openai) => {
    const { state } = open(undefined, [], storage(values));
    expect(state.model).toBe(model);
    expect(state.lastSelectedByProvider.openai).toBe(openai);
    if (_ === 'an entry naming another provider') expect(state.lastSelectedByProvider.google).toBe('gemini-2.5-flash');
  });

  it('replaces the hidden model by its provider default and keeps the choice', () => {
    const { store, state, local } = open();
    store.setModel('gpt-5.5-pro');
    expect(state.model).toBe('gpt-5.5');
    store.setModel('claude-haiku-4-5');
    expect(local.map.get(MODEL_KEY)).toBe('claude-haiku-4-5');
    expect(JSON.parse(local.map.get(LAST_BY_PROVIDER_KEY)!)).toMatchObject({ openai: 'gpt-5.5', anthropic: 'claude-haiku-4-5' });
  });
});

describe('chats', () => {
  it('loads a canvas without chats as empty, creates "New Chat" first, and keeps the active chat on reload', async () => {
    const { store, state } = open();
    await store.loadChats('idea-1');
    expect(state).toMatchObject({ chats: [], activeChatId: null, messages: [] });
    const first = await store.createChat('idea-1');
    const second = await store.createChat('idea-1');
    expect(state.chats.map((c) => c.title)).toEqual(['New Chat', 'New Chat']);
    expect(state.activeChatId).toBe(second!.id);
    await store.selectChat(first!.id);
    await store.loadChats('idea-1');
    expect(state.activeChatId).toBe(first!.id);
  });

  it.each([
    ['deleteChat', 'Failed to delete chat'],
    ['archiveChat', 'Failed to archive chat'],
  ] as const)('%s stops the running answer of the active chat before the command, and reports a failure', async (operation, failure) => {
    let stopped = false;
    const waits: Script = async (_r, _cb, signal) => new Promise((resolve) => signal.addEventListener('abort', () => ((stopped = true), resolve(undefined))));
    const { store, state, db } = open(undefined, [waits]);
    await store.createChat('idea-1');
    const running = store.sendMessage('Hi');
    await vi.waitFor(() => expect(state.isStreaming).toBe(true));
    await store[operation](state.activeChatId!);
    await running;
    expect(stopped).toBe(true);
    expect(state).toMatchObject({ chats: [], activeChatId: null, isStreaming: false });
    await store.createChat('idea-1');
    db.failing.add(operation);
    await store[operation](state.activeChatId!);
    expect(state.error).toBe(failure);
  });

  it('reports fixed texts for failed commands and keeps what changed before', async () => {
    const { store, state, db } = open();
    const chat = await store.createChat('idea-1');
    db.failing.add('getMessages');
    await store.selectChat('chat-x');
    expect(state).toMatchObject({ activeChatId: 'chat-x', error: 'Failed to load messages' });
    db.failing.add('updateTitle');
    await store.updateChatTitle(chat!.id, 'Renamed');
    expect(state.error).toBe('Failed to rename chat');
  });
});

describe('stored answers', () => {
  const answerScripts = (): Script[] => [
    { blocks: [text('Checking'), use('workbench_read', {}, 'wb1'), use('canvas_read', {}, 'cr1')], stopReason: 'tool_use' },
    { blocks: [text('All done')], stopReason: 'end_turn', container: 'cont-7' },
  ];

  it('stores the user message, the Workbench tool results and the answer, and rebuilds them after a restart', async () => {
    const db = memoryCommands();
    const first = open(db, answerScripts());
    await first.store.createChat('idea-1');
    await first.store.loadChats('idea-1');
    await first.store.sendMessage('  Look around  ');
    expect(db.messages.map((m) => [m.role, m.content])).toEqual([
      ['user', 'Look around'],
      ['user', '[Tool results]'],
      ['assistant', 'Checking\n\nAll done'],
    ]);
    expect(JSON.parse(db.messages[1].metadata!)).toEqual({
      blocks: [{ type: 'tool_result', tool_use_id: 'wb1', content: '{"ok":true,"tool":"workbench_read"}' }],
      isToolResult: true,
    });
    expect(JSON.parse(db.messages[2].metadata!)).toEqual({ blocks: [text('Checking'), text('All done')], container: 'cont-7' });
    expect(first.state.messages).toHaveLength(3);

    const restarted = open(db);
    await restarted.store.loadChats('idea-1');
    expect(restarted.state.messages).toEqual(first.state.messages);
    // The stored results' calls are not stored, so the replay carries neither half.
    expect(buildModelHistory(restarted.state.messages, 'claude-opus-4-7')).toEqual([
      { role: 'user', content: 'Look around' },
      { role: 'assistant', content: [text('Checking'), text('All done')] },
    ]);
  });

  it.each([
    ['resend', (s: ReturnType<typeof open>['store'], ids: string[]) => s.resendMessage(ids[0]), ['Look around', 'Again']],
    ['edit', (s: ReturnType<typeof open>['store'], ids: string[]) => s.editAndResendMessage(ids[0], 'Edited'), ['Edited', 'Again']],
    ['regenerate', (s: ReturnType<typeof open>['store'], ids: string[]) => s.regenerateResponse(ids[2]), ['Look around', '[Tool results]', 'Again']],
  ])('%s cuts the stored chat from that message', async (_, act, contents) => {
    const db = memoryCommands();
    const ctx = open(db, [...answerScripts(), { blocks: [text('Again')], stopReason: 'end_turn' }]);
    await ctx.store.createChat('idea-1');
    await ctx.store.sendMessage('Look around');
    await act(ctx.store, db.messages.map((m) => m.id));
    expect(db.messages.map((m) => m.content)).toEqual(contents);
    expect(ctx.state.messages.map((m) => m.content)).toEqual(contents);
  });
});

describe('pending attachments', () => {
  it('refuses to send one the model cannot read, keeps it, and warns when the model changes', async () => {
    const { store, state, db, model } = open(undefined, [{ blocks: [text('Seen')], stopReason: 'end_turn' }]);
    await store.createChat('idea-1');
    await store.addAttachment(new File(['%PDF-1.4'], 'spec.pdf', { type: 'application/pdf' }));
    store.setModel('codex:gpt-5.5');
    expect(state.error).toBe('Codex cannot read PDF files here.');
    await store.sendMessage('Read this');
    expect(state.error).toBe('Codex cannot read PDF files here.');
    expect(state.attachments.map((a) => a.name)).toEqual(['spec.pdf']);
    expect(db.messages).toEqual([]);
    store.setModel('claude-opus-4-7');
    await store.sendMessage('Read this');
    expect(state.attachments).toEqual([]);
    expect(JSON.parse(db.messages[0].metadata!).blocks.map((b: { type: string }) => b.type)).toEqual(['document', 'text']);
    expect(model.requests[0].conversation[0].content).toEqual([
      { type: 'document', source: { type: 'base64', media_type: 'application/pdf', data: btoa('%PDF-1.4') } },
      text('Read this'),
    ]);
  });

  it('takes a refusal back with the attachment it was about', async () => {
    const { store, state } = open();
    await store.addAttachment(new File(['%PDF-1.4'], 'a.pdf', { type: 'application/pdf' }));
    await store.addAttachment(new File(['%PDF-1.4'], 'b.pdf', { type: 'application/pdf' }));
    await store.addAttachment(new File(['notes'], 'c.txt', { type: 'text/plain' }));
    store.setModel('codex:gpt-5.5');
    store.removeAttachment(0);
    expect(state.error).toBe('Codex cannot read PDF files here.');
    store.removeAttachment(0);
    expect([state.error, state.attachments.map((a) => a.name)]).toEqual([null, ['c.txt']]);
    store.setError('Failed to attach file.');
    store.removeAttachment(0);
    expect(state.error).toBe('Failed to attach file.');
  });
});

describe('history and warnings', () => {
  const row = (role: string, content: string, metadata: unknown = null, id = 'm'): ChatMessage => ({
    id, chat_id: 'c', role, content, metadata: metadata === null ? null : JSON.stringify(metadata), created_at: '',
  });
  const pdf = { type: 'document', name: 'spec.pdf', source: { type: 'base64', media_type: 'application/pdf', data: 'JVBE' } };

  it('hides a PDF from a Codex model and warns about it', () => {
    const messages = [row('user', 'See file', { blocks: [pdf, { type: 'text', text: 'See file' }] })];
    expect(buildModelHistory(messages, 'codex:gpt-5.5')).toEqual([{ role: 'user', content: [text('See file')] }]);
    expect(attachmentWarningFor(messages, 'codex:gpt-5.5')).toBe(
      'This chat has PDF files. Codex cannot read those here, so they will be hidden from this model until you switch back to a compatible model.',
    );
    expect(attachmentWarningFor(messages, 'gpt-5.5')).toBeNull();
  });

  it.each([
    ['an attachment with empty data replays as the plain text', [row('user', 'Only text', { blocks: [{ ...pdf, source: { ...pdf.source, data: '' } }] })], [{ role: 'user', content: 'Only text' }]],
    ['legacy markers and file texts', [row('user', 'x', { blocks: [text('[Image attachment #1 of 2 available at: /tmp/a.png'), { type: 'file_text', name: 'a.md', media_type: 'text/markdown', text: 'Hi' }] })],
      [{ role: 'user', content: [text('Attached file: a.md\n\nHi')] }]],
    ['a note after a truncated answer without text', [row('assistant', '', { blocks: [], truncated: true }), row('user', 'More')], [{ role: 'user', content: `${TRUNCATION_NOTE}\nMore` }]],
    ['unreadable metadata replays the content', [row('assistant', 'Plain'), { ...row('user', 'Raw'), metadata: '{oops' }], [{ role: 'assistant', content: 'Plain' }, { role: 'user', content: 'Raw' }]],
  ])('%s', (_, messages, history) => {
    expect(buildModelHistory(messages, 'claude-opus-4-7')).toEqual(history);
  });
});
