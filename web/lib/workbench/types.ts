// The Workbench records and event payloads as the native side sends them. Records that mirror a table row
// keep their column names (snake_case); objects made for the front end and the JSON kept in columns use
// camelCase keys.
import type { ChatMessage } from '$lib/api/types';

export type { ChatMessage };

/** The folder a Workbench links; an empty path means no folder is linked yet. */
export interface WorkbenchWorkspaceRef {
  provider: string;
  locator: { path: string };
}

export interface WorkbenchPanelSizes {
  sidebar: number | null;
  bottom: number | null;
}

export type SidebarView = 'chats' | 'explorer';
export type DiffPanelMode = 'lastTurn' | 'allCurrent';

/** What the panel remembers for one Workbench; all twelve keys are always sent and received. */
export interface WorkbenchUiState {
  openTabs: string[];
  activePath: string | null;
  selectedAgent: string;
  selectedModel: string;
  reasoningEffort: string;
  accessMode: string;
  selectedRunId: string | null;
  selectedChatId: string | null;
  chatOpen: boolean;
  sidebarView: string;
  diffPanelMode: string;
  panelSizes: WorkbenchPanelSizes;
}

export interface Workbench {
  id: string;
  idea_id: string;
  title: string;
  workspace: WorkbenchWorkspaceRef;
  workspace_key: string;
  ui_state: WorkbenchUiState;
  created_at: string;
  updated_at: string;
  missing: boolean;
}

export interface WorkbenchChat {
  id: string;
  workbench_id: string;
  workspace_key: string;
  title: string;
  created_at: string;
  updated_at: string;
  archived: boolean;
}

export interface WorkbenchRun {
  id: string;
  workbench_id: string;
  workspace_key: string;
  chat_id: string | null;
  user_message_id: string | null;
  assistant_message_id: string | null;
  provider: string;
  prompt: string;
  status: string;
  session_id: string | null;
  summary: string | null;
  created_at: string;
  updated_at: string;
}

export interface WorkbenchRunEvent {
  id: string;
  run_id: string;
  sequence: number;
  event_type: string;
  /** The event's JSON as text. */
  payload: string;
  created_at: string;
}

export interface WorkspaceFileNode {
  name: string;
  /** Relative to the linked folder, "/" separators. */
  path: string;
  nodeType: 'directory' | 'file';
  /** Null for every file. */
  children: WorkspaceFileNode[] | null;
}

export interface WorkbenchGitState {
  repoReady: boolean;
  currentBranch: string | null;
  originUrl: string | null;
  originProvider: string;
  hasChanges: boolean;
  hasUpstream: boolean;
  canCreatePr: boolean;
  statusMessage: string;
}

export interface WorkbenchBranch {
  name: string;
  isCurrent: boolean;
}

export interface WorkbenchWorktree {
  path: string;
  branch: string | null;
  isCurrent: boolean;
  isMain: boolean;
}

export interface WorkbenchFolderState {
  repoReady: boolean;
  currentBranch: string | null;
  hasChanges: boolean;
  statusMessage: string;
  branches: WorkbenchBranch[];
  worktrees: WorkbenchWorktree[];
}

export interface WorkbenchDiffFile {
  path: string;
  status: string;
  originalPath: string | null;
}

export interface WorkbenchDiffContent {
  path: string;
  status: string;
  originalPath: string | null;
  baselineLabel: string;
  currentLabel: string;
  baselineText: string;
  currentText: string;
}

export interface WorkbenchReviewChange {
  path: string;
  status: string;
  kind: string;
  originalPath: string | null;
  before: string | null;
  after: string | null;
}

export interface WorkbenchRunChangeState {
  hasChanges: boolean;
  canUndo: boolean;
  canRedo: boolean;
  currentState: string;
}

export type WorktreeOpenBehavior = 'ask' | 'newWorkbench' | 'replaceCurrent';
export type WorktreeDeleteBranchBehavior = 'ask' | 'keepBranch' | 'deleteBranch';

export interface WorkbenchFolderPreferences {
  worktreeOpenBehavior: string;
  worktreeDeleteBranchBehavior: string;
}

export interface WorkbenchAccountPreferences {
  avatarPath: string | null;
}

export interface CodexAccountStatus {
  signedIn: boolean;
  email: string | null;
  planType: string | null;
  requiresOpenaiAuth: boolean;
  loginInProgress: boolean;
  loginId: string | null;
  lastError: string | null;
  /** The sign-in address while a sign-in waits on it and no browser could be opened for it. */
  authUrl?: string;
}

export interface SendWorkbenchMessageResult {
  chat: WorkbenchChat;
  userMessage: ChatMessage;
  assistantMessage: ChatMessage;
  run: WorkbenchRun;
}

export interface SteerWorkbenchRunResult {
  chat: WorkbenchChat;
  userMessage: ChatMessage;
}

export interface StepBlock {
  type?: string;
  itemId?: string;
  kind?: string;
  label?: string;
  status?: string;
  command?: string;
  outputPreview?: string;
  truncated?: boolean;
  note?: string;
  text?: string;
  thinking?: string;
  [key: string]: unknown;
}

export interface WorkbenchApproval {
  approvalId: string | null;
  summary: string;
  command: string | null;
  cwd: string | null;
  reason: string | null;
  [key: string]: unknown;
}

// Event payloads.

/** A file as the editor opens it (`workbench_open_file`). */
export interface EditorFileRead {
  text: string;
  /** False for binary data or bytes that saving the text would not give back. */
  isText: boolean;
  /** The version of the bytes read; a save names it to replace only that version. */
  version: string;
}

/** The outcome of `workbench_save_file`: not saved when the file is no longer at the expected version. */
export interface EditorFileSave {
  saved: boolean;
  /** The file's version now; null when it is gone. */
  version: string | null;
}

export interface WorkbenchFileUpdatedEvent {
  workbenchId: string;
  workspacePath: string;
  relativePath: string;
  /** "manual-save", "agent-run", … */
  source: string;
}

export interface WorkbenchChatUpdatedEvent {
  workbenchId: string;
  workspaceKey: string;
  kind: string;
  chatId: string;
  chat: WorkbenchChat;
}

export interface WorkbenchMessageUpdatedEvent {
  workbenchId: string;
  chatId: string;
  kind: string;
  message: ChatMessage;
}

export interface MessageStreamEvent {
  workbenchId: string;
  chatId: string;
  messageId: string;
  eventType: string;
  seq: number;
  payload: Record<string, unknown>;
}

export interface WorkbenchRunEventPayload {
  workbenchId: string;
  runId: string;
  eventType: string;
  payload: unknown;
}
