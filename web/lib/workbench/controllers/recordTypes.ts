// The Workbench records the chat controllers read.
export type {
  ChatMessage,
  CodexAccountStatus,
  MessageStreamEvent,
  StepBlock,
  WorkbenchAccountPreferences,
  WorkbenchApproval,
  WorkbenchChat,
  WorkbenchFolderPreferences,
  WorkbenchRun,
  WorkbenchRunEvent,
} from '../types';
