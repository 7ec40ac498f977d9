// The front end's Workmate store over the bridge, with a stand-in for the native side: chats and
// messages through the chat commands, no cloud service configured, and a Codex turn whose tool call
// runs a Workbench tool over the Workbench commands.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../../tests/fakeHost';

let host: FakeHost;
const rows: { id: string; chat_id: string; role: string; content: string; metadata: string | null; created_at: string }[] = [];
const chat = { id: 'chat-1', idea_id: 'idea-1', title: 'New Chat', created_at: 't0', updated_at: 't0', archived: false };

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  rows.length = 0;
  document.documentElement.dataset.elvoraServices = JSON.stringify({ cloudApiBaseUrl: '', accountUrl: '' });
  host = new FakeHost()
    .handle('get_workmate_chats', () => [chat])
    .handle('get_workmate_messages', () => rows.filter((r) => r.chat_id === 'chat-1'))
    .handle('add_workmate_message', (request) => {
      const { chatId, role, content, metadata } = request.args as { chatId: string; role: string; content: string; metadata: string | null };
      const row = { id: `m${rows.length + 1}`, chat_id: chatId, role, content, metadata, created_at: `t${rows.length + 1}` };
      rows.push(row);
      return row;
    })
    .handle('get_workbench_codex_account_status', () => ({ signedIn: true }))
    .handle('get_workbenches', () => [{ id: 'wb1', idea_id: 'idea-1', title: 'Repo', workspace: { provider: 'local', locator: { path: '/p' } }, ui_state: {}, missing: false }])
    .handle('get_workbench_runs', () => [])
    .handle('respond_workmate_codex_tool_call', () => null)
    .handle('interrupt_workmate_codex_turn', () => null);
});
afterEach(() => {
  host.dispose();
  delete document.documentElement.dataset.elvoraServices;
});

async function freshStore() {
  vi.resetModules();
  return (await import('./workmateStore.svelte')).workmateStore;
}

describe('the Workmate store', () => {
  it('answers a cloud model without a cloud service with the unavailable text and sends nothing', async () => {
    const store = await freshStore();
    await store.loadChats('idea-1');
    store.setModel('claude-opus-4-7');
    await store.sendMessage('Hello');
    expect(store.state.error).toBe("Workmate's cloud models are unavailable — no cloud service is configured.");
    expect(rows.map((r) => r.role)).toEqual(['user']);
  });

  it('runs a Codex turn whose tool call reads the Workbenches of the canvas', async () => {
    host.handle('start_workmate_codex_turn', () => {
      setTimeout(() => {
        host.emit('workmate-codex-tool-call', { chatId: 'chat-1', requestId: 'req-1', params: { callId: 'c1', tool: 'workbench_read', arguments: {} } });
      }, 0);
      return null;
    });
    const store = await freshStore();
    await store.loadChats('idea-1');
    store.setModel('codex:gpt-5.4');
    store.setMode('elvora');
    const sending = store.sendMessage('What is on my canvas?');
    await vi.waitFor(() => expect(host.commands()).toContain('respond_workmate_codex_tool_call'));
    const reply = host.requests.find((r) => r.cmd === 'respond_workmate_codex_tool_call')!.args as { content: string; success: boolean };
    expect(reply.success).toBe(true);
    expect(JSON.parse(reply.content)).toMatchObject({ ok: true, workbenches: [{ id: 'wb1', title: 'Repo', recentRuns: [] }] });
    host.emit('workmate-codex-event', { chatId: 'chat-1', eventType: 'text_delta', seq: 1, payload: { delta: 'One Workbench.' } });
    host.emit('workmate-codex-event', { chatId: 'chat-1', eventType: 'turn_completed', seq: 2, payload: { status: 'completed' } });
    await sending;
    const start = host.requests.find((r) => r.cmd === 'start_workmate_codex_turn')!.args as { model: string; tools: { name: string }[] };
    expect(start.model).toBe('gpt-5.4');
    expect(start.tools).toHaveLength(48);
    expect(rows.map((r) => [r.role, r.content])).toEqual([
      ['user', 'What is on my canvas?'],
      ['user', '[Tool results]'],
      ['assistant', 'One Workbench.'],
    ]);
    expect(store.state.error).toBeNull();
  });
});
