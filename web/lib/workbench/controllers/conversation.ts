// How a chat's messages become the rows of the conversation: user messages, assistant messages in parts,
// and steering messages placed inside the answer they steered, at the point where they were sent.
import type { AssistantView } from './messageStream';
import type { ChatMessage, StepBlock, WorkbenchRun, WorkbenchRunEvent } from './recordTypes';

export function parseObject(text: string | null | undefined): Record<string, unknown> | null {
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export const isSteerMessage = (message: ChatMessage) =>
  message.role === 'user' && parseObject(message.metadata)?.kind === 'steer';

/** Where a steer was sent: how far the answer it steered had grown at that moment. */
export interface SteerMark {
  assistantId: string;
  /** Blocks of the answer at the time. */
  blockCount: number;
  /** The length of the last block's text when that block was text, else -1. */
  textLength: number;
}

/**
 * The marks an answer's stored metadata keeps ("steerMarks": the steer's message id, the blocks and the
 * last text's length at the time), by steer message id.
 */
export function storedSteerMarks(message: ChatMessage): Record<string, SteerMark> {
  if (message.role !== 'assistant') return {};
  const marks = parseObject(message.metadata)?.steerMarks;
  if (!Array.isArray(marks)) return {};
  const out: Record<string, SteerMark> = {};
  for (const mark of marks) {
    if (!mark || typeof mark !== 'object') continue;
    const { messageId, blockCount, textLength } = mark as Record<string, unknown>;
    if (typeof messageId !== 'string' || !Number.isInteger(blockCount) || !Number.isInteger(textLength)) continue;
    out[messageId] = { assistantId: message.id, blockCount: blockCount as number, textLength: textLength as number };
  }
  return out;
}

export function markOf(view: AssistantView): SteerMark {
  const last = view.blocks.at(-1);
  const textLength = last && last.type === 'text' ? String(last.text ?? '').length : -1;
  return { assistantId: view.messageId, blockCount: view.blocks.length, textLength };
}

export type ConversationRow =
  | { kind: 'user'; key: string; message: ChatMessage }
  | { kind: 'steer'; key: string; message: ChatMessage }
  | { kind: 'assistant'; key: string; view: AssistantView; blocks: StepBlock[]; first: boolean; last: boolean };

/** Splits an answer's blocks at the marks (in the order they were sent): one list more than there are marks. */
export function splitBlocks(blocks: StepBlock[], marks: SteerMark[]): StepBlock[][] {
  const textOf = (b: StepBlock) => String(b.text ?? '');
  // A position in the answer: a block and, inside a text block, a character offset.
  let at = { block: 0, offset: 0 };
  const slice = (to: { block: number; offset: number }): StepBlock[] => {
    const out: StepBlock[] = [];
    for (let i = at.block; i <= to.block && i < blocks.length; i++) {
      const b = blocks[i];
      if (i === to.block && to.offset === 0) break;
      if (b.type !== 'text') {
        out.push({ ...b });
        continue;
      }
      const from = i === at.block ? at.offset : 0;
      const text = textOf(b).slice(from, i === to.block ? to.offset : undefined);
      if (text !== '') out.push({ ...b, text });
    }
    return out;
  };
  const parts: StepBlock[][] = [];
  for (const mark of marks) {
    const count = Math.min(Math.max(mark.blockCount, 0), blocks.length);
    const last = blocks[count - 1];
    // The steer came after `count` blocks, inside the last one when it was text that kept growing.
    let to = { block: count, offset: 0 };
    if (last && last.type === 'text' && mark.textLength >= 0 && mark.textLength < textOf(last).length) {
      to = { block: count - 1, offset: mark.textLength };
    }
    if (to.block < at.block || (to.block === at.block && to.offset < at.offset)) {
      parts.push([]);
      continue;
    }
    parts.push(slice(to));
    at = to;
  }
  parts.push(slice({ block: blocks.length, offset: 0 }));
  return parts;
}

/**
 * The rows of a conversation. A steer with a mark goes inside the answer it steered; one without (a mark
 * that could not be kept) keeps its place in time.
 */
export function conversationRows(
  messages: ChatMessage[],
  assistants: Record<string, AssistantView>,
  marks: Record<string, SteerMark>,
): ConversationRow[] {
  const placed = new Map<string, ChatMessage[]>();
  for (const message of messages) {
    const mark = marks[message.id];
    if (mark && assistants[mark.assistantId] && messages.some((m) => m.id === mark.assistantId)) {
      placed.set(mark.assistantId, [...(placed.get(mark.assistantId) ?? []), message]);
    }
  }
  const inside = new Set([...placed.values()].flat().map((m) => m.id));
  const rows: ConversationRow[] = [];
  for (const message of messages) {
    if (inside.has(message.id)) continue;
    const view = message.role === 'assistant' ? assistants[message.id] : undefined;
    if (!view) {
      rows.push({ kind: isSteerMessage(message) ? 'steer' : 'user', key: message.id, message });
      continue;
    }
    const steers = placed.get(message.id) ?? [];
    const parts = splitBlocks(view.blocks, steers.map((s) => marks[s.id]));
    parts.forEach((blocks, i) => {
      if (i > 0) rows.push({ kind: 'steer', key: steers[i - 1].id, message: steers[i - 1] });
      if (i > 0 && i < parts.length - 1 && blocks.length === 0) return;
      rows.push({ kind: 'assistant', key: `${message.id}:${i}`, view, blocks, first: i === 0, last: i === parts.length - 1 });
    });
  }
  return rows;
}

/** The message a row shows (an answer in parts gives its message for each part). */
export const rowMessageId = (row: ConversationRow) => (row.kind === 'assistant' ? row.view.messageId : row.message.id);

/** Rows a long conversation puts into the page at once: its last ones, then as many more each time the user scrolls up. */
export const ROW_PAGE = 60;

/**
 * The first row in the page: the first row of `firstMessage` while the conversation has it, else the start
 * of its last page (a chat just opened, or cut back past it).
 */
export function windowStart(rows: readonly ConversationRow[], firstMessage: string | null, page = ROW_PAGE): number {
  const at = firstMessage === null ? -1 : rows.findIndex((row) => rowMessageId(row) === firstMessage);
  return at >= 0 ? at : Math.max(0, rows.length - page);
}

/** The text a send or steer carries: the trimmed text, then the picked files' paths. Empty: nothing to send. */
export function composeMessage(text: string, attachmentPaths: readonly string[] = []): string {
  const body = text.trim();
  if (attachmentPaths.length === 0) return body;
  const block = ['User-selected attachment paths:', ...attachmentPaths.map((p) => `- ${p}`)].join('\n');
  return body === '' ? block : `${body}\n\n${block}`;
}

const STEERABLE = new Set(['queued', 'running', 'awaiting_approval']);
export const isSteerable = (status: string | null | undefined) => typeof status === 'string' && STEERABLE.has(status);

/** The newest assistant message of the chat, shown or not. */
export function latestAssistant(messages: ChatMessage[]): ChatMessage | null {
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i].role === 'assistant') return messages[i];
  return null;
}

/** The run that produced an assistant message. */
export const runOfMessage = (runs: WorkbenchRun[], messageId: string) =>
  runs.find((r) => r.assistant_message_id === messageId) ?? null;

export interface ShownRunEvent {
  id: string;
  sequence: number;
  eventType: string;
  createdAt: string;
  /** The payload read as JSON; null when its text is not readable. */
  payload: unknown;
}

export function shownRunEvents(events: WorkbenchRunEvent[]): ShownRunEvent[] {
  return events.map((e) => {
    let payload: unknown = null;
    try {
      payload = JSON.parse(e.payload);
    } catch {
      payload = null;
    }
    return { id: e.id, sequence: e.sequence, eventType: e.event_type, createdAt: e.created_at, payload };
  });
}
