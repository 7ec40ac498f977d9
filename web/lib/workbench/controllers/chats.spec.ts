import { describe, expect, it, vi } from 'vitest';
import { ChatsController, type ChatsApi } from './chats.svelte';
import type { WorkbenchChat } from './recordTypes';

const chat = (id: string, updated: string, archived = false, title = id): WorkbenchChat => ({
  id,
  workbench_id: 'w1',
  workspace_key: '/r',
  title,
  created_at: updated,
  updated_at: updated,
  archived,
});

function setup(open: WorkbenchChat[], archived: WorkbenchChat[] = []) {
  const api: ChatsApi = {
    getWorkbenchChats: vi.fn(async (_w: string, wantArchived: boolean) => (wantArchived ? archived : open)),
    createWorkbenchChat: vi.fn(async (_w: string, title: string) => chat('new', '9', false, title)),
    renameWorkbenchChat: vi.fn(async () => null),
    archiveWorkbenchChat: vi.fn(async () => null),
    unarchiveWorkbenchChat: vi.fn(async () => null),
    deleteWorkbenchChat: vi.fn(async () => null),
  };
  const selected: (string | null)[] = [];
  const chats = new ChatsController('w1', api, (id) => selected.push(id));
  return { api, chats, selected };
}

describe('chat list', () => {
  it('keeps the stored selection, creates "New Chat" and selects it', async () => {
    const { api, chats, selected } = setup([chat('b', '2'), chat('a', '1')]);
    await chats.load('a');
    expect(chats.selectedId).toBe('a');
    await chats.create();
    expect(api.createWorkbenchChat).toHaveBeenCalledWith('w1', 'New Chat');
    expect(chats.open.map((c) => c.id)).toEqual(['new', 'b', 'a']);
    expect(selected).toEqual(['a', 'new']);
  });

  it('renames with a trimmed title and leaves an empty or unchanged one alone', async () => {
    const { api, chats } = setup([chat('a', '1', false, 'Old')]);
    await chats.load();
    for (const typed of ['   ', 'Old', '  Fresh  ']) {
      chats.beginRename(chats.open[0]);
      chats.renameText = typed;
      await chats.commitRename();
    }
    expect(api.renameWorkbenchChat).toHaveBeenCalledTimes(1);
    expect(api.renameWorkbenchChat).toHaveBeenCalledWith('a', 'Fresh');
    expect(chats.open[0].title).toBe('Fresh');
    chats.beginRename(chats.open[0]);
    chats.cancelRename();
    expect(chats.renamingId).toBeNull();
  });

  it('archives into the archived section, unarchives back, and moves the selection off', async () => {
    const { chats } = setup([chat('b', '2'), chat('a', '1')]);
    await chats.load('b');
    await chats.archive(chats.open[0]);
    expect(chats.open.map((c) => c.id)).toEqual(['a']);
    expect(chats.selectedId).toBe('a');
    await chats.toggleArchived();
    chats.onEvent({ workbenchId: 'w1', kind: 'updated', chatId: 'b', chat: chat('b', '3', true) });
    expect(chats.archived.map((c) => c.id)).toEqual(['b']);
    await chats.unarchive(chats.archived[0]);
    expect(chats.archived).toEqual([]);
    expect(chats.open.map((c) => c.id)).toEqual(['b', 'a']);
  });

  it('deletes only after the question is confirmed', async () => {
    const { api, chats } = setup([chat('b', '2'), chat('a', '1')]);
    await chats.load('b');
    chats.askDelete(chats.open[0]);
    chats.cancelDelete();
    await chats.confirmDelete();
    expect(api.deleteWorkbenchChat).not.toHaveBeenCalled();
    chats.askDelete(chats.open[0]);
    await chats.confirmDelete();
    expect(api.deleteWorkbenchChat).toHaveBeenCalledWith('b');
    expect(chats.open.map((c) => c.id)).toEqual(['a']);
    expect(chats.selectedId).toBe('a');
  });

  it('follows the chat events of its own workbench only', async () => {
    const { chats } = setup([chat('a', '1')]);
    await chats.load();
    chats.onEvent({ workbenchId: 'other', kind: 'created', chatId: 'x', chat: chat('x', '5') });
    chats.onEvent({ workbenchId: 'w1', kind: 'created', chatId: 'y', chat: chat('y', '5') });
    chats.onEvent({ workbenchId: 'w1', kind: 'deleted', chatId: 'a' });
    expect(chats.open.map((c) => c.id)).toEqual(['y']);
    expect(chats.selectedId).toBe('y');
  });

  it('shows a failure without its wrapper prefix and keeps the list', async () => {
    const { api, chats } = setup([chat('a', '1')]);
    await chats.load();
    vi.mocked(api.archiveWorkbenchChat).mockRejectedValueOnce(Object.assign(new Error('x failed: boom'), { cause: 'boom' }));
    await chats.archive(chats.open[0]);
    expect(chats.error).toBe('boom');
    expect(chats.open.map((c) => c.id)).toEqual(['a']);
  });
});
