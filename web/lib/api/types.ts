// Records as the native side sends them (snake_case keys mirror database columns).

export interface Attachment {
  id: string;
  file_path: string;
  file_type: string;
  created_at: string;
}

/**
 * An idea as the home page lists it (`list_idea_cards`): the record without its attachments, whose content
 * holds only what its card, the search and the sort read. The whole record is read when it is opened.
 */
export interface IdeaCard {
  id: string;
  content: string;
  group_id: string | null;
  created_at: string;
  updated_at: string;
}

export interface Idea extends IdeaCard {
  attachments: Attachment[];
}

/** True for a whole record (it always carries its attachments), false for a card. */
export const isWholeIdea = (idea: IdeaCard): idea is Idea => Array.isArray((idea as Partial<Idea>).attachments);

export interface Group {
  id: string;
  name: string;
  order_index: number;
}

export interface AttachmentUpload {
  filename: string;
  mimeType: string;
  data: string;
}

export interface WorkmateChat {
  id: string;
  idea_id: string;
  title: string;
  created_at: string;
  updated_at: string;
  archived: boolean;
}

export interface ChatMessage {
  id: string;
  chat_id: string;
  role: string;
  content: string;
  metadata: string | null;
  created_at: string;
}

export interface StagedUserFile {
  path: string;
  name: string;
}

export interface FileMetadata {
  name: string;
  size: number;
  mediaType: string;
}

export interface PrintPreviewInfo {
  token: string;
  path: string | null;
  title: string;
  error: string | null;
}

/** One tool the front end offers the local Codex agent when a chat's thread starts. */
export interface WorkmateCodexToolSpec {
  name: string;
  description: string;
  inputSchema: unknown;
}

export interface WorkmateCodexTurnInput {
  chatId: string;
  /** The turn's input items, passed to the server unchanged. */
  input: unknown[];
  tools: WorkmateCodexToolSpec[];
  model?: string | null;
  reasoningEffort?: string | null;
  /** Only "fast" is accepted. */
  serviceTier?: string | null;
}

/** The payload of each "workmate-codex-event" type. */
export interface WorkmateCodexEventPayloads {
  thread_started: { threadId: string };
  turn_started: { turnId: string };
  turn_completed: { status: string };
  /** The server's item object, as sent (its `tool` names the tool). */
  tool_started: Record<string, unknown>;
  tool_completed: Record<string, unknown>;
  text_delta: { delta: string };
  thinking_delta: { delta: string };
  thinking_started: { started: true };
  error: { message: string };
  stderr: { text: string };
  /** A line that was neither a reply, a request nor a notification; non-JSON text as {text, type: "output"}. */
  output: { message: unknown };
}

export type WorkmateCodexEventType = keyof WorkmateCodexEventPayloads;

/** "workmate-codex-event": `seq` counts the events of one server from 1. */
export type WorkmateCodexEvent = {
  [K in WorkmateCodexEventType]: { chatId: string; eventType: K; seq: number; payload: WorkmateCodexEventPayloads[K] };
}[WorkmateCodexEventType];

/** "workmate-codex-tool-call": `params` as the server sent it (its callId, tool and arguments), or null. */
export interface WorkmateCodexToolCall {
  chatId: string;
  requestId: string;
  params: unknown;
}
