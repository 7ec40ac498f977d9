import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/bridge', () => ({ invoke: vi.fn(), listen: vi.fn() }));

import { invoke } from '$lib/bridge';
import { ApiError, callCommand } from './callCommand';
import * as api from './commands';

const invokeMock = vi.mocked(invoke);
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  invokeMock.mockReset();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  consoleError.mockRestore();
});

describe('callCommand', () => {
  it('answers the result unchanged and writes nothing', async () => {
    const result = { id: 'g1', name: 'Work', order_index: 0 };
    invokeMock.mockResolvedValue(result);
    await expect(callCommand('createGroup', 'create_group', { name: 'Work' })).resolves.toBe(result);
    expect(invokeMock).toHaveBeenCalledWith('create_group', { name: 'Work' });
    expect(consoleError).not.toHaveBeenCalled();
  });

  it.each([
    ['a native error text', 'database is locked', 'getAllIdeas failed: database is locked'],
    [
      'the guard refusal',
      "Command 'get_all_ideas' is not allowed from 'bw-1' (allowed: main, capture).",
      "getAllIdeas failed: Command 'get_all_ideas' is not allowed from 'bw-1' (allowed: main, capture).",
    ],
    ['an Error object', new Error('bridge gone'), 'getAllIdeas failed: bridge gone'],
    ['an empty text', '', 'getAllIdeas failed: '],
  ])('wraps %s in an ApiError with one console line', async (_case, failure, message) => {
    invokeMock.mockRejectedValue(failure);
    const error: unknown = await callCommand('getAllIdeas', 'get_all_ideas').catch((e: unknown) => e);

    expect(error).toBeInstanceOf(ApiError);
    expect(error).toBeInstanceOf(Error);
    expect(error).toMatchObject({ name: 'ApiError', message, operation: 'getAllIdeas' });
    expect((error as ApiError).cause).toBe(failure);
    expect(consoleError).toHaveBeenCalledTimes(1);
    expect(consoleError).toHaveBeenCalledWith('[API] operation failed:', { operation: 'getAllIdeas', error: failure });
  });

  it('does not retry a failed command', async () => {
    invokeMock.mockRejectedValue('boom');
    await expect(api.deleteIdea('i1')).rejects.toThrow('deleteIdea failed: boom');
    expect(invokeMock).toHaveBeenCalledTimes(1);
  });
});

describe('shared command functions', () => {
  // [call, command, arguments as sent (undefined: the call passes none)]
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown> | undefined][] = [
    ['getAllIdeas', () => api.getAllIdeas(), 'get_all_ideas', undefined],
    ['getAllGroups', () => api.getAllGroups(), 'get_all_groups', undefined],
    ['takePendingVsqPath', () => api.takePendingVsqPath(), 'take_pending_vsq_path', {}],
    ['createIdea (content only)', () => api.createIdea({ content: '{}' }), 'create_idea', { content: '{}', attachments: [], groupId: null }],
    [
      'createIdea (all given)',
      () => api.createIdea({ content: 'c', attachments: [{ filename: 'a.png', mimeType: 'image/png', data: 'AA==' }], groupId: 'g' }),
      'create_idea',
      { content: 'c', attachments: [{ filename: 'a.png', mimeType: 'image/png', data: 'AA==' }], groupId: 'g' },
    ],
    ['importCanvas (path only)', () => api.importCanvas('/a.vsq'), 'import_canvas', { inputPath: '/a.vsq', groupId: null, importId: null }],
    ['importCanvas (all given)', () => api.importCanvas('/a.vsq', 'g', 'imp'), 'import_canvas', { inputPath: '/a.vsq', groupId: 'g', importId: 'imp' }],
    ['getWorkmateChats (no flag)', () => api.getWorkmateChats('i'), 'get_workmate_chats', { ideaId: 'i', archived: false }],
    ['getWorkmateChats (archived)', () => api.getWorkmateChats('i', true), 'get_workmate_chats', { ideaId: 'i', archived: true }],
    ['addWorkmateMessage (no metadata)', () => api.addWorkmateMessage('c', 'user', 'hi'), 'add_workmate_message', { chatId: 'c', role: 'user', content: 'hi', metadata: null }],
    ['updateIdeaGroup (to no group)', () => api.updateIdeaGroup('i', null), 'update_idea_group', { id: 'i', groupId: null }],
    ['updateIdeasGroup', () => api.updateIdeasGroup(['a', 'b'], 'g'), 'update_ideas_group', { ids: ['a', 'b'], groupId: 'g' }],
    ['exportCanvas', () => api.exportCanvas('i', '/o.vsq'), 'export_canvas', { id: 'i', outputPath: '/o.vsq' }],
    ['cancelVsqImport', () => api.cancelVsqImport('imp'), 'cancel_vsq_import', { importId: 'imp' }],
    ['deleteWorkmateMessagesFrom', () => api.deleteWorkmateMessagesFrom('c', 'm'), 'delete_workmate_messages_from', { chatId: 'c', messageId: 'm' }],
    ['saveBase64ToPath', () => api.saveBase64ToPath('AA==', '/p'), 'save_base64_to_path', { data: 'AA==', path: '/p' }],
    ['savePastedFile', () => api.savePastedFile('AA==', 'a.png'), 'save_pasted_file', { data: 'AA==', filename: 'a.png' }],
    ['openPrintPreviewWindow', () => api.openPrintPreviewWindow('/x.pdf', 'Canvas'), 'open_print_preview_window', { path: '/x.pdf', title: 'Canvas' }],
    ['getPrintPreviewPdf', () => api.getPrintPreviewPdf('t'), 'get_print_preview_pdf', { token: 't' }],
    ['wmWriteFile', () => api.wmWriteFile('/a.txt', ''), 'wm_write_file', { path: '/a.txt', contents: '' }],
    ['updateWorkmateMessageMetadata (cleared)', () => api.updateWorkmateMessageMetadata('m', null), 'update_workmate_message_metadata', { id: 'm', metadata: null }],
    [
      'startWorkmateCodexTurn (defaults left to the native side)',
      () => api.startWorkmateCodexTurn({ chatId: 'c', input: [{ type: 'text', text: 'hi' }], tools: [] }),
      'start_workmate_codex_turn',
      { chatId: 'c', input: [{ type: 'text', text: 'hi' }], tools: [], model: null, reasoningEffort: null, serviceTier: null },
    ],
    [
      'startWorkmateCodexTurn (all given)',
      () =>
        api.startWorkmateCodexTurn({
          chatId: 'c',
          input: [],
          tools: [{ name: 't', description: 'd', inputSchema: { type: 'object' } }],
          model: 'm',
          reasoningEffort: 'high',
          serviceTier: 'fast',
        }),
      'start_workmate_codex_turn',
      {
        chatId: 'c',
        input: [],
        tools: [{ name: 't', description: 'd', inputSchema: { type: 'object' } }],
        model: 'm',
        reasoningEffort: 'high',
        serviceTier: 'fast',
      },
    ],
    ['interruptWorkmateCodexTurn', () => api.interruptWorkmateCodexTurn('c'), 'interrupt_workmate_codex_turn', { chatId: 'c' }],
    [
      'respondWorkmateCodexToolCall',
      () => api.respondWorkmateCodexToolCall('c', '12', 'done', false),
      'respond_workmate_codex_tool_call',
      { chatId: 'c', requestId: '12', content: 'done', success: false },
    ],
  ];

  it.each(cases)('%s', async (_name, call, command, args) => {
    invokeMock.mockResolvedValue(null);
    await call();
    expect(invokeMock).toHaveBeenCalledTimes(1);
    expect(invokeMock.mock.calls[0]).toEqual(args === undefined ? [command] : [command, args]);
  });

  it('labels failures with the function name', async () => {
    invokeMock.mockRejectedValue('no such chat');
    await expect(api.getWorkmateMessages('c')).rejects.toMatchObject({
      operation: 'getWorkmateMessages',
      message: 'getWorkmateMessages failed: no such chat',
    });
  });
});
