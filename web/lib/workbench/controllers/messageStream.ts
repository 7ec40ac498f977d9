// The assistant message of a run as the page shows it: its stored content and metadata, then the live
// "workbench-message-stream" events applied in order. An event counts only when its seq is above both the
// last one applied and the stored "streamSeq", so a remount or a repeated event never doubles the text.
import { activeToolLabels } from './activeTools';
import type { ChatMessage, MessageStreamEvent, StepBlock, WorkbenchApproval } from './recordTypes';

export interface AssistantView {
  messageId: string;
  content: string;
  status: string | null;
  summary: string | null;
  runId: string | null;
  blocks: StepBlock[];
  activeTools: string[];
  approvals: WorkbenchApproval[];
  stalled: boolean;
  stallSummary: string | null;
  /** The stored "streamSeq": events up to it are already in the stored message. */
  storedSeq: number;
  lastSeq: number;
}

const FINAL = new Set(['completed', 'failed', 'interrupted']);

export function isFinalStatus(status: string | null): boolean {
  return status !== null && FINAL.has(status);
}

function parseMetadata(text: string | null): Record<string, unknown> {
  if (!text) return {};
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

const textOr = (value: unknown, fallback: string | null = null) => (typeof value === 'string' ? value : fallback);
const objects = <T>(value: unknown): T[] =>
  Array.isArray(value) ? (value.filter((v) => v && typeof v === 'object') as T[]) : [];

export function assistantFromMessage(message: ChatMessage): AssistantView {
  const meta = parseMetadata(message.metadata);
  const seq = typeof meta.streamSeq === 'number' && meta.streamSeq >= 0 ? meta.streamSeq : 0;
  return {
    messageId: message.id,
    content: message.content,
    status: textOr(meta.status),
    summary: textOr(meta.summary),
    runId: textOr(meta.runId),
    blocks: objects<StepBlock>(meta.blocks).map((b) => ({ ...b })),
    activeTools: Array.isArray(meta.activeTools) ? meta.activeTools.filter((t) => typeof t === 'string') : [],
    approvals: objects<WorkbenchApproval>(meta.approvals),
    stalled: meta.stalled === true,
    stallSummary: textOr(meta.stallSummary),
    storedSeq: seq,
    lastSeq: seq,
  };
}

function appendText(view: AssistantView, delta: string): void {
  view.content += delta;
  const last = view.blocks.at(-1);
  if (last && last.type === 'text') last.text = (typeof last.text === 'string' ? last.text : '') + delta;
  else view.blocks.push({ type: 'text', text: delta });
}

function thinkingBlock(view: AssistantView): StepBlock {
  let block = view.blocks.find((b) => b.type === 'thinking');
  if (!block) {
    block = { type: 'thinking', thinking: '' };
    view.blocks.push(block);
  }
  return block;
}

function putStep(view: AssistantView, block: StepBlock): void {
  const at = block.itemId === undefined ? -1 : view.blocks.findIndex((b) => b.itemId === block.itemId);
  if (at >= 0) view.blocks[at] = { ...block };
  else view.blocks.push({ ...block });
  view.activeTools = activeToolLabels(view.blocks);
}

function applyStatus(view: AssistantView, payload: Record<string, unknown>): void {
  if (typeof payload.status === 'string') view.status = payload.status;
  view.summary = textOr(payload.summary);
  view.stalled = payload.stalled === true;
  view.stallSummary = view.stalled ? textOr(payload.stallSummary) : null;
}

/** Applies one event to the view; answers whether it changed anything. */
export function applyStreamEvent(view: AssistantView, event: MessageStreamEvent): boolean {
  if (event.messageId !== view.messageId) return false;
  if (!(event.seq > view.lastSeq && event.seq > view.storedSeq)) return false;
  view.lastSeq = event.seq;
  const payload = event.payload ?? {};
  switch (event.eventType) {
    case 'text_delta':
      if (typeof payload.delta === 'string' && payload.delta !== '') appendText(view, payload.delta);
      break;
    case 'thinking_delta': {
      const block = thinkingBlock(view);
      if (typeof payload.delta === 'string') block.thinking = (block.thinking ?? '') + payload.delta;
      break;
    }
    case 'step_started':
    case 'step_updated':
    case 'step_completed':
      if (payload.block && typeof payload.block === 'object') putStep(view, payload.block as StepBlock);
      break;
    case 'status_updated':
      applyStatus(view, payload);
      break;
    case 'approval_queue_updated':
      applyStatus(view, payload);
      view.approvals = objects<WorkbenchApproval>(payload.approvals);
      break;
    case 'run_finished':
      applyStatus(view, payload);
      view.approvals = [];
      view.activeTools = [];
      for (const block of view.blocks) if (block.status === 'running') block.status = view.status ?? 'completed';
      break;
    default:
      return false;
  }
  return true;
}
