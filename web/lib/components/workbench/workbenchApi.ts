// The Workbench commands and events the view uses.
import { listen, type UnlistenFn } from '$lib/bridge';
import { callCommand } from '$lib/api/callCommand';
import type {
  ChatMessage,
  CodexAccountStatus,
  MessageStreamEvent,
  ReviewChange,
  RunChangeState,
  SendResult,
  Workbench,
  WorkbenchChat,
  WorkbenchRun,
} from './workbenchTypes';

export const getWorkbench = (id: string) => callCommand<Workbench>('getWorkbench', 'get_workbench', { id });
export const relinkWorkbench = (id: string, folderPath: string) =>
  callCommand<Workbench>('relinkWorkbench', 'relink_workbench', { id, folderPath });
export const getWorkbenchChats = (workbenchId: string) =>
  callCommand<WorkbenchChat[]>('getWorkbenchChats', 'get_workbench_chats', { workbenchId, archived: false });
export const createWorkbenchChat = (workbenchId: string) =>
  callCommand<WorkbenchChat>('createWorkbenchChat', 'create_workbench_chat', { workbenchId, title: 'New Chat' });
export const getWorkbenchMessages = (chatId: string) =>
  callCommand<ChatMessage[]>('getWorkbenchMessages', 'get_workbench_messages', { chatId });
export const getWorkbenchRuns = (workbenchId: string) =>
  callCommand<WorkbenchRun[]>('getWorkbenchRuns', 'get_workbench_runs', { workbenchId });

export interface SendInput {
  workbenchId: string;
  chatId: string | null;
  content: string;
  model: string | null;
  reasoningEffort: string | null;
  accessMode: string | null;
}
export const sendWorkbenchMessage = (input: SendInput) =>
  callCommand<SendResult>('sendWorkbenchMessage', 'send_workbench_message', { ...input, serviceTier: null });
export const steerWorkbenchRun = (workbenchId: string, chatId: string, content: string) =>
  callCommand<{ chat: WorkbenchChat; userMessage: ChatMessage }>('steerWorkbenchRun', 'steer_workbench_run', {
    workbenchId,
    chatId,
    content,
  });
export const interruptWorkbenchRun = (runId: string) =>
  callCommand<null>('interruptWorkbenchRun', 'interrupt_workbench_run', { runId });
export const approveWorkbenchRun = (runId: string, decision: 'approve' | 'deny') =>
  callCommand<null>('approveWorkbenchRun', 'approve_workbench_run', { runId, decision });

export const getCodexAccountStatus = () =>
  callCommand<CodexAccountStatus>('getCodexAccountStatus', 'get_workbench_codex_account_status');
export const startCodexLogin = () => callCommand<CodexAccountStatus>('startCodexLogin', 'start_workbench_codex_login');
export const cancelCodexLogin = () => callCommand<CodexAccountStatus>('cancelCodexLogin', 'cancel_workbench_codex_login');
export const logoutCodexAccount = () =>
  callCommand<CodexAccountStatus>('logoutCodexAccount', 'logout_workbench_codex_account');

export const getRunReviewChanges = (runId: string) =>
  callCommand<ReviewChange[]>('getRunReviewChanges', 'workbench_get_run_review_changes', { runId });
export const getRunChangeState = (runId: string, relativePath: string | null) =>
  callCommand<RunChangeState>('getRunChangeState', 'workbench_get_run_change_state', { runId, relativePath });
export const undoRunChanges = (runId: string, relativePath: string | null) =>
  callCommand<null>('undoRunChanges', 'workbench_undo_run_changes', { runId, relativePath });
export const redoRunChanges = (runId: string, relativePath: string | null) =>
  callCommand<null>('redoRunChanges', 'workbench_redo_run_changes', { runId, relativePath });

export interface WorkbenchEvents {
  account: (status: CodexAccountStatus) => void;
  chat: (event: { workbenchId: string; kind: string; chatId: string; chat: WorkbenchChat }) => void;
  message: (event: { workbenchId: string; chatId: string; kind: string; message: ChatMessage }) => void;
  stream: (event: MessageStreamEvent) => void;
  file: (event: { workbenchId: string; relativePath: string; source: string }) => void;
  runEvent: (event: { workbenchId: string; runId: string; eventType: string }) => void;
}

/** Listens to every Workbench event; the answer stops them all. */
export async function listenWorkbenchEvents(handlers: WorkbenchEvents): Promise<UnlistenFn> {
  const stops = await Promise.all([
    listen<CodexAccountStatus>('workbench-codex-account-updated', (e) => handlers.account(e.payload)),
    listen<Parameters<WorkbenchEvents['chat']>[0]>('workbench-chat-updated', (e) => handlers.chat(e.payload)),
    listen<Parameters<WorkbenchEvents['message']>[0]>('workbench-message-updated', (e) => handlers.message(e.payload)),
    listen<MessageStreamEvent>('workbench-message-stream', (e) => handlers.stream(e.payload)),
    listen<Parameters<WorkbenchEvents['file']>[0]>('workbench-file-updated', (e) => handlers.file(e.payload)),
    listen<Parameters<WorkbenchEvents['runEvent']>[0]>('workbench-run-event', (e) => handlers.runEvent(e.payload)),
  ]);
  return () => stops.forEach((stop) => stop());
}
