// Workmate's Codex client: a turn of the chat's local Codex App Server, reported through the same
// callbacks as the cloud clients, with Codex calling back into the front end for each tool.
import type { WorkmateCodexEvent, WorkmateCodexToolCall, WorkmateCodexToolSpec } from '$lib/api/types';
import type { CodexTurnCallbacks } from './agentLoop';
import { ApiError, errorText } from '$lib/api/callCommand';
import { WorkmateStreamError } from './cloudRequest';
import type { HistoryEntry, ModelContent, ToolResultBlock, ToolUseBlock, WorkmateBlock } from './metadata';
import { codexModelName } from './models';
import type { SystemPrompt } from './systemPrompt';
import { isServerTool, type ToolListEntry } from './toolCatalogue';

export const CODEX_STOPPED = 'Codex App Server stopped.';
export const NO_RUNNING_REQUEST = 'No Workmate request is waiting for this tool call.';

/** The native commands and events the client uses; the default is the program's, tests pass a fake. */
export interface CodexBridge {
  startTurn(input: { chatId: string; input: unknown[]; tools: WorkmateCodexToolSpec[]; model: string; reasoningEffort: string; serviceTier: string | null }): Promise<unknown>;
  interrupt(chatId: string): Promise<unknown>;
  respondToolCall(chatId: string, requestId: string, content: string, success: boolean): Promise<unknown>;
  onEvent(listener: (event: WorkmateCodexEvent) => void): Promise<() => void>;
  onToolCall(listener: (call: WorkmateCodexToolCall) => void): Promise<() => void>;
  savePastedFile(data: string, filename: string): Promise<string>;
  deletePastedFile(path: string): Promise<unknown>;
}

export interface CodexTurnRequest {
  chatId: string;
  input: unknown[];
  tools: WorkmateCodexToolSpec[];
  model: string;
  reasoningEffort: 'high' | 'medium';
  serviceTier: 'fast' | null;
  tempImagePaths: string[];
}

/** Chats whose Codex thread already holds the earlier messages; a stopped server forgets its thread. */
export const codexChatsStarted = new Set<string>();

const asJsonText = (value: unknown) => (typeof value === 'string' ? value : JSON.stringify(value));

function blockText(block: WorkmateBlock): string {
  switch (block.type) {
    case 'text':
      return block.text;
    case 'file_text':
      return `Attached file: ${block.name}\n\n${block.text}`;
    case 'tool_result':
      return asJsonText(block.content);
    case 'tool_use':
      return `Tool call: ${block.name}\n${JSON.stringify(block.input)}`;
    case 'image':
    case 'document':
    case 'audio':
    case 'video': {
      const label = { image: 'Image', document: 'PDF', audio: 'Audio', video: 'Video' }[block.type];
      return `[${label} attachment${block.name ? `: ${block.name}` : ''}]`;
    }
    default:
      return '';
  }
}

export function codexTranscriptText(content: ModelContent): string {
  if (typeof content === 'string') return content;
  return content.map(blockText).filter((t) => t !== '').join('\n\n');
}

const IMAGE_EXTENSION = /\.(png|jpe?g|gif|webp)$/i;

export function codexImageFileName(name: string | undefined, mediaType: string): string {
  let base = (name || 'workmate-image').replace(/[\\/:*?"<>|]+/g, '_');
  if (base === '') base = 'workmate-image';
  if (IMAGE_EXTENSION.test(base)) return base;
  const ext = { 'image/png': 'png', 'image/gif': 'gif', 'image/webp': 'webp' }[mediaType] ?? 'jpg';
  return `${base}.${ext}`;
}

export async function buildCodexTurnRequest(
  bridge: CodexBridge,
  chatId: string,
  prompt: SystemPrompt,
  conversation: HistoryEntry[],
  tools: readonly ToolListEntry[],
  model: string,
  serviceTier: 'fast' | null,
): Promise<CodexTurnRequest> {
  const continued = codexChatsStarted.has(chatId);
  const entries = continued ? conversation.slice(-1) : conversation;
  const transcript = entries.map((e) => `${e.role.toUpperCase()}:\n${codexTranscriptText(e.content)}`).join('\n\n');
  const lead = continued ? 'Continue this Workmate chat. Respond to the latest user message.' : 'Use the transcript below as the Workmate chat history.';
  const text = [prompt.static, prompt.dynamic, lead, transcript].filter((t) => t !== '').join('\n\n');
  const tempImagePaths: string[] = [];
  const images: unknown[] = [];
  for (const entry of entries) {
    if (typeof entry.content === 'string') continue;
    for (const block of entry.content) {
      if (block.type !== 'image') continue;
      if (block.path) images.push({ type: 'localImage', path: block.path });
      else if (block.source?.data) {
        const path = await bridge.savePastedFile(block.source.data, codexImageFileName(block.name, block.source.media_type));
        tempImagePaths.push(path);
        images.push({ type: 'localImage', path });
      }
    }
  }
  const apiId = codexModelName(model);
  return {
    chatId,
    input: [{ type: 'text', text, text_elements: [] }, ...images],
    tools: tools.flatMap((t) => (isServerTool(t) || !t.description || !t.input_schema ? [] : [{ name: t.name, description: t.description, inputSchema: t.input_schema }])),
    model: apiId,
    reasoningEffort: apiId === 'gpt-5.3-codex-spark' ? 'high' : 'medium',
    serviceTier,
    tempImagePaths,
  };
}

/** Chats with a running Codex request; a tool call for any other chat is answered at once. */
const runningChats = new Set<string>();
const watching = new WeakMap<CodexBridge, Promise<void>>();

/**
 * Watches every chat's Codex events once per front end: a stopped server's thread is gone, so its chat
 * sends the whole transcript next time; a tool call that no running request will answer is refused at
 * once instead of holding the server's reader.
 */
export function watchCodexServers(bridge: CodexBridge): Promise<void> {
  const known = watching.get(bridge);
  if (known) return known;
  const watch = (async () => {
    await bridge.onEvent((event) => {
      if (event.eventType === 'error' && event.payload?.message === CODEX_STOPPED) codexChatsStarted.delete(event.chatId);
    });
    await bridge.onToolCall((call) => {
      if (!runningChats.has(call.chatId)) void bridge.respondToolCall(call.chatId, call.requestId, NO_RUNNING_REQUEST, false).catch(() => {});
    });
  })();
  watching.set(bridge, watch);
  return watch;
}

export async function runCodexTurn(request: CodexTurnRequest, callbacks: CodexTurnCallbacks, signal: AbortSignal, bridge: CodexBridge): Promise<void> {
  const { chatId } = request;
  let answer = '';
  let thinking = '';
  let thinkingSeen = false;
  const toolUses: ToolUseBlock[] = [];
  let finish!: (outcome: { status: string } | { error: string } | null) => void;
  const ended = new Promise<{ status: string } | { error: string } | null>((resolve) => (finish = resolve));
  let over = false;
  const end = (outcome: { status: string } | { error: string } | null) => {
    if (over) return;
    over = true;
    finish(outcome);
  };

  await watchCodexServers(bridge);
  const offEvent = await bridge.onEvent((event) => {
    if (event.chatId !== chatId || over) return;
    const payload = (event.payload ?? {}) as Record<string, unknown>;
    switch (event.eventType) {
      case 'thinking_started':
        thinkingSeen = true;
        callbacks.onBlockStart(0, 'thinking');
        break;
      case 'text_delta':
        if (typeof payload.delta === 'string' && payload.delta) {
          answer += payload.delta;
          callbacks.onTextDelta(payload.delta);
        }
        break;
      case 'thinking_delta':
        if (typeof payload.delta === 'string' && payload.delta) {
          thinking += payload.delta;
          thinkingSeen = true;
          callbacks.onThinkingDelta(payload.delta);
        }
        break;
      case 'tool_started':
        callbacks.onBlockStart(toolUses.length, 'tool_use', typeof payload.tool === 'string' ? payload.tool : 'tool');
        break;
      case 'tool_completed':
        callbacks.onBlockStop(toolUses.length, 'tool_use', typeof payload.tool === 'string' ? payload.tool : 'tool');
        break;
      case 'turn_completed':
        end({ status: typeof payload.status === 'string' ? payload.status : 'completed' });
        break;
      case 'error':
        // The turn may still run on the server: stop it too, so the chat's next turn can start.
        void bridge.interrupt(chatId).catch(() => {});
        end({ error: typeof payload.message === 'string' && payload.message ? payload.message : 'Codex failed.' });
        break;
    }
  });
  const offTool = await bridge.onToolCall((call) => {
    if (call.chatId !== chatId) return;
    const params = (call.params ?? {}) as Record<string, unknown>;
    const block: ToolUseBlock = {
      type: 'tool_use',
      id: typeof params.callId === 'string' && params.callId ? params.callId : call.requestId,
      name: typeof params.tool === 'string' && params.tool ? params.tool : 'unknown',
      input: params.arguments && typeof params.arguments === 'object' ? (params.arguments as Record<string, unknown>) : {},
    };
    toolUses.push(block);
    void (async () => {
      let result: ToolResultBlock;
      try {
        result = await callbacks.onToolCall(block);
      } catch (error) {
        result = { type: 'tool_result', tool_use_id: block.id, content: `Tool error: ${errorText(error)}`, is_error: true };
      }
      await bridge.respondToolCall(chatId, call.requestId, asJsonText(result.content), !result.is_error).catch(() => {});
    })();
  });
  runningChats.add(chatId);
  const onAbort = () => {
    void bridge.interrupt(chatId).catch(() => {});
    end(null);
  };
  try {
    if (signal.aborted) return;
    signal.addEventListener('abort', onAbort, { once: true });
    bridge
      .startTurn({ chatId, input: request.input, tools: request.tools, model: request.model, reasoningEffort: request.reasoningEffort, serviceTier: request.serviceTier })
      .then(() => void codexChatsStarted.add(chatId))
      .catch((error) => end({ error: errorText(error instanceof ApiError ? error.cause : error) }));
    const outcome = await ended;
    if (!outcome || signal.aborted) return;
    if ('error' in outcome) return void callbacks.onError(new WorkmateStreamError(outcome.error));
    const blocks: WorkmateBlock[] = [];
    if (thinkingSeen || thinking) blocks.push({ type: 'thinking', thinking, signature: '' });
    blocks.push(...toolUses);
    if (answer) blocks.push({ type: 'text', text: answer });
    callbacks.onComplete({ blocks, stopReason: outcome.status === 'completed' ? 'end_turn' : outcome.status });
  } finally {
    signal.removeEventListener('abort', onAbort);
    runningChats.delete(chatId);
    offEvent();
    offTool();
    for (const path of request.tempImagePaths) await bridge.deletePastedFile(path).catch(() => {});
  }
}

/** The program's Codex commands and events. */
export async function programCodexBridge(): Promise<CodexBridge> {
  const api = await import('$lib/api/commands');
  return {
    startTurn: (input) => api.startWorkmateCodexTurn(input),
    interrupt: (chatId) => api.interruptWorkmateCodexTurn(chatId),
    respondToolCall: (chatId, requestId, content, success) => api.respondWorkmateCodexToolCall(chatId, requestId, content, success),
    onEvent: (listener) => api.onWorkmateCodexEvent(listener),
    onToolCall: (listener) => api.onWorkmateCodexToolCall(listener),
    savePastedFile: (data, filename) => api.savePastedFile(data, filename),
    deletePastedFile: (path) => api.deletePastedFile(path),
  };
}
