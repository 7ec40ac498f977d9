import { describe, expect, it, vi } from 'vitest';
import { ChatRegion, type ChatRegionApi } from './chatRegion.svelte';
import type { WorkbenchChat } from './recordTypes';

const chat = (id: string): WorkbenchChat => ({ id, workbench_id: 'w1', workspace_key: '/r', title: id, created_at: '1', updated_at: '1', archived: false });

describe('chat region', () => {
  it('sends with the panel options and tier, then selects the answered chat in the panel state', async () => {
    const api = {
      getCodexAccountStatus: vi.fn(async () => ({ signedIn: true, loginInProgress: false })),
      getAccountPreferences: vi.fn(async () => ({ avatarPath: null })),
      getFolderPreferences: vi.fn(async () => ({ worktreeOpenBehavior: 'ask', worktreeDeleteBranchBehavior: 'ask' })),
      getWorkbenchChats: vi.fn(async (_w: string, archived: boolean) => (archived ? [] : [chat('c1')])),
      getWorkbenchMessages: vi.fn(async () => []),
      getWorkbenchRuns: vi.fn(async () => []),
      sendWorkbenchMessage: vi.fn(async () => ({
        chat: chat('c2'),
        userMessage: { id: 'u', chat_id: 'c2', role: 'user', content: 'go', metadata: null, created_at: '2' },
        assistantMessage: { id: 'a', chat_id: 'c2', role: 'assistant', content: '', metadata: '{"status":"queued"}', created_at: '3' },
      })),
    } as unknown as ChatRegionApi;
    const selected: (string | null)[] = [];
    const region = new ChatRegion('w1', api, {
      model: () => 'gpt-5.4',
      effort: () => 'low',
      accessMode: () => 'balanced',
      selectedChatId: () => 'c1',
      setSelectedChatId: (id) => selected.push(id),
      responseMode: () => 'fast',
    });
    await region.mount(true);
    expect(region.chats.selectedId).toBe('c1');
    region.composer.input('go');
    await region.composer.submit();
    expect(api.sendWorkbenchMessage).toHaveBeenCalledWith({
      workbenchId: 'w1',
      chatId: 'c1',
      content: 'go',
      model: 'gpt-5.4',
      reasoningEffort: 'low',
      accessMode: 'balanced',
      serviceTier: 'fast',
    });
    expect(selected.at(-1)).toBe('c2');
    expect(region.chats.open.map((c) => c.id)).toContain('c2');
    expect(region.pane.messages.map((m) => m.id)).toEqual(['u', 'a']);
    expect(region.pane.running).toBe(true);
  });

  it('shows the chat while the account is still being read; a send pressed then goes out once it reads signed in', async () => {
    let read!: (status: unknown) => void;
    const api = {
      getCodexAccountStatus: vi.fn(() => new Promise((done) => (read = done))),
      getAccountPreferences: vi.fn(async () => ({ avatarPath: null })),
      getFolderPreferences: vi.fn(async () => ({ worktreeOpenBehavior: 'ask', worktreeDeleteBranchBehavior: 'ask' })),
      getWorkbenchChats: vi.fn(async () => [chat('c1')]),
      getWorkbenchMessages: vi.fn(async () => [{ id: 'q', chat_id: 'c1', role: 'user', content: 'earlier', metadata: null, created_at: '1' }]),
      getWorkbenchRuns: vi.fn(async () => []),
      sendWorkbenchMessage: vi.fn(async () => ({
        chat: chat('c1'),
        userMessage: { id: 'u', chat_id: 'c1', role: 'user', content: 'go', metadata: null, created_at: '2' },
        assistantMessage: { id: 'a', chat_id: 'c1', role: 'assistant', content: '', metadata: null, created_at: '3' },
      })),
    } as unknown as ChatRegionApi;
    const region = new ChatRegion('w1', api, {
      model: () => null,
      effort: () => null,
      accessMode: () => null,
      selectedChatId: () => 'c1',
      setSelectedChatId: () => {},
      responseMode: () => 'fast',
    });
    const mounted = region.mount(true);
    // The chat does not wait for the account's server.
    await vi.waitFor(() => expect(region.pane.messages.map((m) => m.content)).toEqual(['earlier']));
    region.composer.input('go');
    const sending = region.composer.submit();
    await Promise.resolve();
    expect(api.sendWorkbenchMessage).not.toHaveBeenCalled();
    read({ signedIn: true, loginInProgress: false });
    expect(await sending).toBe(true);
    await mounted;
    expect(api.sendWorkbenchMessage).toHaveBeenCalledTimes(1);
    expect(region.composer.error).toBeNull();
  });
});
