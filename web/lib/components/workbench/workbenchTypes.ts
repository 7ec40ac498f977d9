// The Workbench records and events as the native side sends them.
import type { ChatMessage } from '$lib/api/types';

export interface Workbench {
  id: string;
  idea_id: string;
  title: string;
  workspace: { provider: string; locator: { path?: string } & Record<string, unknown> };
  workspace_key: string;
  ui_state: WorkbenchUiState;
  created_at: string;
  updated_at: string;
  missing: boolean;
}

export interface WorkbenchUiState {
  selectedModel?: string;
  reasoningEffort?: string;
  accessMode?: string;
  [key: string]: unknown;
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
  chat_id: string | null;
  assistant_message_id: string | null;
  status: string;
  summary: string | null;
  [key: string]: unknown;
}

export interface CodexAccountStatus {
  signedIn: boolean;
  email: string | null;
  planType: string | null;
  requiresOpenaiAuth: boolean;
  loginInProgress: boolean;
  loginId: string | null;
  lastError: string | null;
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

export interface MessageStreamEvent {
  workbenchId: string;
  chatId: string;
  messageId: string;
  eventType: string;
  seq: number;
  payload: Record<string, unknown>;
}

export interface ReviewChange {
  path: string;
  status: string;
  kind: string;
  originalPath: string | null;
  before: string | null;
  after: string | null;
}

export interface RunChangeState {
  hasChanges: boolean;
  canUndo: boolean;
  canRedo: boolean;
  currentState: string;
}

export interface SendResult {
  chat: WorkbenchChat;
  userMessage: ChatMessage;
  assistantMessage: ChatMessage;
  run: WorkbenchRun;
}

export type { ChatMessage };
