// Stand-ins for the loop's and store's neighbours in tests: the chat commands over an in-memory table,
// scripted model clients, and a recording canvas with its command bus.
import type { ChatMessage, WorkmateChat } from '$lib/api/types';
import type { CodexTurnCallbacks, ModelClients, ModelRequest } from '../agentLoop';
import type { CanvasPort, CanvasSnapshot, SnapshotScope, ViewportCommand } from '../canvasPort';
import type { ChatCommands } from '../chatStore';
import type { StreamCallbacks, StreamCompletion } from '../cloudRequest';
import { WorkmateStreamError } from '../cloudRequest';
import type { ToolResultBlock, ToolUseBlock, WorkmateBlock } from '../metadata';
import type { ReviewState } from '../reviewPass';

/** The chat commands over rows kept as the native side keeps them (metadata as text). */
export function memoryCommands() {
  const chats: WorkmateChat[] = [];
  const messages: ChatMessage[] = [];
  const calls: string[] = [];
  let next = 0;
  let clock = Date.parse('2026-01-01T00:00:00Z');
  const stamp = () => new Date((clock += 1000)).toISOString();
  const failing = new Set<string>();
  const guard = (name: string) => {
    calls.push(name);
    if (failing.has(name)) throw new Error(`${name} failed: disk full`);
  };
  const commands: ChatCommands = {
    getChats: async (ideaId, archived) => (guard('getChats'), chats.filter((c) => c.idea_id === ideaId && c.archived === archived).sort((a, b) => b.updated_at.localeCompare(a.updated_at))),
    createChat: async (ideaId, title) => {
      guard('createChat');
      const at = stamp();
      const chat = { id: `chat-${++next}`, idea_id: ideaId, title, created_at: at, updated_at: at, archived: false };
      chats.push(chat);
      return { ...chat };
    },
    getMessages: async (chatId) => (guard('getMessages'), messages.filter((m) => m.chat_id === chatId).map((m) => ({ ...m }))),
    deleteChat: async (id) => {
      guard('deleteChat');
      chats.splice(chats.findIndex((c) => c.id === id), 1);
      return null;
    },
    archiveChat: async (id) => (guard('archiveChat'), Object.assign(chats.find((c) => c.id === id)!, { archived: true }), null),
    unarchiveChat: async (id) => (guard('unarchiveChat'), Object.assign(chats.find((c) => c.id === id)!, { archived: false }), null),
    updateTitle: async (id, title) => (guard('updateTitle'), Object.assign(chats.find((c) => c.id === id)!, { title }), null),
    addMessage: async (chatId, role, content, metadata) => {
      guard(`addMessage:${role}`);
      const at = stamp();
      const message = { id: `msg-${++next}`, chat_id: chatId, role, content, metadata, created_at: at };
      messages.push(message);
      const chat = chats.find((c) => c.id === chatId);
      if (chat) chat.updated_at = at;
      return { ...message };
    },
    deleteMessagesFrom: async (chatId, messageId) => {
      guard('deleteMessagesFrom');
      const rows = messages.filter((m) => m.chat_id === chatId);
      const from = rows.findIndex((m) => m.id === messageId);
      for (const m of rows.slice(from)) messages.splice(messages.indexOf(m), 1);
      return null;
    },
    interruptCodex: async (chatId) => (guard(`interruptCodex:${chatId}`), null),
  };
  return { commands, chats, messages, calls, failing };
}

export type Script =
  | { text?: string[]; thinking?: string[]; blocks: WorkmateBlock[]; stopReason: string; container?: string; toolStarts?: string[] }
  | { error: string; retryAfterSeconds?: number }
  | ((request: ModelRequest, callbacks: StreamCallbacks | CodexTurnCallbacks, signal: AbortSignal) => Promise<void>);

/** Model clients that answer each request with the next script and record what they were sent. */
export function scriptedClients(scripts: Script[]) {
  const requests: (ModelRequest & { provider: string })[] = [];
  const play = (provider: string) => async (request: ModelRequest, callbacks: StreamCallbacks, signal: AbortSignal) => {
    requests.push({ ...request, conversation: structuredClone(request.conversation), provider });
    const script = scripts.shift();
    if (!script) throw new Error('no script left');
    if (typeof script === 'function') return script(request, callbacks, signal);
    if ('error' in script) {
      return callbacks.onError(
        new WorkmateStreamError(script.error, script.retryAfterSeconds !== undefined ? { retryAfterSeconds: script.retryAfterSeconds } : undefined),
      );
    }
    script.thinking?.forEach((t) => callbacks.onThinkingDelta(t));
    script.toolStarts?.forEach((name, i) => callbacks.onBlockStart(i, 'tool_use', name));
    script.text?.forEach((t) => callbacks.onTextDelta(t));
    const completion: StreamCompletion = { blocks: script.blocks, stopReason: script.stopReason, container: script.container ?? null };
    callbacks.onComplete(completion);
  };
  const clients: ModelClients = { anthropic: play('anthropic'), openai: play('openai'), google: play('google'), codex: play('codex') as ModelClients['codex'] };
  return { clients, requests, scripts };
}

export const text = (t: string): WorkmateBlock => ({ type: 'text', text: t });
export const use = (name: string, input: Record<string, unknown> = {}, id = `${name}-id`): ToolUseBlock => ({ type: 'tool_use', id, name, input });

/** A canvas that records every tool call and bus post; added texts appear in its next snapshot. */
export function recordingCanvas(initial: CanvasSnapshot = { spaceName: 'Plans', elements: [] }) {
  const executed: { name: string; input: Record<string, unknown>; review: boolean }[] = [];
  const viewport: ViewportCommand[] = [];
  const snapshotScopes: (SnapshotScope | undefined)[] = [];
  const stacking: string[] = [];
  let snapshot: CanvasSnapshot = structuredClone(initial);
  let snapshotFails = false;
  let added = 0;
  const canvas: CanvasPort = {
    requestCanvasSnapshot: async (scope) => {
      snapshotScopes.push(scope);
      if (snapshotFails) throw new Error('Snapshot timed out');
      return structuredClone(snapshot);
    },
    formatCanvasSnapshot: (s) => `Canvas "${s.spaceName ?? ''}" with ${s.elements.length} elements: ${s.elements.map((e) => e.id).join(', ')}`,
    executeWorkmateTool: async (call: ToolUseBlock, review: ReviewState | null, getActiveCanvas: () => string): Promise<ToolResultBlock> => {
      executed.push({ name: call.name, input: call.input, review: review !== null });
      try {
        getActiveCanvas();
      } catch (error) {
        return { type: 'tool_result', tool_use_id: call.id, content: `Tool error: ${(error as Error).message}`, is_error: true };
      }
      if (call.name === 'canvas_add_text') {
        const id = `text-${++added}`;
        const row = Number(call.input.row ?? 0);
        const col = Number(call.input.col ?? 0);
        snapshot.elements.push({ id, type: 'text', x: col * 850 + 100, y: row * 850 + 100, width: 300, height: 100, content: call.input.text });
        return { type: 'tool_result', tool_use_id: call.id, content: JSON.stringify({ ok: true, elementId: id }) };
      }
      if (call.name === 'canvas_move_element') {
        const element = snapshot.elements.find((e) => e.id === call.input.element_id);
        if (element) element.x = Number(call.input.col) * 850;
      }
      return { type: 'tool_result', tool_use_id: call.id, content: JSON.stringify({ ok: true, tool: call.name }) };
    },
    resetPlacementStacking: () => void stacking.push('reset'),
    seedPlacementStacking: (s) => void stacking.push(`seed:${s.elements.length}`),
    postViewportCommand: (command) => void viewport.push(command),
  };
  return {
    canvas,
    executed,
    viewport,
    snapshotScopes,
    stacking,
    failSnapshots: (fails = true) => void (snapshotFails = fails),
  };
}
