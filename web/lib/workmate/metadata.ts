// The JSON the front end keeps in a Workmate message's metadata, and how stored messages are read back
// as the history sent to a model.
import type { ChatMessage } from '$lib/api/types';
import { attachmentKindInfo, blockAttachmentKind, canReadKind, providerDisplayName, providerOf } from './models';

export interface Base64Source {
  type: 'base64';
  media_type: string;
  data: string;
}

export type WorkmateBlock =
  | { type: 'text'; text: string; citations?: unknown[]; thoughtSignature?: string }
  | { type: 'thinking'; thinking: string; signature: string }
  | { type: 'redacted_thinking'; data: string }
  | { type: 'tool_use'; id: string; name: string; input: Record<string, unknown>; thoughtSignature?: string }
  | { type: 'server_tool_use'; id: string; name: string; input: Record<string, unknown> }
  | { type: 'tool_result'; tool_use_id: string; content: unknown; is_error?: boolean }
  | {
      type: 'web_search_tool_result' | 'web_fetch_tool_result' | 'bash_code_execution_tool_result' | 'text_editor_code_execution_tool_result';
      tool_use_id: string;
      content: unknown;
    }
  | { type: 'image'; name?: string; path?: string; source: Base64Source }
  | { type: 'document'; name?: string; source: Base64Source }
  | { type: 'audio' | 'video'; name?: string; source: Base64Source }
  | { type: 'file_text'; name: string; media_type: string; text: string };

export type ToolUseBlock = Extract<WorkmateBlock, { type: 'tool_use' }>;
export type ToolResultBlock = Extract<WorkmateBlock, { type: 'tool_result' }>;
export type TextBlock = Extract<WorkmateBlock, { type: 'text' }>;

export interface WorkmateMessageMetadata {
  blocks?: WorkmateBlock[];
  container?: string;
  truncated?: boolean;
  isToolResult?: boolean;
}

export type ModelContent = string | WorkmateBlock[];
export interface HistoryEntry {
  role: 'user' | 'assistant';
  content: ModelContent;
}

export const TRUNCATION_NOTE =
  '[Your previous response was truncated. Continue exactly from where you left off. Do not repeat any text already sent.]';

export function parseMetadata(metadata: string | null): WorkmateMessageMetadata | null {
  if (!metadata) return null;
  try {
    const value = JSON.parse(metadata);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as WorkmateMessageMetadata) : null;
  } catch {
    return null;
  }
}

const MEDIA_TYPES = new Set(['image', 'document', 'audio', 'video']);

function hasEmptyData(block: WorkmateBlock): boolean {
  if (!MEDIA_TYPES.has(block.type)) return false;
  const source = (block as { source?: Partial<Base64Source> }).source;
  return !!source && source.type === 'base64' && !source.data;
}

/** The blocks of a stored message, or its content text when it has none worth sending. */
export function readMessageBlocks(message: ChatMessage): ModelContent {
  const blocks = parseMetadata(message.metadata)?.blocks;
  if (!Array.isArray(blocks) || blocks.length === 0) return message.content;
  const kept = blocks.filter((block) => {
    if (!hasEmptyData(block)) return true;
    console.warn('[Workmate] Filtered out empty', block.type, 'block from message', message.id);
    return false;
  });
  return kept.length === 0 ? message.content : kept;
}

const LEGACY_MARKER = /^(?:\[(?:Image|Video) attachment(?: #\d+ of \d+)? available at: |\[Attachment available at: |\[Video attached: )/;

export function isLegacyAttachmentMarker(text: string): boolean {
  return LEGACY_MARKER.test(text);
}

/** One stored message in the form a given model is sent. */
export function messageContentForModel(message: ChatMessage, model: string): ModelContent | null {
  const read = readMessageBlocks(message);
  if (typeof read === 'string') return read;
  const codex = providerOf(model) === 'codex';
  const out: WorkmateBlock[] = [];
  for (const block of read) {
    if (block.type === 'text' && isLegacyAttachmentMarker(block.text)) continue;
    const kind = blockAttachmentKind(block.type);
    if (kind && !canReadKind(model, kind)) continue;
    switch (block.type) {
      case 'file_text':
        out.push({ type: 'text', text: `Attached file: ${block.name}\n\n${block.text}` });
        break;
      case 'image':
        out.push(codex ? block : { type: 'image', source: base64(block.source.media_type, block.source.data) });
        break;
      case 'document':
        out.push({ type: 'document', source: base64('application/pdf', block.source.data) });
        break;
      case 'audio':
      case 'video':
        out.push({ type: block.type, source: block.source });
        break;
      default:
        out.push(block);
    }
  }
  if (out.length > 0) return out;
  const trimmed = message.content.trim();
  return trimmed === '' ? null : trimmed;
}

function base64(media_type: string, data: string): Base64Source {
  return { type: 'base64', media_type, data };
}

const toolUseIds = (entry: HistoryEntry | undefined, role: HistoryEntry['role'], type: 'tool_use' | 'tool_result'): Set<string> =>
  new Set(
    entry?.role === role && Array.isArray(entry.content)
      ? entry.content.flatMap((b) => (b.type === type ? [type === 'tool_use' ? (b as ToolUseBlock).id : (b as ToolResultBlock).tool_use_id] : []))
      : [],
  );

/**
 * Keeps a tool call only when the next entry answers it, and a tool result only when the entry before
 * made that call: the services refuse a history with either half alone. Entries left empty are dropped.
 */
export function pairToolBlocks(history: readonly HistoryEntry[]): HistoryEntry[] {
  const paired: HistoryEntry[] = [];
  history.forEach((entry, index) => {
    if (typeof entry.content === 'string') return void paired.push(entry);
    const answered = toolUseIds(history[index + 1], 'user', 'tool_result');
    const called = toolUseIds(history[index - 1], 'assistant', 'tool_use');
    const content = entry.content.filter((b) => {
      if (b.type === 'tool_use') return entry.role === 'assistant' && answered.has(b.id);
      if (b.type === 'tool_result') return entry.role === 'user' && called.has(b.tool_use_id);
      return true;
    });
    if (content.length === entry.content.length) paired.push(entry);
    else if (content.length > 0) paired.push({ ...entry, content });
  });
  return paired;
}

/**
 * The stored messages as a model's history; a message after a truncated answer carries the note. Stored
 * tool results precede the answer that made their calls (whose bus and Workbench calls are not stored),
 * so the pairing leaves both halves out of a replay.
 */
export function buildModelHistory(messages: readonly ChatMessage[], model: string): HistoryEntry[] {
  const history: HistoryEntry[] = [];
  messages.forEach((message, index) => {
    let content = messageContentForModel(message, model);
    if (content === null || content === '') return;
    const role = message.role === 'assistant' ? 'assistant' : 'user';
    const previous = index > 0 ? parseMetadata(messages[index - 1].metadata) : null;
    if (role === 'user' && previous?.truncated === true) {
      content = typeof content === 'string' ? `${TRUNCATION_NOTE}\n${content}` : [{ type: 'text', text: TRUNCATION_NOTE }, ...content];
    }
    history.push({ role, content });
  });
  return pairToolBlocks(history);
}

/** The warning about attachments in a chat that the chosen model cannot read, or null. */
export function attachmentWarningFor(messages: readonly ChatMessage[], model: string): string | null {
  const names: string[] = [];
  for (const message of messages) {
    for (const block of parseMetadata(message.metadata)?.blocks ?? []) {
      const kind = blockAttachmentKind(block?.type);
      if (!kind || canReadKind(model, kind)) continue;
      const name = attachmentKindInfo[kind].displayName;
      if (!names.includes(name)) names.push(name);
    }
  }
  if (names.length === 0) return null;
  return `This chat has ${names.join(', ')}. ${providerDisplayName(model)} cannot read those here, so they will be hidden from this model until you switch back to a compatible model.`;
}
