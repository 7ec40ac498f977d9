// The Workmate store's logic: chats, messages, model choice, and the answers the agent loop runs. The
// state object is plain so the panel can make it observable; commands, clock and clients come in.
import type { ChatMessage, WorkmateChat } from '$lib/api/types';
import { runAgentLoop, type AnswerState, type ApprovalAnswer, type LoopDeps } from './agentLoop';
import { readAttachmentByPath, readPastedAttachment, type AttachmentCommands } from './attachmentReader';
import { buildUserBlocks, firstUnreadableAttachment, type WorkmateAttachment } from './attachments';
import type { CanvasSnapshot } from './canvasPort';
import { attachmentWarningFor, buildModelHistory, type WorkmateBlock } from './metadata';
import { DEFAULT_MODEL, defaultModelByProvider, isSelectableModel, PROVIDER_ORDER, providerOf, type WorkmateProvider } from './models';
import { buildSystemPrompt, fallbackSystemPrompt, type SystemPrompt, type WorkmateMode } from './systemPrompt';

export const MODEL_KEY = 'elvora-wm-model';
export const LAST_BY_PROVIDER_KEY = 'elvora-wm-last-by-provider';
export const NO_ACTIVE_CANVAS = 'No active Canvas is loaded for Workmate.';

export interface WorkmateState extends AnswerState {
  chats: WorkmateChat[];
  activeChatId: string | null;
  messages: ChatMessage[];
  isStreaming: boolean;
  streamingChatId: string | null;
  attachments: WorkmateAttachment[];
  attachmentWarning: string | null;
  lastSelectedByProvider: Record<WorkmateProvider, string>;
}

export interface ChatCommands {
  getChats(ideaId: string, archived: boolean): Promise<WorkmateChat[]>;
  createChat(ideaId: string, title: string): Promise<WorkmateChat>;
  getMessages(chatId: string): Promise<ChatMessage[]>;
  deleteChat(id: string): Promise<unknown>;
  archiveChat(id: string): Promise<unknown>;
  unarchiveChat(id: string): Promise<unknown>;
  updateTitle(id: string, title: string): Promise<unknown>;
  addMessage(chatId: string, role: string, content: string, metadata: string | null): Promise<ChatMessage>;
  deleteMessagesFrom(chatId: string, messageId: string): Promise<unknown>;
  interruptCodex(chatId: string): Promise<unknown>;
}

export interface StoreDeps {
  commands: ChatCommands;
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  loop: Omit<LoopDeps, 'state' | 'addMessage' | 'appendIfActive' | 'getActiveCanvas'>;
  captureAnalytics(name: string, properties: Record<string, unknown>): void;
  attachmentCommands?: AttachmentCommands;
}

function readModel(storage: StoreDeps['storage']): string {
  try {
    const stored = storage?.getItem(MODEL_KEY);
    if (stored && isSelectableModel(stored)) return stored;
  } catch {
    // The default stands.
  }
  return DEFAULT_MODEL;
}

function readLastByProvider(storage: StoreDeps['storage']): Record<WorkmateProvider, string> {
  const result = { ...defaultModelByProvider };
  try {
    const parsed = JSON.parse(storage?.getItem(LAST_BY_PROVIDER_KEY) ?? 'null');
    if (parsed && typeof parsed === 'object') {
      for (const provider of PROVIDER_ORDER) {
        const id = parsed[provider];
        if (typeof id === 'string' && id && providerOf(id) === provider && isSelectableModel(id)) result[provider] = id;
      }
    }
  } catch {
    // The defaults stand.
  }
  return result;
}

export function initialState(storage: StoreDeps['storage'], state?: Partial<WorkmateState>): WorkmateState {
  return {
    chats: [], activeChatId: null, messages: [], isStreaming: false, streamingChatId: null, streamingContent: '',
    streamingThinking: '', streamingChunks: [], streamingBlocks: [], activeTools: [], toolApproval: null, attachments: [],
    error: null, attachmentWarning: null, rateLimit: null, mode: 'assist', model: readModel(storage),
    lastSelectedByProvider: readLastByProvider(storage), container: null, ...state,
  };
}

export type WorkmateStore = ReturnType<typeof createChatStore>;

/** The store's operations over `state`, which the caller may wrap in an observable proxy first. */
export function createChatStore(state: WorkmateState, deps: StoreDeps) {
  const { commands } = deps;
  let activeCanvas: string | null = null;
  let abort: AbortController | null = null;
  let running: Promise<void> | null = null;
  let steering: Promise<void> = Promise.resolve();

  const persist = (key: string, value: string) => {
    try {
      deps.storage?.setItem(key, value);
    } catch {
      // Ignored: the choice lasts for this run.
    }
  };

  const recomputeWarning = () => {
    state.attachmentWarning = attachmentWarningFor(state.messages, state.model);
  };

  const clearStreaming = () => {
    state.streamingContent = '';
    state.streamingThinking = '';
    state.streamingChunks = [];
    state.streamingBlocks = [];
    state.activeTools = [];
  };

  const activeChat = () => state.chats.find((c) => c.id === state.activeChatId) ?? null;

  function appendIfActive(chatId: string, message: ChatMessage) {
    if (chatId === state.activeChatId) state.messages = [...state.messages, message];
  }

  function touchChat(chatId: string, updatedAt: string) {
    const chat = state.chats.find((c) => c.id === chatId);
    if (!chat) return;
    state.chats = [{ ...chat, updated_at: updatedAt }, ...state.chats.filter((c) => c.id !== chatId)];
  }

  function getActiveCanvas(): string {
    if (!activeCanvas) throw new Error(NO_ACTIVE_CANVAS);
    return activeCanvas;
  }

  const loopDeps: LoopDeps = { ...deps.loop, state, addMessage: commands.addMessage, appendIfActive, getActiveCanvas };

  async function selectChat(chatId: string) {
    state.activeChatId = chatId;
    clearStreaming();
    state.error = null;
    try {
      state.messages = await commands.getMessages(chatId);
      recomputeWarning();
    } catch (error) {
      console.error('[Workmate] Failed to load messages:', error);
      state.error = 'Failed to load messages';
    }
  }

  async function loadChats(ideaId: string, archived = false) {
    state.error = null;
    activeCanvas = ideaId;
    try {
      state.chats = await commands.getChats(ideaId, archived);
      if (state.chats.length === 0) {
        state.activeChatId = null;
        state.messages = [];
        recomputeWarning();
      } else if (state.chats.some((c) => c.id === state.activeChatId)) recomputeWarning();
      else await selectChat(state.chats[0].id);
    } catch (error) {
      console.error('[Workmate] Failed to load chats:', error);
      state.error = 'Failed to load chats';
    }
  }

  async function createChat(ideaId: string): Promise<WorkmateChat | undefined> {
    state.error = null;
    try {
      const chat = await commands.createChat(ideaId, 'New Chat');
      state.chats = [chat, ...state.chats];
      await selectChat(chat.id);
      return chat;
    } catch (error) {
      console.error('[Workmate] Failed to create chat:', error);
      state.error = 'Failed to create chat';
      return undefined;
    }
  }

  async function removeChat(chatId: string, command: (id: string) => Promise<unknown>, failure: string) {
    state.error = null;
    const wasActive = chatId === state.activeChatId;
    if (wasActive) cancelStream(false);
    try {
      await command(chatId);
      state.chats = state.chats.filter((c) => c.id !== chatId);
      if (wasActive) {
        if (state.chats.length) await selectChat(state.chats[0].id);
        else {
          state.activeChatId = null;
          state.messages = [];
        }
      }
    } catch (error) {
      console.error(`[Workmate] ${failure}:`, error);
      state.error = failure;
    }
  }

  async function unarchiveChat(chatId: string) {
    state.error = null;
    try {
      await commands.unarchiveChat(chatId);
      state.chats = state.chats.filter((c) => c.id !== chatId);
    } catch (error) {
      console.error('[Workmate] Failed to unarchive chat:', error);
      state.error = 'Failed to unarchive chat';
    }
  }

  async function updateChatTitle(chatId: string, title: string) {
    state.error = null;
    try {
      await commands.updateTitle(chatId, title);
      state.chats = state.chats.map((c) => (c.id === chatId ? { ...c, title } : c));
    } catch (error) {
      console.error('[Workmate] Failed to rename chat:', error);
      state.error = 'Failed to rename chat';
    }
  }

  function setModel(id: string) {
    state.error = null;
    const model = isSelectableModel(id) ? id : defaultModelByProvider[providerOf(id)];
    state.model = model;
    persist(MODEL_KEY, model);
    state.lastSelectedByProvider = { ...state.lastSelectedByProvider, [providerOf(model)]: model };
    persist(LAST_BY_PROVIDER_KEY, JSON.stringify(state.lastSelectedByProvider));
    recomputeWarning();
    const refusal = firstUnreadableAttachment(state.attachments, model);
    if (refusal) state.error = refusal;
  }

  /** The snapshot and prompt of an answer; a failing snapshot gives the fallback prompt and none. */
  async function promptFor(warn: boolean): Promise<{ prompt: SystemPrompt; snapshot: CanvasSnapshot | null }> {
    try {
      const snapshot = await deps.loop.canvas.requestCanvasSnapshot();
      return { prompt: buildSystemPrompt(snapshot, state.mode, deps.loop.canvas.formatCanvasSnapshot), snapshot };
    } catch (error) {
      if (warn) console.warn('[Workmate] Snapshot failed, using fallback:', error);
      return { prompt: fallbackSystemPrompt(), snapshot: null };
    }
  }

  function beginStreaming(chatId: string): AbortController {
    state.isStreaming = true;
    state.streamingChatId = chatId;
    clearStreaming();
    abort = new AbortController();
    return abort;
  }

  function endStreaming(controller: AbortController) {
    // A newer answer may have replaced this one's handle; only the owner clears the shared values.
    if (abort !== controller && abort !== null) return;
    state.isStreaming = false;
    state.streamingChatId = null;
    clearStreaming();
    abort = null;
  }

  async function storePartialAnswer(chatId: string) {
    const texts = [...state.streamingBlocks.flatMap((b) => (b.type === 'text' ? [b.text] : [])), state.streamingContent].filter((t) => t !== '');
    const text = texts.join('\n');
    const thinking: WorkmateBlock[] = state.streamingBlocks
      .filter((b) => b.type === 'thinking' || b.type === 'redacted_thinking')
      .map((b) => ({ ...b }));
    const first = thinking.find((b) => b.type === 'thinking');
    if (first && first.type === 'thinking') first.thinking += state.streamingThinking;
    else if (state.streamingThinking || providerOf(state.model) === 'codex')
      thinking.unshift({ type: 'thinking', thinking: state.streamingThinking, signature: '' });
    const blocks: WorkmateBlock[] = [...thinking, ...(text ? [{ type: 'text' as const, text }] : [])];
    if (blocks.length === 0) return;
    try {
      const message = await commands.addMessage(chatId, 'assistant', text, JSON.stringify({ blocks, truncated: true }));
      appendIfActive(chatId, message);
    } catch (error) {
      console.warn('[Workmate] Failed to persist partial message on abort:', error);
    }
  }

  /** Starts an answer; it stays the running answer (for steering) until it ends. */
  function startAnswer(text: string, attachments: WorkmateAttachment[], restore: boolean): Promise<void> {
    const run = answerMessage(text, attachments, restore);
    running = run;
    return run.finally(() => {
      if (running === run) running = null;
    });
  }

  async function answerMessage(text: string, attachments: WorkmateAttachment[], restore: boolean): Promise<void> {
    const chatId = state.activeChatId;
    if (!chatId || (!text.trim() && attachments.length === 0)) return;
    state.error = null;
    const refusal = firstUnreadableAttachment(attachments, state.model);
    if (refusal) {
      state.error = refusal;
      if (restore) state.attachments = [...attachments, ...state.attachments];
      return;
    }
    deps.captureAnalytics('ai_message_sent', {
      provider: providerOf(state.model),
      model: state.model,
      has_attachments: attachments.length > 0,
      attachment_count: attachments.length,
    });
    const trimmed = text.trim();
    try {
      const metadata = attachments.length ? JSON.stringify({ blocks: buildUserBlocks(trimmed, attachments) }) : null;
      const message = await commands.addMessage(chatId, 'user', trimmed, metadata);
      appendIfActive(chatId, message);
      touchChat(chatId, message.created_at);
      recomputeWarning();
    } catch (error) {
      console.error('[Workmate] Failed to save user message:', error);
      state.error = 'Failed to send message';
      if (restore && attachments.length) state.attachments = [...attachments, ...state.attachments];
      return;
    }
    const { prompt, snapshot } = await promptFor(true);
    const history = buildModelHistory(state.messages, state.model);
    const controller = beginStreaming(chatId);
    try {
      await runAgentLoop(loopDeps, chatId, prompt, history, controller.signal, snapshot);
    } catch (error) {
      if (!controller.signal.aborted) {
        console.error('[Workmate] Conversation loop error:', error);
        state.error = error instanceof Error ? error.message : String(error);
      }
    } finally {
      if (controller.signal.aborted) await storePartialAnswer(chatId);
      endStreaming(controller);
    }
  }

  async function sendMessage(text: string) {
    if (!state.activeChatId || (!text.trim() && state.attachments.length === 0)) return;
    const attachments = state.attachments;
    state.attachments = [];
    await startAnswer(text, attachments, true);
  }

  function steerMessage(text: string): Promise<void> {
    const chatId = state.activeChatId;
    if (!chatId || (!text.trim() && state.attachments.length === 0)) return steering;
    const attachments = state.attachments;
    state.attachments = [];
    steering = steering.then(async () => {
      await (running ?? Promise.resolve()).catch(() => {});
      if (state.activeChatId !== chatId) return;
      await startAnswer(text, attachments, false).catch(() => {});
    });
    return steering;
  }

  async function cutFrom(messageId: string, logLine: string, failure: string): Promise<boolean> {
    const chatId = state.activeChatId;
    if (!chatId) return false;
    try {
      await commands.deleteMessagesFrom(chatId, messageId);
      const at = state.messages.findIndex((m) => m.id === messageId);
      if (at >= 0) state.messages = state.messages.slice(0, at);
      return true;
    } catch (error) {
      console.error(logLine, error);
      state.error = failure;
      return false;
    }
  }

  async function resendMessage(messageId: string) {
    const message = state.messages.find((m) => m.id === messageId && m.role === 'user');
    if (!message) return;
    if (await cutFrom(messageId, '[Workmate] Failed to delete messages for resend:', 'Failed to resend message')) await sendMessage(message.content);
  }

  async function editAndResendMessage(messageId: string, text: string) {
    if (await cutFrom(messageId, '[Workmate] Failed to delete messages for edit:', 'Failed to edit message')) await sendMessage(text);
  }

  async function regenerateResponse(messageId: string) {
    const at = state.messages.findIndex((m) => m.id === messageId && m.role === 'assistant');
    if (at < 0 || !state.messages.slice(0, at).some((m) => m.role === 'user')) return;
    const chatId = state.activeChatId!;
    if (!(await cutFrom(messageId, '[Workmate] Failed to delete messages for regenerate:', 'Failed to regenerate response'))) return;
    state.error = null;
    const { prompt, snapshot } = await promptFor(false);
    const history = buildModelHistory(state.messages, state.model);
    const controller = beginStreaming(chatId);
    try {
      await runAgentLoop(loopDeps, chatId, prompt, history, controller.signal, snapshot);
    } catch (error) {
      if (!controller.signal.aborted) {
        console.error('[Workmate] Regenerate error:', error);
        state.error = error instanceof Error ? error.message : String(error);
      }
    } finally {
      endStreaming(controller);
    }
  }

  function cancelStream(leaveFlags = true) {
    if (abort) {
      if (providerOf(state.model) === 'codex' && state.activeChatId) void commands.interruptCodex(state.activeChatId).catch(() => {});
      const controller = abort;
      abort = null;
      controller.abort();
    }
    if (!leaveFlags) {
      state.isStreaming = false;
      state.streamingChatId = null;
    }
    state.activeTools = [];
    if (state.toolApproval) state.toolApproval = null;
  }

  function resolveToolApproval(answer: ApprovalAnswer) {
    const pending = state.toolApproval;
    if (!pending) return;
    state.toolApproval = null;
    pending.respond(answer);
  }

  /** Reads a pasted file with the model chosen now; a refusal or read failure is thrown to the caller. */
  async function addAttachment(file: File) {
    state.error = null;
    const attachment = await readPastedAttachment(file, state.model);
    state.attachments = [...state.attachments, attachment];
  }

  async function addAttachmentByPath(path: string) {
    state.error = null;
    if (!deps.attachmentCommands) throw new Error('Attaching files by path is not available here.');
    const attachment = await readAttachmentByPath(path, state.model, deps.attachmentCommands);
    state.attachments = [...state.attachments, attachment];
  }

  /** Removes a pending attachment; a refusal shown for the pending ones gives way to what is left. */
  function removeAttachment(index: number) {
    const refusal = firstUnreadableAttachment(state.attachments, state.model);
    state.attachments = state.attachments.filter((_, i) => i !== index);
    if (refusal !== null && state.error === refusal) state.error = firstUnreadableAttachment(state.attachments, state.model);
  }

  function reset() {
    cancelStream(false);
    Object.assign(state, initialState(null, { mode: state.mode, model: state.model, lastSelectedByProvider: state.lastSelectedByProvider }));
    activeCanvas = null;
  }

  return {
    state,
    activeChat,
    loadChats,
    createChat,
    selectChat,
    deleteChat: (chatId: string) => removeChat(chatId, commands.deleteChat, 'Failed to delete chat'),
    archiveChat: (chatId: string) => removeChat(chatId, commands.archiveChat, 'Failed to archive chat'),
    unarchiveChat,
    updateChatTitle,
    setModel,
    setMode: (mode: WorkmateMode) => void (state.mode = mode),
    setError: (text: string | null) => void (state.error = text),
    reset,
    appendIfActive,
    touchChat,
    getActiveCanvas,
    sendMessage,
    steerMessage,
    resendMessage,
    editAndResendMessage,
    regenerateResponse,
    cancelStream,
    resolveToolApproval,
    addAttachment,
    addAttachmentByPath,
    removeAttachment,
  };
}
