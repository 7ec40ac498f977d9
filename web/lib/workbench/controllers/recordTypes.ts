// The Workbench records the chat controllers read.
export type {
  ChatMessage,
  CodexAccountStatus,
  StepBlock,
  WorkbenchApproval,
  WorkbenchChat,
  WorkbenchRun,
} from '$lib/components/workbench/workbenchTypes';

export interface WorkbenchRunEvent {
  id: string;
  run_id: string;
  sequence: number;
  event_type: string;
  payload: string;
  created_at: string;
}

export interface WorkbenchFolderPreferences {
  worktreeOpenBehavior: string;
  worktreeDeleteBranchBehavior: string;
}

export interface WorkbenchAccountPreferences {
  avatarPath: string | null;
}
