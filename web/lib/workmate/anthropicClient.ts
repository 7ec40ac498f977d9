// The Anthropic Messages API through the cloud service: request body, and the event stream read into
// Workmate blocks.
import { asRecord, parseToolInput, postStreaming, STREAM_CUT, WorkmateStreamError, type StreamCallbacks } from './cloudRequest';
import type { HistoryEntry, WorkmateBlock } from './metadata';
import { maxOutputTokensOf } from './models';
import { readSseEvents } from './sseLines';
import type { SystemPrompt } from './systemPrompt';
import { fullToolList, type ToolListEntry } from './toolCatalogue';

export const ANTHROPIC_ROUTE = '/anthropic/v1/messages';
const DEFAULT_MODEL = 'claude-opus-4-7';
const TEXTS = {
  unauthorized:
    'Claude access is being rejected by the server (401). If ChatGPT and Gemini still work, the Claude proxy/API key is the problem.',
  errorPrefix: 'API error ',
};

export interface AnthropicRequest {
  model: string;
  max_tokens: number;
  system: { type: 'text'; text: string; cache_control?: { type: 'ephemeral' } }[];
  messages: HistoryEntry[];
  stream: true;
  thinking: { type: 'adaptive' };
  output_config: { effort: 'high' };
  tools: readonly ToolListEntry[];
  tool_choice: { type: 'auto' };
  cache_control: { type: 'ephemeral' };
  container?: string;
}

export function buildAnthropicRequest(
  systemPrompt: SystemPrompt,
  history: HistoryEntry[],
  tools?: readonly ToolListEntry[],
  model?: string,
): AnthropicRequest {
  const id = model || DEFAULT_MODEL;
  return {
    model: id,
    max_tokens: maxOutputTokensOf(id),
    system: [
      { type: 'text', text: systemPrompt.static, cache_control: { type: 'ephemeral' } },
      { type: 'text', text: systemPrompt.dynamic },
    ],
    messages: history.flatMap(toAnthropicEntry),
    stream: true,
    thinking: { type: 'adaptive' },
    output_config: { effort: 'high' },
    tools: tools ?? fullToolList,
    tool_choice: { type: 'auto' },
    cache_control: { type: 'ephemeral' },
  };
}

/**
 * A history entry in the Messages API's own block form. Blocks written by another provider carry what the API
 * refuses: Gemini's thought signatures, and thinking without a signature (OpenAI, Codex, Gemini). An entry left
 * with no block is left out, as the API refuses empty content.
 */
function toAnthropicEntry(entry: HistoryEntry): HistoryEntry[] {
  if (typeof entry.content === 'string') return [entry];
  const content: WorkmateBlock[] = [];
  for (const block of entry.content) {
    if (block.type === 'thinking' && block.signature === '') continue;
    if ((block.type === 'text' || block.type === 'tool_use') && block.thoughtSignature !== undefined) {
      const { thoughtSignature: _signature, ...rest } = block;
      content.push(rest);
    } else {
      content.push(block);
    }
  }
  return content.length > 0 ? [{ ...entry, content }] : [];
}

export function streamAnthropicMessages(request: AnthropicRequest, callbacks: StreamCallbacks, signal?: AbortSignal): Promise<void> {
  return postStreaming(ANTHROPIC_ROUTE, request, { 'anthropic-version': '2023-06-01' }, TEXTS, callbacks, signal, (body) =>
    readAnthropicStream(body, callbacks, signal),
  );
}

const RESULT_TYPES = new Set([
  'web_search_tool_result', 'web_fetch_tool_result', 'bash_code_execution_tool_result', 'text_editor_code_execution_tool_result',
]);

interface Collected {
  type: string;
  thinking: string;
  signature: string;
  text: string;
  citations: unknown[];
  id: string;
  name: string;
  inputJson: string;
  toolUseId: string;
  content: unknown;
}

/** Reads one response's events into blocks; completes unless the signal was aborted meanwhile. */
export async function readAnthropicStream(body: ReadableStream<Uint8Array>, callbacks: StreamCallbacks, signal?: AbortSignal): Promise<void> {
  const blocks: Collected[] = [];
  let stopReason: string | null = null;
  let container: string | null = null;
  let stopped = false;
  for await (const raw of readSseEvents(body, { trim: false })) {
    if (signal?.aborted) return;
    const event = asRecord(raw);
    const index = typeof event.index === 'number' ? event.index : -1;
    switch (event.type) {
      case 'content_block_start': {
        const start = asRecord(event.content_block);
        const type = typeof start.type === 'string' ? start.type : 'unknown';
        const block: Collected = { type, thinking: '', signature: '', text: '', citations: [], id: '', name: '', inputJson: '', toolUseId: '', content: null };
        if (type === 'tool_use' || type === 'server_tool_use') {
          block.id = String(start.id ?? '');
          block.name = String(start.name ?? '');
        }
        if (RESULT_TYPES.has(type)) {
          block.toolUseId = String(start.tool_use_id ?? '');
          block.content = start.content;
        }
        if (index >= 0) blocks[index] = block;
        callbacks.onBlockStart(index, type, block.name || undefined);
        break;
      }
      case 'content_block_delta': {
        const block = blocks[index];
        if (!block) break;
        const delta = asRecord(event.delta);
        if (delta.type === 'thinking_delta' && typeof delta.thinking === 'string') {
          block.thinking += delta.thinking;
          callbacks.onThinkingDelta(delta.thinking);
        } else if (delta.type === 'signature_delta' && typeof delta.signature === 'string') {
          block.signature += delta.signature;
        } else if (delta.type === 'text_delta' && typeof delta.text === 'string') {
          block.text += delta.text;
          callbacks.onTextDelta(delta.text);
        } else if (delta.type === 'input_json_delta' && typeof delta.partial_json === 'string') {
          block.inputJson += delta.partial_json;
        } else if (delta.type === 'citations_delta' && delta.citation !== undefined) {
          block.citations.push(delta.citation);
        }
        break;
      }
      case 'content_block_stop': {
        const block = blocks[index];
        callbacks.onBlockStop(index, block?.type ?? 'unknown', block?.name || undefined);
        break;
      }
      case 'message_stop':
        stopped = true;
        break;
      case 'message_delta': {
        const reason = asRecord(event.delta).stop_reason;
        if (typeof reason === 'string') stopReason = reason;
        break;
      }
    }
    const id = asRecord(event.container).id ?? asRecord(asRecord(event.message).container).id;
    if (typeof id === 'string' && id) container = id;
  }
  if (signal?.aborted) return;
  if (!stopped && stopReason === null) return void callbacks.onError(new WorkmateStreamError(STREAM_CUT));
  callbacks.onComplete({ blocks: blocks.filter(Boolean).map(toBlock), stopReason: stopReason ?? 'end_turn', container });
}

function toBlock(block: Collected): WorkmateBlock {
  switch (block.type) {
    case 'thinking':
      return { type: 'thinking', thinking: block.thinking, signature: block.signature };
    case 'redacted_thinking':
      return { type: 'redacted_thinking', data: '' };
    case 'text':
      return block.citations.length ? { type: 'text', text: block.text, citations: block.citations } : { type: 'text', text: block.text };
    case 'tool_use':
    case 'server_tool_use':
      return { type: block.type, id: block.id, name: block.name, input: parseToolInput(block.inputJson) };
    default:
      if (RESULT_TYPES.has(block.type))
        return { type: block.type as 'web_search_tool_result', tool_use_id: block.toolUseId, content: block.content };
      return { type: 'text', text: `[Unknown block: ${block.type}]` };
  }
}
