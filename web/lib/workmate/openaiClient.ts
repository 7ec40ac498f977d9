// The OpenAI Responses API through the cloud service: request body, history and tool conversion, and the
// event stream read into Workmate blocks.
import { asRecord, parseToolInput, postStreaming, STREAM_CUT, WorkmateStreamError, type StreamCallbacks } from './cloudRequest';
import type { HistoryEntry, WorkmateBlock } from './metadata';
import { maxOutputTokensOf } from './models';
import { readSseEvents } from './sseLines';
import type { SystemPrompt } from './systemPrompt';
import { fullToolList, isServerTool, type ToolListEntry } from './toolCatalogue';

export const OPENAI_ROUTE = '/openai/v1/responses';
const DEFAULT_MODEL = 'gpt-5.5';
const TEXTS = { unauthorized: 'Workmate could not complete this request. Please try again.', errorPrefix: 'OpenAI API error ' };

export type OpenAIInputItem = Record<string, unknown>;
export type OpenAITool = Record<string, unknown>;

export interface OpenAIRequest {
  model: string;
  instructions: string;
  input: OpenAIInputItem[];
  tools: OpenAITool[];
  stream: true;
  max_output_tokens: number;
  reasoning: { effort: 'low'; summary: 'auto' };
  tool_choice: 'auto';
  store: false;
}

export function buildOpenAIRequest(systemPrompt: SystemPrompt, history: HistoryEntry[], tools?: readonly ToolListEntry[], model?: string): OpenAIRequest {
  const id = model || DEFAULT_MODEL;
  return {
    model: id,
    instructions: `${systemPrompt.static}\n\n${systemPrompt.dynamic}`,
    input: toOpenAIInput(history),
    tools: toOpenAITools(tools ?? fullToolList),
    stream: true,
    max_output_tokens: maxOutputTokensOf(id),
    reasoning: { effort: 'low', summary: 'auto' },
    tool_choice: 'auto',
    store: false,
  };
}

const asJsonText = (value: unknown) => (typeof value === 'string' ? value : JSON.stringify(value));

export function toOpenAIInput(history: readonly HistoryEntry[]): OpenAIInputItem[] {
  const items: OpenAIInputItem[] = [];
  for (const entry of history) {
    const role = entry.role === 'assistant' ? 'assistant' : 'user';
    const textType = role === 'assistant' ? 'output_text' : 'input_text';
    if (typeof entry.content === 'string') {
      items.push({ role, type: 'message', content: [{ type: textType, text: entry.content }] });
      continue;
    }
    const parts: Record<string, unknown>[] = [];
    const calls: OpenAIInputItem[] = [];
    const outputs: OpenAIInputItem[] = [];
    for (const block of entry.content) {
      switch (block.type) {
        case 'text':
          parts.push({ type: textType, text: block.text });
          break;
        case 'image':
          parts.push({ type: 'input_image', image_url: `data:${block.source.media_type};base64,${block.source.data}` });
          break;
        case 'document':
          parts.push({ type: 'input_file', file_data: `data:${block.source.media_type};base64,${block.source.data}` });
          break;
        case 'file_text':
          parts.push({ type: textType, text: `Attached file: ${block.name}\n\n${block.text}` });
          break;
        case 'tool_use':
          calls.push({ type: 'function_call', call_id: block.id, name: block.name, arguments: JSON.stringify(block.input) });
          break;
        case 'tool_result':
          outputs.push({ type: 'function_call_output', call_id: block.tool_use_id, output: asJsonText(block.content) });
          break;
      }
    }
    if (parts.length) items.push({ role, type: 'message', content: parts });
    items.push(...calls, ...outputs);
  }
  return items;
}

export function toOpenAITools(tools: readonly ToolListEntry[]): OpenAITool[] {
  const out: OpenAITool[] = [];
  for (const tool of tools) {
    if (isServerTool(tool)) {
      if (tool.type === 'web_search_20250305') out.push({ type: 'web_search' });
      else if (tool.type === 'code_execution_20250825') out.push({ type: 'code_interpreter', container: { type: 'auto' } });
    } else {
      out.push({ type: 'function', name: tool.name, description: tool.description, parameters: tool.input_schema });
    }
  }
  return out;
}

export function streamOpenAIResponses(request: OpenAIRequest, callbacks: StreamCallbacks, signal?: AbortSignal): Promise<void> {
  return postStreaming(OPENAI_ROUTE, request, {}, TEXTS, callbacks, signal, (body) => readOpenAIStream(body, callbacks, signal));
}

type OutputItem = { kind: 'text'; text: string } | { kind: 'call'; callId: string; name: string; args: string };

export async function readOpenAIStream(body: ReadableStream<Uint8Array>, callbacks: StreamCallbacks, signal?: AbortSignal): Promise<void> {
  const items = new Map<number, OutputItem>();
  let counter = 0;
  let thinking = '';
  let hasCalls = false;
  let status: string | null = null;
  for await (const raw of readSseEvents(body, { trim: true })) {
    if (signal?.aborted) return;
    const event = asRecord(raw);
    const outputIndex = typeof event.output_index === 'number' ? event.output_index : -1;
    const item = items.get(outputIndex);
    switch (event.type) {
      case 'response.output_item.added': {
        const added = asRecord(event.item);
        if (added.type === 'message') {
          items.set(outputIndex, { kind: 'text', text: '' });
          callbacks.onBlockStart(counter, 'text');
        } else if (added.type === 'function_call') {
          const name = String(added.name ?? '');
          items.set(outputIndex, { kind: 'call', callId: String(added.call_id ?? ''), name, args: '' });
          hasCalls = true;
          callbacks.onBlockStart(counter, 'tool_use', name);
        }
        counter += 1;
        break;
      }
      case 'response.output_item.done':
        if (item?.kind === 'call') callbacks.onBlockStop(outputIndex, 'tool_use', item.name);
        else callbacks.onBlockStop(outputIndex, 'text');
        break;
      case 'response.output_text.delta':
        if (typeof event.delta === 'string') {
          if (item?.kind === 'text') item.text += event.delta;
          else if (!item) items.set(outputIndex, { kind: 'text', text: event.delta });
          callbacks.onTextDelta(event.delta);
        }
        break;
      case 'response.reasoning_summary_part.added':
        callbacks.onBlockStart(counter, 'thinking');
        counter += 1;
        break;
      case 'response.reasoning_summary_text.delta':
      case 'response.reasoning_text.delta':
        if (typeof event.delta === 'string') {
          thinking += event.delta;
          callbacks.onThinkingDelta(event.delta);
        }
        break;
      case 'response.function_call_arguments.delta':
        if (item?.kind === 'call' && typeof event.delta === 'string') item.args += event.delta;
        break;
      case 'response.function_call_arguments.done':
        if (item?.kind === 'call' && typeof event.arguments === 'string') item.args = event.arguments;
        break;
      case 'response.web_search_call.in_progress':
      case 'response.web_search_call.searching':
        callbacks.onBlockStart(counter++, 'server_tool_use', 'web_search');
        break;
      case 'response.web_search_call.completed':
        callbacks.onBlockStop(counter - 1, 'server_tool_use', 'web_search');
        break;
      case 'response.code_interpreter_call.in_progress':
      case 'response.code_interpreter_call.interpreting':
        callbacks.onBlockStart(counter++, 'server_tool_use', 'code_interpreter');
        break;
      case 'response.code_interpreter_call_code.done':
      case 'response.code_interpreter_call.completed':
        callbacks.onBlockStop(counter - 1, 'server_tool_use', 'code_interpreter');
        break;
      case 'response.completed': {
        const value = asRecord(event.response).status;
        if (typeof value === 'string') status = value;
        break;
      }
      case 'response.incomplete': {
        const reason = asRecord(asRecord(event.response).incomplete_details).reason ?? asRecord(event.incomplete_details).reason;
        status = typeof reason === 'string' ? reason : 'incomplete';
        break;
      }
      case 'response.failed': {
        const message = asRecord(asRecord(event.response).error).message;
        return void callbacks.onError(new WorkmateStreamError(typeof message === 'string' && message ? message : 'OpenAI response failed'));
      }
      case 'error':
        return void callbacks.onError(
          new WorkmateStreamError(typeof event.message === 'string' && event.message ? event.message : 'OpenAI stream error'),
        );
    }
  }
  if (signal?.aborted) return;
  if (status === null) return void callbacks.onError(new WorkmateStreamError(STREAM_CUT));
  const blocks: WorkmateBlock[] = [];
  if (thinking) blocks.push({ type: 'thinking', thinking, signature: '' });
  for (const index of [...items.keys()].sort((a, b) => a - b)) {
    const item = items.get(index)!;
    if (item.kind === 'text') {
      if (item.text) blocks.push({ type: 'text', text: item.text });
    } else {
      blocks.push({ type: 'tool_use', id: item.callId, name: item.name, input: parseToolInput(item.args) });
    }
  }
  const stopReason = hasCalls ? 'tool_use' : status === 'max_output_tokens' || status === 'max_tokens' || status === 'incomplete' ? 'max_tokens' : 'end_turn';
  callbacks.onComplete({ blocks, stopReason });
}
