// Every Workbench command and event the front end uses. A failure reaches the caller as the host's error
// text, unchanged; nothing is retried.
import { invoke, listen, type UnlistenFn } from '$lib/bridge';
import type {
  ChatMessage,
  EditorFileRead,
  EditorFileSave,
  CodexAccountStatus,
  MessageStreamEvent,
  SendWorkbenchMessageResult,
  SteerWorkbenchRunResult,
  Workbench,
  WorkbenchAccountPreferences,
  WorkbenchChat,
  WorkbenchChatUpdatedEvent,
  WorkbenchDiffContent,
  WorkbenchDiffFile,
  WorkbenchFileUpdatedEvent,
  WorkbenchFolderPreferences,
  WorkbenchFolderState,
  WorkbenchGitState,
  WorkbenchMessageUpdatedEvent,
  WorkbenchReviewChange,
  WorkbenchRun,
  WorkbenchRunChangeState,
  WorkbenchRunEvent,
  WorkbenchRunEventPayload,
  WorkbenchUiState,
  WorkbenchWorkspaceRef,
  WorkbenchWorktree,
  WorkspaceFileNode,
} from './types';

// Records.

export const createWorkbench = (ideaId: string) => invoke<Workbench>('create_workbench', { ideaId });

export interface WorkbenchSnapshot {
  ideaId: string;
  title: string;
  /** Null links no folder. */
  workspace: WorkbenchWorkspaceRef | null;
  uiState: WorkbenchUiState | null;
}
export const createWorkbenchFromSnapshot = (snapshot: WorkbenchSnapshot) =>
  invoke<Workbench>('create_workbench_from_snapshot', { ...snapshot });
export const getWorkbenches = (ideaId: string) => invoke<Workbench[]>('get_workbenches', { ideaId });
export const getWorkbench = (id: string) => invoke<Workbench>('get_workbench', { id });
export const updateWorkbenchUiState = (id: string, uiState: WorkbenchUiState) =>
  invoke<Workbench>('update_workbench_ui_state', { id, uiState });
export const relinkWorkbench = (id: string, folderPath: string) =>
  invoke<Workbench>('relink_workbench', { id, folderPath });
export const deleteWorkbench = (id: string) => invoke<null>('delete_workbench', { id });
export const duplicateWorkbench = (id: string) => invoke<Workbench>('duplicate_workbench', { id });

// Chats and messages.

export const getWorkbenchChats = (workbenchId: string, archived = false) =>
  invoke<WorkbenchChat[]>('get_workbench_chats', { workbenchId, archived });
export const createWorkbenchChat = (workbenchId: string, title = 'New Chat') =>
  invoke<WorkbenchChat>('create_workbench_chat', { workbenchId, title });
export const renameWorkbenchChat = (id: string, title: string) => invoke<null>('update_workbench_chat_title', { id, title });
export const archiveWorkbenchChat = (id: string) => invoke<null>('archive_workbench_chat', { id });
export const unarchiveWorkbenchChat = (id: string) => invoke<null>('unarchive_workbench_chat', { id });
export const deleteWorkbenchChat = (id: string) => invoke<null>('delete_workbench_chat', { id });
export const getWorkbenchMessages = (chatId: string) => invoke<ChatMessage[]>('get_workbench_messages', { chatId });
export const deleteWorkbenchMessagesFrom = (chatId: string, messageId: string) =>
  invoke<null>('delete_workbench_messages_from', { chatId, messageId });

// Runs.

export interface RunOptions {
  model: string | null;
  reasoningEffort: string | null;
  accessMode: string | null;
  /** "fast", or null for the default tier. */
  serviceTier?: string | null;
}
export const sendWorkbenchMessage = (input: { workbenchId: string; chatId: string | null; content: string } & RunOptions) =>
  invoke<SendWorkbenchMessageResult>('send_workbench_message', { serviceTier: null, ...input });
export const startWorkbenchRun = (input: { workbenchId: string; prompt: string } & RunOptions) =>
  invoke<WorkbenchRun>('start_workbench_run', { serviceTier: null, ...input });
export const steerWorkbenchRun = (workbenchId: string, chatId: string, content: string) =>
  invoke<SteerWorkbenchRunResult>('steer_workbench_run', { workbenchId, chatId, content });
export const interruptWorkbenchRun = (runId: string) => invoke<null>('interrupt_workbench_run', { runId });
export const approveWorkbenchRun = (runId: string, decision: 'approve' | 'deny') =>
  invoke<null>('approve_workbench_run', { runId, decision });
export const getWorkbenchRuns = (workbenchId: string) => invoke<WorkbenchRun[]>('get_workbench_runs', { workbenchId });
export const getWorkbenchRunEvents = (runId: string) => invoke<WorkbenchRunEvent[]>('get_workbench_run_events', { runId });

// Files.

export const listFiles = (workbenchId: string) => invoke<WorkspaceFileNode[]>('workbench_list_files', { workbenchId });
export const readFile = (workbenchId: string, relativePath: string) =>
  invoke<string>('workbench_read_file', { workbenchId, relativePath });
export const writeFile = (workbenchId: string, relativePath: string, contents: string) =>
  invoke<null>('workbench_write_file', { workbenchId, relativePath, contents });
/** The editor's reading of a file: its text, whether it is text, and its version. */
export const openFile = (workbenchId: string, relativePath: string) =>
  invoke<EditorFileRead>('workbench_open_file', { workbenchId, relativePath });
/** The editor's save: replaces the file only while it is at `expectedVersion` (whatever is there for null). */
export const saveFile = (workbenchId: string, relativePath: string, contents: string, expectedVersion: string | null) =>
  invoke<EditorFileSave>('workbench_save_file', { workbenchId, relativePath, contents, expectedVersion });

// Diffs, review and run changes.

export const listDiffFiles = (workbenchId: string) => invoke<WorkbenchDiffFile[]>('workbench_list_diff_files', { workbenchId });
export const readDiffFile = (workbenchId: string, relativePath: string, status: string, originalPath: string | null = null) =>
  invoke<WorkbenchDiffContent>('workbench_read_diff_file', { workbenchId, relativePath, status, originalPath });
export const getReviewChanges = (workbenchId: string) =>
  invoke<WorkbenchReviewChange[]>('workbench_get_review_changes', { workbenchId });
/** Null undoes every change. */
export const undoReviewChanges = (workbenchId: string, relativePath: string | null) =>
  invoke<null>('workbench_undo_review_changes', { workbenchId, relativePath });
export const getRunReviewChanges = (runId: string) =>
  invoke<WorkbenchReviewChange[]>('workbench_get_run_review_changes', { runId });
/** Null asks for the whole run. */
export const getRunChangeState = (runId: string, relativePath: string | null) =>
  invoke<WorkbenchRunChangeState>('workbench_get_run_change_state', { runId, relativePath });
export const undoRunChanges = (runId: string, relativePath: string | null) =>
  invoke<null>('workbench_undo_run_changes', { runId, relativePath });
export const redoRunChanges = (runId: string, relativePath: string | null) =>
  invoke<null>('workbench_redo_run_changes', { runId, relativePath });

// Git, branches and worktrees.

export const getGitState = (workbenchId: string) => invoke<WorkbenchGitState>('workbench_get_git_state', { workbenchId });
export const getFolderState = (workbenchId: string) =>
  invoke<WorkbenchFolderState>('workbench_get_folder_state', { workbenchId });
export const getPrUrl = (workbenchId: string) => invoke<string>('workbench_get_pr_url', { workbenchId });
export const createBranch = (workbenchId: string, name: string) => invoke<null>('workbench_create_branch', { workbenchId, name });
export const switchBranch = (workbenchId: string, name: string) => invoke<null>('workbench_switch_branch', { workbenchId, name });
export const deleteBranch = (workbenchId: string, name: string) => invoke<null>('workbench_delete_branch', { workbenchId, name });
export const commitAll = (workbenchId: string, message: string) => invoke<null>('workbench_commit_all', { workbenchId, message });
export const pushBranch = (workbenchId: string) => invoke<null>('workbench_push_branch', { workbenchId });
export const createWorktree = (workbenchId: string, branchName: string) =>
  invoke<WorkbenchWorktree>('workbench_create_worktree', { workbenchId, branchName });
export const openWorktree = (workbenchId: string, path: string, openMode: 'newWorkbench' | 'replaceCurrent') =>
  invoke<Workbench>('workbench_open_worktree', { workbenchId, path, openMode });
export const deleteWorktree = (workbenchId: string, path: string, deleteBranch: boolean) =>
  invoke<null>('workbench_delete_worktree', { workbenchId, path, deleteBranch });

// Preferences.

export const getFolderPreferences = () => invoke<WorkbenchFolderPreferences>('get_workbench_folder_preferences');
export const updateFolderPreferences = (preferences: WorkbenchFolderPreferences) =>
  invoke<WorkbenchFolderPreferences>('update_workbench_folder_preferences', { preferences });
export const getAccountPreferences = () => invoke<WorkbenchAccountPreferences>('get_workbench_account_preferences');
/** Null removes the picture. */
export const updateAccountAvatarPath = (avatarPath: string | null) =>
  invoke<WorkbenchAccountPreferences>('update_workbench_account_avatar_path', { avatarPath });

// The Codex account.

export const getCodexAccountStatus = () => invoke<CodexAccountStatus>('get_workbench_codex_account_status');
export const startCodexLogin = () => invoke<CodexAccountStatus>('start_workbench_codex_login');
export const cancelCodexLogin = () => invoke<CodexAccountStatus>('cancel_workbench_codex_login');
export const logoutCodexAccount = () => invoke<CodexAccountStatus>('logout_workbench_codex_account');

// Events.

export interface WorkbenchEventHandlers {
  account?: (status: CodexAccountStatus) => void;
  chat?: (event: WorkbenchChatUpdatedEvent) => void;
  message?: (event: WorkbenchMessageUpdatedEvent) => void;
  stream?: (event: MessageStreamEvent) => void;
  file?: (event: WorkbenchFileUpdatedEvent) => void;
  runEvent?: (event: WorkbenchRunEventPayload) => void;
}

const eventNames: Record<keyof WorkbenchEventHandlers, string> = {
  account: 'workbench-codex-account-updated',
  chat: 'workbench-chat-updated',
  message: 'workbench-message-updated',
  stream: 'workbench-message-stream',
  file: 'workbench-file-updated',
  runEvent: 'workbench-run-event',
};

/** Listens to the Workbench events that have a handler; the answer stops them all. */
export async function listenWorkbenchEvents(handlers: WorkbenchEventHandlers): Promise<UnlistenFn> {
  const entries = Object.entries(handlers).filter(([, handler]) => typeof handler === 'function') as [
    keyof WorkbenchEventHandlers,
    (payload: unknown) => void,
  ][];
  const stops = await Promise.all(entries.map(([key, handler]) => listen<unknown>(eventNames[key], (e) => handler(e.payload))));
  return () => stops.forEach((stop) => stop());
}
