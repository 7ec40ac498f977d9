// The Gemini API's streamGenerateContent through the cloud service: request, history and tool
// conversion, and the event stream read into Workmate blocks.
import { asRecord, postStreaming, STREAM_CUT, WorkmateStreamError, type StreamCallbacks } from './cloudRequest';
import type { HistoryEntry, WorkmateBlock } from './metadata';
import { maxOutputTokensOf } from './models';
import { readSseEvents } from './sseLines';
import type { SystemPrompt } from './systemPrompt';
import { fullToolList, isServerTool, type ToolListEntry } from './toolCatalogue';

const DEFAULT_MODEL = 'gemini-3.1-pro-preview';
const TEXTS = { unauthorized: 'Workmate could not complete this request. Please try again.', errorPrefix: 'Gemini API error ' };
export const GEMINI_SAFETY_TEXT = 'Response blocked by Gemini safety filters.';

export function geminiRoute(model: string): string {
  return `/gemini/v1beta/models/${encodeURIComponent(model)}:streamGenerateContent?alt=sse`;
}

type Part = Record<string, unknown>;
export interface GeminiContent {
  role: 'user' | 'model';
  parts: Part[];
}

export interface GeminiRequest {
  model: string;
  body: {
    contents: GeminiContent[];
    system_instruction: { parts: [{ text: string }] };
    generationConfig: { thinkingConfig: { thinkingLevel: 'high' }; maxOutputTokens: number };
    tools: Record<string, unknown>[];
    toolConfig: { functionCallingConfig: { mode: 'AUTO' }; includeServerSideToolInvocations: true };
  };
}

export function buildGeminiRequest(systemPrompt: SystemPrompt, history: HistoryEntry[], tools?: readonly ToolListEntry[], model?: string): GeminiRequest {
  const id = model || DEFAULT_MODEL;
  return {
    model: id,
    body: {
      contents: toGeminiContents(history, id),
      system_instruction: { parts: [{ text: `${systemPrompt.static}\n\n${systemPrompt.dynamic}` }] },
      generationConfig: { thinkingConfig: { thinkingLevel: 'high' }, maxOutputTokens: maxOutputTokensOf(id) },
      tools: toGeminiTools(tools ?? fullToolList),
      toolConfig: { functionCallingConfig: { mode: 'AUTO' }, includeServerSideToolInvocations: true },
    },
  };
}

export function toGeminiTools(tools: readonly ToolListEntry[]): Record<string, unknown>[] {
  const out: Record<string, unknown>[] = [];
  const types = new Set(tools.filter(isServerTool).map((t) => t.type));
  if (types.has('web_search_20250305') || types.has('web_fetch_20250910')) out.push({ googleSearch: {} });
  if (types.has('code_execution_20250825')) out.push({ codeExecution: {} });
  const declarations = tools
    .filter((t) => !isServerTool(t))
    .map((t) => ('input_schema' in t ? { name: t.name, description: t.description, parameters: t.input_schema } : null))
    .filter(Boolean);
  if (declarations.length) out.push({ functionDeclarations: declarations });
  return out;
}

export function isGemini3(model: string): boolean {
  return /gemini-3(\.|-|$)/.test(model);
}

const asJsonText = (value: unknown) => (typeof value === 'string' ? value : JSON.stringify(value));

export function toGeminiContents(history: readonly HistoryEntry[], model: string): GeminiContent[] {
  const gemini3 = isGemini3(model);
  const replayable = new Map<string, string>();
  for (const entry of history) {
    if (entry.role !== 'assistant' || typeof entry.content === 'string') continue;
    const uses = entry.content.filter((b) => b.type === 'tool_use');
    if (uses.length === 0 || (gemini3 && !uses[0].thoughtSignature)) continue;
    for (const use of uses) replayable.set(use.id, use.name);
  }
  const contents: GeminiContent[] = [];
  for (const entry of history) {
    const role = entry.role === 'assistant' ? 'model' : 'user';
    if (typeof entry.content === 'string') {
      contents.push({ role, parts: [{ text: entry.content }] });
      continue;
    }
    const model: Part[] = [];
    const user: Part[] = [];
    const own = role === 'model' ? model : user;
    for (const block of entry.content) {
      switch (block.type) {
        case 'text':
          own.push(role === 'model' && block.thoughtSignature ? { text: block.text, thoughtSignature: block.thoughtSignature } : { text: block.text });
          break;
        case 'image':
        case 'document':
        case 'audio':
        case 'video':
          user.push({ inlineData: { mimeType: block.source.media_type, data: block.source.data } });
          break;
        case 'file_text':
          own.push({ text: `Attached file: ${block.name}\n\n${block.text}` });
          break;
        case 'tool_use':
          if (replayable.has(block.id))
            model.push({
              functionCall: { name: block.name, args: block.input, id: block.id },
              ...(block.thoughtSignature ? { thoughtSignature: block.thoughtSignature } : {}),
            });
          break;
        case 'tool_result':
          if (replayable.has(block.tool_use_id))
            user.push({
              functionResponse: { name: replayable.get(block.tool_use_id), response: { result: asJsonText(block.content) }, id: block.tool_use_id },
            });
          break;
      }
    }
    if (model.length) contents.push({ role: 'model', parts: model });
    if (user.length) contents.push({ role: 'user', parts: user });
  }
  return contents;
}

export function streamGeminiContent(request: GeminiRequest, callbacks: StreamCallbacks, signal?: AbortSignal): Promise<void> {
  return postStreaming(geminiRoute(request.model), request.body, {}, TEXTS, callbacks, signal, (body) => readGeminiStream(body, callbacks, signal));
}

export async function readGeminiStream(body: ReadableStream<Uint8Array>, callbacks: StreamCallbacks, signal?: AbortSignal): Promise<void> {
  const blocks: WorkmateBlock[] = [];
  let counter = 0;
  let textOpen = false;
  let pendingText = '';
  let pendingSignature: string | undefined;
  let calls = 0;
  let finishReason: string | null = null;

  const closeText = () => {
    if (textOpen) {
      callbacks.onBlockStop(counter - 1, 'text');
      textOpen = false;
    }
    if (pendingText) blocks.push(pendingSignature ? { type: 'text', text: pendingText, thoughtSignature: pendingSignature } : { type: 'text', text: pendingText });
    pendingText = '';
    pendingSignature = undefined;
  };

  for await (const raw of readSseEvents(body, { trim: true })) {
    if (signal?.aborted) return;
    const candidates = asRecord(raw).candidates;
    if (!Array.isArray(candidates) || candidates.length === 0) continue;
    const candidate = asRecord(candidates[0]);
    if (typeof candidate.finishReason === 'string') finishReason = candidate.finishReason;
    const parts = asRecord(candidate.content).parts;
    for (const rawPart of Array.isArray(parts) ? parts : []) {
      const part = asRecord(rawPart);
      const signature = typeof part.thoughtSignature === 'string' ? part.thoughtSignature : undefined;
      if (typeof part.text === 'string' && part.text !== '') {
        if (!textOpen) {
          callbacks.onBlockStart(counter++, 'text');
          textOpen = true;
        }
        pendingText += part.text;
        if (signature) pendingSignature = signature;
        callbacks.onTextDelta(part.text);
      } else if (part.functionCall) {
        closeText();
        const call = asRecord(part.functionCall);
        const name = String(call.name ?? '');
        const id = typeof call.id === 'string' && call.id ? call.id : `gemini-fc-${calls}`;
        calls += 1;
        const args = call.args && typeof call.args === 'object' && !Array.isArray(call.args) ? (call.args as Record<string, unknown>) : {};
        blocks.push({ type: 'tool_use', id, name, input: args, ...(signature ? { thoughtSignature: signature } : {}) });
        callbacks.onBlockStart(counter, 'tool_use', name);
        callbacks.onBlockStop(counter, 'tool_use', name);
        counter += 1;
      } else if (part.groundingMetadata || part.executableCode) {
        const name = part.groundingMetadata ? 'web_search' : 'code_execution';
        callbacks.onBlockStart(counter, 'server_tool_use', name);
        callbacks.onBlockStop(counter, 'server_tool_use', name);
        counter += 1;
      } else if (signature) {
        if (pendingText) pendingSignature = signature;
        else {
          const last = blocks[blocks.length - 1];
          if (last && (last.type === 'tool_use' || last.type === 'text') && !last.thoughtSignature) last.thoughtSignature = signature;
        }
      }
    }
  }
  if (signal?.aborted) return;
  closeText();
  if (finishReason === null) return void callbacks.onError(new WorkmateStreamError(STREAM_CUT));
  if (finishReason === 'SAFETY') return void callbacks.onError(new WorkmateStreamError(GEMINI_SAFETY_TEXT));
  const stopReason = calls > 0 ? 'tool_use' : finishReason === 'MAX_TOKENS' ? 'max_tokens' : 'end_turn';
  callbacks.onComplete({ blocks, stopReason });
}
