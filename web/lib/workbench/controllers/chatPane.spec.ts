import { describe, expect, it, vi } from 'vitest';
import { ChatPaneController, type ChatPaneApi } from './chatPane.svelte';
import type { ChatMessage } from './recordTypes';

const msg = (id: string, role: string, content: string, metadata: object | null = null): ChatMessage =>
  ({ id, chat_id: 'c1', role, content, metadata: metadata && JSON.stringify(metadata), created_at: id }) as ChatMessage;

function setup(stored: ChatMessage[]) {
  let messages = stored;
  const api: ChatPaneApi = {
    getWorkbenchMessages: vi.fn(async () => messages),
    deleteWorkbenchMessagesFrom: vi.fn(async (_c: string, id: string) => {
      messages = messages.filter((m) => m.created_at < id);
    }),
    getWorkbenchRuns: vi.fn(async () => [{ id: 'r1', assistant_message_id: 'm2' }] as never),
    getWorkbenchRunEvents: vi.fn(async () => []),
    approveWorkbenchRun: vi.fn(async () => null),
    interruptWorkbenchRun: vi.fn(async () => null),
  };
  return { api, pane: new ChatPaneController('w1', api) };
}

describe('conversation', () => {
  it('cuts the chat back to a user message and reads it again; refused while a run works', async () => {
    const stored = [msg('m1', 'user', 'a'), msg('m2', 'assistant', 'b', { status: 'completed' }), msg('m3', 'user', 'c'), msg('m4', 'assistant', 'd', { status: 'running' })];
    const { api, pane } = setup(stored);
    await pane.load('c1');
    expect(pane.runOf('m2')?.id).toBe('r1');
    expect(await pane.cutBackTo(stored[2])).toBe(false);
    pane.onMessage({ workbenchId: 'w1', chatId: 'c1', kind: 'updated', message: msg('m4', 'assistant', 'd', { status: 'completed' }) });
    expect(await pane.cutBackTo(stored[2])).toBe(true);
    expect(api.deleteWorkbenchMessagesFrom).toHaveBeenCalledWith('c1', 'm3');
    expect(pane.messages.map((m) => m.id)).toEqual(['m1', 'm2']);
  });

  it('shows a steer inside the answer where it was sent, and the streamed text after it apart', async () => {
    const { pane } = setup([msg('m1', 'user', 'go'), msg('m2', 'assistant', '', { status: 'running', runId: 'r1' })]);
    await pane.load('c1');
    const stream = (seq: number, eventType: string, payload: object) =>
      pane.onStream({ workbenchId: 'w1', chatId: 'c1', messageId: 'm2', eventType, seq, payload: payload as never });
    stream(1, 'text_delta', { delta: 'Working' });
    pane.noteSteer();
    pane.steered({ chat: { id: 'c1' } as never, userMessage: msg('m3', 'user', 'use yarn', { kind: 'steer' }) });
    stream(2, 'text_delta', { delta: 'Switching to yarn.' });
    const rows = pane.rows.map((r) => (r.kind === 'assistant' ? r.blocks.map((b) => b.text).join('|') : `${r.kind}:${r.message.content}`));
    expect(rows).toEqual(['user:go', 'Working', 'steer:use yarn', 'Switching to yarn.']);
    expect(pane.running).toBe(true);
  });

  it('reads a chat back with each steer where it was sent, as the answer keeps it', async () => {
    const answer = {
      status: 'completed',
      blocks: [{ type: 'text', text: 'Looking 🔍 Switching to yarn.' }, { type: 'step', itemId: 's', label: 'Ran' }, { type: 'text', text: 'Done.' }],
      steerMarks: [
        { messageId: 'm3', blockCount: 1, textLength: 10 },
        { messageId: 'm4', blockCount: 2, textLength: -1 },
        { messageId: 'gone', blockCount: 1, textLength: 1 },
      ],
    };
    // Stored in time order: the steers after the whole answer.
    const { pane } = setup([
      msg('m1', 'user', 'go'),
      msg('m2', 'assistant', 'Looking 🔍 Switching to yarn.Done.', answer),
      msg('m3', 'user', 'use yarn', { kind: 'steer' }),
      msg('m4', 'user', 'then test', { kind: 'steer' }),
    ]);
    await pane.load('c1');
    const rows = pane.rows.map((r) => (r.kind === 'assistant' ? r.blocks.map((b) => b.text ?? b.label).join('|') : `${r.kind}:${r.message.content}`));
    expect(rows).toEqual(['user:go', 'Looking 🔍', 'steer:use yarn', ' Switching to yarn.|Ran', 'steer:then test', 'Done.']);
  });
});
