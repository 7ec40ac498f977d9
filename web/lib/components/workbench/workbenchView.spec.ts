// The view's state through the real bridge against a simulated host.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { FakeHost, HostError, type HostRequest } from '../../../tests/fakeHost';
import { WorkbenchPanelState } from '$lib/workbench/controllers/panel.svelte';
import { defaultUiState } from '$lib/workbench/records';
import { WorkbenchViewState } from './workbenchView.svelte';

let host: FakeHost;

const account = { signedIn: true, email: 'a@b.c', planType: null, requiresOpenaiAuth: true, loginInProgress: false, loginId: null, lastError: null };
const chat = { id: 'c1', workbench_id: 'w', workspace_key: 'k', title: 'Chat', created_at: 't', updated_at: 't', archived: false };
const workbench = {
  id: 'w',
  idea_id: 'i',
  title: 'repo',
  workspace: { provider: 'local-folder', locator: { path: '/home/u/repo' } },
  workspace_key: 'k',
  ui_state: { selectedModel: 'gpt-5.5', reasoningEffort: 'high', accessMode: 'default' },
  created_at: 't',
  updated_at: 't',
  missing: false,
};
const assistant = (status: string, seq: number, content = '') => ({
  id: 'a1',
  chat_id: 'c1',
  role: 'assistant',
  content,
  metadata: JSON.stringify({ runId: 'r1', status, streamSeq: seq }),
  created_at: 't',
});
const stream = (seq: number, eventType: string, payload: object) => ({
  workbenchId: 'w',
  chatId: 'c1',
  messageId: 'a1',
  eventType,
  seq,
  payload,
});
const argsOf = (cmd: string) => host.requests.filter((r) => r.cmd === cmd).map((r: HostRequest) => r.args);

let stored: ReturnType<typeof assistant>[];

beforeEach(() => {
  host = new FakeHost();
  stored = [];
  host
    .handle('get_workbench', () => workbench)
    .handle('get_workbench_codex_account_status', () => account)
    .handle('get_workbench_chats', () => [chat])
    .handle('get_workbench_messages', () => stored)
    .handle('get_workbench_runs', () => [])
    .handle('interrupt_workbench_run', () => null)
    .handle('send_workbench_message', () => ({
      chat,
      userMessage: { id: 'u1', chat_id: 'c1', role: 'user', content: 'Fix it', metadata: null, created_at: 't' },
      assistantMessage: assistant('queued', 0),
      run: { id: 'r1' },
    }))
    .handle('steer_workbench_run', () => ({
      chat,
      userMessage: { id: 'u2', chat_id: 'c1', role: 'user', content: 'also tests', metadata: '{"kind":"steer"}', created_at: 't' },
    }));
});

afterEach(() => host.dispose());

async function mounted(): Promise<WorkbenchViewState> {
  const view = new WorkbenchViewState('w');
  await view.mount();
  return view;
}

it('sends, then steers while the run streams, and keeps an error text in place of the draft', async () => {
  const view = await mounted();
  expect(view.folderName).toBe('repo');
  view.draft = '  Fix it ';
  await view.submit();
  expect(argsOf('send_workbench_message')).toEqual([
    { workbenchId: 'w', chatId: 'c1', content: 'Fix it', model: 'gpt-5.5', reasoningEffort: 'high', accessMode: 'default', serviceTier: null },
  ]);
  expect(view.draft).toBe('');
  host.emit('workbench-message-stream', stream(1, 'status_updated', { status: 'running', summary: null }));
  host.emit('workbench-message-stream', stream(2, 'text_delta', { delta: 'On it' }));
  expect(view.latest).toMatchObject({ status: 'running', content: 'On it' });

  view.draft = 'also tests';
  await view.submit();
  expect(argsOf('steer_workbench_run')).toEqual([{ workbenchId: 'w', chatId: 'c1', content: 'also tests' }]);
  expect(view.messages.map((m) => m.id)).toEqual(['u1', 'a1', 'u2']);

  host.handle('steer_workbench_run', () => {
    throw new HostError('Codex turn is not ready to steer yet.');
  });
  view.draft = 'more';
  await view.submit();
  expect(view.error).toBe('Codex turn is not ready to steer yet.');
  expect(view.draft).toBe('more');

  await view.stop();
  expect(argsOf('interrupt_workbench_run')).toEqual([{ runId: 'r1' }]);
  view.dispose();
});

it('a remounted view shows the stored message and replays no delta', async () => {
  stored = [assistant('running', 2, 'On it')];
  const view = await mounted();
  host.emit('workbench-message-stream', stream(2, 'text_delta', { delta: 'On it' }));
  host.emit('workbench-message-stream', stream(3, 'text_delta', { delta: '!' }));
  expect(view.latest?.content).toBe('On it!');
  view.dispose();
});

it('follows the account from its event and refuses to send while signed out', async () => {
  const view = await mounted();
  host.emit('workbench-codex-account-updated', { ...account, signedIn: false, email: null });
  view.draft = 'hi';
  await view.submit();
  expect(view.error).toBe('Sign in with ChatGPT to use Codex in Workbench.');
  expect(argsOf('send_workbench_message')).toEqual([]);
  const started = vi.fn(() => ({ ...account, signedIn: false, loginInProgress: true }));
  host.handle('start_workbench_codex_login', started);
  await view.pressAccount('signIn');
  expect(started).toHaveBeenCalled();
  expect(view.account?.loginInProgress).toBe(true);
  view.dispose();
});

it("in a panel, sends with the panel's remembered options and restores and remembers the selected chat", async () => {
  const second = { ...chat, id: 'c2', title: 'Second' };
  host
    .handle('get_workbench', () => ({ ...workbench, ui_state: { ...defaultUiState(), selectedChatId: 'c2', accessMode: 'open', selectedModel: 'gpt-5.4' } }))
    .handle('get_workbench_chats', () => [chat, second])
    .handle('update_workbench_ui_state', (request) => ({ ...workbench, ui_state: (request.args as { uiState: unknown }).uiState }));
  const panel = new WorkbenchPanelState('w', undefined, 0);
  await panel.load();
  const view = new WorkbenchViewState('w', panel);
  await view.mount();
  expect(view.selectedChatId).toBe('c2');
  expect([view.model, view.accessMode]).toEqual(['gpt-5.4', 'open']);
  view.effort = 'low';
  await view.selectChat('c1');
  await panel.uiState.flush();
  const written = argsOf('update_workbench_ui_state').at(-1) as { uiState: Record<string, unknown> };
  expect(written.uiState).toMatchObject({ selectedChatId: 'c1', reasoningEffort: 'low', accessMode: 'open', selectedModel: 'gpt-5.4' });
  view.draft = 'go';
  await view.submit();
  expect(argsOf('send_workbench_message').at(-1)).toMatchObject({ chatId: 'c1', model: 'gpt-5.4', reasoningEffort: 'low', accessMode: 'open' });
  view.dispose();
  await panel.dispose();
});
