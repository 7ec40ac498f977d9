// The panel's logic over a recording store, the host's placement, and the texts it shows of tools and
// assistant messages.
import { describe, expect, it, vi } from 'vitest';
import type { ChatMessage } from '$lib/api/types';
import { initialState } from '../chatStore';
import { WorkmateHostState } from './panelHost.svelte';
import { sanitizeAssistantText, toolActivityLabel, toolDetailText } from './panelText';
import { copyTextOf, modelButtonLabel, modelLines, searchCards, shownBlocks, takesPastedFile, visibleMessages, WorkmatePanelState, type PanelServices, type PanelStore } from './workmatePanel.svelte';

const message = (id: string, role: string, content: string, metadata: unknown = null): ChatMessage => ({
  id,
  chat_id: 'c1',
  role,
  content,
  metadata: metadata === null ? null : JSON.stringify(metadata),
  created_at: '2025-01-01T10:05:00Z',
});

function fakeStore() {
  const state = $state(initialState(null));
  const calls: string[] = [];
  let steer: { resolve: () => void; reject: (e: Error) => void } | null = null;
  const store: PanelStore = {
    state,
    loadChats: async (ideaId, archived) => void calls.push(`load:${ideaId}:${archived ?? false}`),
    createChat: async () => {
      calls.push('create');
      state.chats = [{ id: 'c1', idea_id: 'i1', title: 'New Chat', created_at: '', updated_at: '', archived: false }];
      state.activeChatId = 'c1';
    },
    selectChat: async (id) => void calls.push(`select:${id}`),
    deleteChat: async (id) => {
      calls.push(`delete:${id}`);
      state.chats = state.chats.filter((c) => c.id !== id);
    },
    archiveChat: async (id) => void calls.push(`archive:${id}`),
    unarchiveChat: async (id) => void calls.push(`unarchive:${id}`),
    updateChatTitle: async (id, title) => void calls.push(`title:${id}:${title}`),
    setModel: (id) => void calls.push(`model:${id}`),
    setMode: (mode) => void (state.mode = mode),
    setError: (text) => void (state.error = text),
    sendMessage: async (text) => void calls.push(`send:${text}`),
    steerMessage: (text) =>
      new Promise<void>((resolve, reject) => {
        calls.push(`steer:${text}`);
        steer = { resolve, reject };
      }),
    resendMessage: async () => {},
    editAndResendMessage: async (id, text) => void calls.push(`edit:${id}:${text}`),
    regenerateResponse: async () => {},
    cancelStream: (leave) => void calls.push(`cancel:${leave}`),
    resolveToolApproval: (answer) => void calls.push(`approval:${JSON.stringify(answer)}`),
    addAttachment: async () => {},
    addAttachmentByPath: async (path) => void calls.push(`attach:${path}`),
    removeAttachment: () => {},
  };
  return { state, store, calls, steer: () => steer! };
}

function services(over: Partial<PanelServices> = {}): PanelServices & { drops: ((paths: string[]) => void)[] } {
  const drops: ((paths: string[]) => void)[] = [];
  return {
    drops,
    codexStatus: async () => ({ signedIn: false, email: null, planType: null, requiresOpenaiAuth: true, loginInProgress: false, loginId: null, lastError: null }),
    codexLogin: vi.fn(),
    codexCancelLogin: vi.fn(),
    codexLogout: vi.fn(),
    onCodexAccount: async () => () => {},
    onFileDrop: async (listener) => {
      drops.push(listener);
      return () => {};
    },
    pickFiles: async () => [],
    copyText: vi.fn(async () => {}),
    setTimeout: () => 0,
    clearTimeout: () => {},
    ...over,
  };
}

describe('panel', () => {
  it.each([
    ['gpt-5.4-mini', { label: 'ChatGPT 5.4 Mini', sizes: '400K context · 128K output', capability: 'High reasoning · Fast', provider: 'openai' }],
    ['claude-haiku-4-5', { label: 'Claude Haiku 4.5', sizes: '200K context · 64K output', capability: 'Extended thinking · Fastest', provider: 'anthropic' }],
    ['codex:gpt-5.4', { label: 'Codex GPT-5.4', sizes: '1M context · 128K output', capability: 'Local Codex', provider: 'codex' }],
    ['no-such-model', { label: '', sizes: '', capability: '', provider: 'anthropic' }],
  ])('shows %s in the picker with its label, sizes and capability', (id, lines) => {
    expect(modelLines(id)).toEqual(lines);
  });

  it.each([
    ['gpt-5.4-mini', 'GPT 5.4 Mini'],
    ['claude-haiku-4-5', 'Haiku 4.5'],
    ['no-such-model', ''],
  ])('labels the model button for %s as %j', (id, label) => {
    expect(modelButtonLabel(id)).toBe(label);
  });

  it('creates a chat for a canvas without one, titled "Workmate", and drops files in order', async () => {
    const { state, store, calls } = fakeStore();
    const s = services();
    const panel = new WorkmatePanelState('i1', store, s);
    await panel.mount();
    expect(calls).toEqual(['load:i1:false', 'create']);
    expect(panel.title).toBe('Workmate');
    state.chats[0].title = 'Trip plans';
    expect(panel.title).toBe('Trip plans');
    s.drops[0](['/a', '/b', '/c']);
    await vi.waitFor(() => expect(calls.slice(2)).toEqual(['attach:/a', 'attach:/b', 'attach:/c']));
    panel.unmount();
    expect(calls.at(-1)).toBe('cancel:false');
  });

  it('queues a message sent while an answer runs, drops it from view on switching chats, and shows a failed steer', async () => {
    const { state, store, calls, steer } = fakeStore();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const panel = new WorkmatePanelState('i1', store, services());
    state.isStreaming = true;
    state.streamingChatId = 'other';
    state.activeChatId = 'c1';
    expect(panel.showStop).toBe(false);
    panel.composer = 'and also this';
    state.attachments = [{ id: 'a1', name: 'notes.txt', type: 'text', mediaType: 'text/plain', base64: '', size: 5, text: 'notes' }];
    const sent = panel.send();
    expect(calls).toEqual(['steer:and also this']);
    expect(panel.shownPending.map((p) => [p.text, p.blocks])).toEqual([['and also this', [{ type: 'file_text', name: 'notes.txt', media_type: 'text/plain', text: 'notes' }]]]);
    expect(panel.composer).toBe('');
    await panel.selectChat('c2');
    expect(panel.shownPending).toEqual([]);
    steer().reject(new Error(''));
    await sent;
    expect(state.error).toBe('Failed to send message.');
  });

  it('shows the stop button only while this chat answers with nothing typed', () => {
    const { state, store } = fakeStore();
    const panel = new WorkmatePanelState('i1', store, services());
    state.activeChatId = 'c1';
    state.isStreaming = true;
    state.streamingChatId = 'c1';
    expect(panel.showStop).toBe(true);
    panel.composer = 'x';
    expect(panel.showStop).toBe(false);
  });

  it('answers approvals with the checked tools approved and the rest rejected', () => {
    const { state, store, calls } = fakeStore();
    const panel = new WorkmatePanelState('i1', store, services());
    const a = { type: 'tool_use' as const, id: 'a', name: 'canvas_add_text', input: {} };
    const b = { type: 'tool_use' as const, id: 'b', name: 'browser_click', input: {} };
    state.toolApproval = { tools: [{ block: a, approved: true }, { block: b, approved: true }], respond: () => {} };
    expect(panel.approveLabel).toBe('Approve');
    panel.setChecked('b', false);
    expect(panel.approveLabel).toBe('Approve 1');
    panel.approve();
    expect(JSON.parse(calls[0].slice('approval:'.length))).toEqual({ approved: [a], rejected: [{ block: b, reason: '' }] });
  });

  it('shows the rate-limit countdown first, then the warning, then the error', () => {
    const { state, store } = fakeStore();
    const panel = new WorkmatePanelState('i1', store, services());
    state.error = 'Boom';
    state.attachmentWarning = 'Heads up';
    state.rateLimit = { retryAfterSeconds: 4, retryAt: 0, countdown: 3 };
    expect(panel.statusLine).toEqual({ kind: 'rate', text: 'Rate limited. Retrying in 3s...', fill: 25 });
    state.rateLimit = null;
    expect(panel.statusLine).toEqual({ kind: 'warning', text: 'Heads up' });
  });

  it('renames only to a changed, non-empty title and keeps a chat after deleting the last one', async () => {
    const { state, store, calls } = fakeStore();
    const panel = new WorkmatePanelState('i1', store, services());
    state.chats = [{ id: 'c1', idea_id: 'i1', title: 'Old', created_at: '', updated_at: '', archived: false }];
    panel.startRename('c1');
    panel.renaming!.title = '  ';
    await panel.commitRename();
    panel.startRename('c1');
    panel.renaming!.title = 'New name';
    await panel.commitRename();
    const refused = panel.removeChat('c1', 'delete');
    expect(panel.confirmation.current?.title).toBe('Delete this chat?');
    panel.confirmation.cancel();
    await refused;
    const removed = panel.removeChat('c1', 'delete');
    panel.confirmation.accept({ checkboxChecked: false });
    await removed;
    expect(calls).toEqual(['title:c1:New name', 'delete:c1', 'create']);
  });

  it.each([
    ['at the default place', { right: 1890, top: 100, bottom: 124 }, { x: 1730, y: 124 }],
    ['near the end of the list', { right: 1890, top: 500, bottom: 524 }, { x: 1730, y: 414 }],
    ['at the window\'s left edge', { right: 60, top: 100, bottom: 124 }, { x: 8, y: 124 }],
  ])('opens the chat menu on screen %s', (_, button, at) => {
    const { store } = fakeStore();
    const panel = new WorkmatePanelState('i1', store, services());
    panel.openChatMenu('c1', button, 560, { width: 1920, height: 1080 });
    expect(panel.chatMenu).toEqual({ chatId: 'c1', ...at });
  });

  it.each([
    ['an image', 'shot.png', 'image/png', true],
    ['a PDF', 'spec.pdf', 'application/pdf', true],
    ['a file of no kind', 'tool.exe', 'application/x-msdownload', false],
    ['a file without a name or type', '', '', false],
  ])('keeps the paste of %s from the field: %s', (_, name, type, taken) => {
    expect(takesPastedFile({ name, type })).toBe(taken);
  });
});

describe('messages as shown', () => {
  it('leaves out tool results and empty answers, and puts a user\'s attachments first', () => {
    const shown = visibleMessages([
      message('1', 'user', 'hi', { blocks: [{ type: 'text', text: 'hi' }, { type: 'image', source: { type: 'base64', media_type: 'image/png', data: '' } }, { type: 'document', name: 'a.pdf', source: {} }] }),
      message('2', 'user', '', { isToolResult: true, blocks: [{ type: 'tool_result', tool_use_id: 't', content: 'x' }] }),
      message('3', 'assistant', '[No text content]'),
      message('4', 'assistant', 'answer'),
    ]);
    expect(shown.map((m) => m.id)).toEqual(['1', '4']);
    expect(shownBlocks(shown[0])!.map((b) => b.type)).toEqual(['document', 'image', 'text']);
  });

  it('copies the sanitised text of an answer', () => {
    const answer = message('5', 'assistant', '', { blocks: [{ type: 'text', text: 'Moved 123e4567-e89b-12d3-a456-426614174000 .' }, { type: 'text', text: 'Done' }] });
    expect(copyTextOf(answer)).toBe('Moved the selected item.\n\nDone');
  });
});

describe('search results', () => {
  it('makes cards only for web links and shows a failed search', () => {
    expect(
      searchCards([
        { url: 'https://example.com/a/very/long/path/that/goes/on/and/on/forever', title: 'Example' },
        { url: 'javascript:alert(1)', title: 'Bad' },
        { url: 'file:///etc/passwd', title: 'Local' },
      ]),
    ).toEqual([{ href: 'https://example.com/a/very/long/path/that/goes/on/and/on/forever', title: 'Example', where: 'example.com/a/very/long/path/that/goes/on/and/on/fo' }]);
    expect(searchCards({ error_code: 'max_uses_exceeded' })).toEqual({ error: 'Search failed: max_uses_exceeded' });
  });
});

describe('tool texts', () => {
  it.each([
    ['canvas_add_structure', { type: 'decision_tree' }, 'Decision Tree'],
    ['canvas_move_element', { element_id: 'x', row: 1 }, null],
    ['canvas_edit_zone', { explicit_user_request: true }, null],
    ['canvas_create_zone', { blocks: ['0-0'] }, 'Selected blocks'],
    ['canvas_connect_blocks', { blocks: ['0-0', '0-1'] }, '2 blocks'],
    ['browser_close', { instance_id: 'b' }, 'Browser'],
    ['browser_scroll', { direction: 'down' }, 'Down'],
    ['workbench_apply_edit', { workbench_id: 'w' }, 'Workbench'],
    ['web_search', { query: 'weather', id: 'toolu_1', extra: 'call_abc' }, 'query: weather'],
  ])('%s %j → %s', (name, input, detail) => {
    expect(toolDetailText(name, input)).toBe(detail);
  });

  it('labels tools and puts internal names into plain words', () => {
    expect(toolActivityLabel('browser_snapshot')).toBe('Reading page structure');
    expect(toolActivityLabel('nope')).toBe('Using tool');
    expect(sanitizeAssistantText('I edited user-text-10-20 [id: abc] with canvas_edit_text via toolu_01A and flow-node:2 , done')).toBe(
      'I edited the selected item with this action via the internal reference and the selected item, done',
    );
  });
});

describe('host placement', () => {
  it('mounts the panel 300 ms after opening, unmounts at once on closing and clears the open flag 240 ms later', () => {
    const timers: { fn: () => void; ms: number }[] = [];
    const host = new WorkmateHostState(() => ({ width: 1000, top: 40, bottom: 760 }), {
      setTimeout: (fn, ms) => timers.push({ fn, ms }),
      clearTimeout: () => {},
    });
    host.x = 5000;
    host.y = -50;
    host.toggle();
    expect([host.open, host.mounted, host.x, host.y]).toEqual([true, false, 1000 - 420 - 12, 52]);
    timers.shift()!.fn();
    expect(host.mounted).toBe(true);
    host.pushBadge = true;
    host.toggle();
    expect([host.open, host.mounted]).toEqual([true, false]);
    expect(timers[0].ms).toBe(240);
    timers.shift()!.fn();
    expect([host.open, host.pushBadge]).toEqual([false, false]);
    expect(host.clampButtonOffset(-1000)).toBe(40 + 12 - (400 - 22));
  });
});
