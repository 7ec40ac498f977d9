// The Workmate store's logic: chats, messages, model choice, and the answers the agent loop runs. The
// state object is plain so the panel can make it observable; commands, clock and clients come in.
import type { ChatMessage, WorkmateChat } from '$lib/api/types';
import { runAgentLoop, type AnswerState, type ApprovalAnswer, type LoopDeps } from './agentLoop';
import { markAnswerStep } from './answerMarks';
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

export type WorkmateStore = ChatStore;

/** The store's operations over `state`, which the caller may wrap in an observable proxy first. */
export function createChatStore(state: WorkmateState, deps: StoreDeps): ChatStore {
  return new ChatStore(state, deps);
}

export class ChatStore {
  private activeCanvas: string | null = null;
  private abort: AbortController | null = null;
  private running: Promise<void> | null = null;
  private steering: Promise<void> = Promise.resolve();
  private readonly commands: ChatCommands;
  private readonly loopDeps: LoopDeps;

  constructor(
    readonly state: WorkmateState,
    private readonly deps: StoreDeps,
  ) {
    this.commands = deps.commands;
    this.loopDeps = {
      ...deps.loop,
      state,
      addMessage: deps.commands.addMessage,
      appendIfActive: (chatId, message) => this.appendIfActive(chatId, message),
      getActiveCanvas: () => this.getActiveCanvas(),
    };
  }

  // Chats -------------------------------------------------------------------------------------------

  activeChat(): WorkmateChat | null {
    return this.state.chats.find((c) => c.id === this.state.activeChatId) ?? null;
  }

  appendIfActive(chatId: string, message: ChatMessage): void {
    const state = this.state;
    if (chatId === state.activeChatId) state.messages = [...state.messages, message];
  }

  touchChat(chatId: string, updatedAt: string): void {
    const state = this.state;
    const chat = state.chats.find((c) => c.id === chatId);
    if (!chat) return;
    state.chats = [{ ...chat, updated_at: updatedAt }, ...state.chats.filter((c) => c.id !== chatId)];
  }

  getActiveCanvas(): string {
    if (!this.activeCanvas) throw new Error(NO_ACTIVE_CANVAS);
    return this.activeCanvas;
  }

  async selectChat(chatId: string): Promise<void> {
    const state = this.state;
    state.activeChatId = chatId;
    this.clearStreaming();
    state.error = null;
    try {
      state.messages = await this.commands.getMessages(chatId);
      this.recomputeWarning();
    } catch (error) {
      console.error('[Workmate] Failed to load messages:', error);
      state.error = 'Failed to load messages';
    }
  }

  async loadChats(ideaId: string, archived = false): Promise<void> {
    const state = this.state;
    state.error = null;
    this.activeCanvas = ideaId;
    try {
      state.chats = await this.commands.getChats(ideaId, archived);
      if (state.chats.length === 0) {
        state.activeChatId = null;
        state.messages = [];
        this.recomputeWarning();
      } else if (state.chats.some((c) => c.id === state.activeChatId)) this.recomputeWarning();
      else await this.selectChat(state.chats[0].id);
    } catch (error) {
      console.error('[Workmate] Failed to load chats:', error);
      state.error = 'Failed to load chats';
    }
  }

  async createChat(ideaId: string): Promise<WorkmateChat | undefined> {
    const state = this.state;
    state.error = null;
    try {
      const chat = await this.commands.createChat(ideaId, 'New Chat');
      state.chats = [chat, ...state.chats];
      await this.selectChat(chat.id);
      return chat;
    } catch (error) {
      console.error('[Workmate] Failed to create chat:', error);
      state.error = 'Failed to create chat';
      return undefined;
    }
  }

  deleteChat(chatId: string): Promise<void> {
    return this.removeChat(chatId, this.commands.deleteChat, 'Failed to delete chat');
  }

  archiveChat(chatId: string): Promise<void> {
    return this.removeChat(chatId, this.commands.archiveChat, 'Failed to archive chat');
  }

  async unarchiveChat(chatId: string): Promise<void> {
    const state = this.state;
    state.error = null;
    try {
      await this.commands.unarchiveChat(chatId);
      state.chats = state.chats.filter((c) => c.id !== chatId);
    } catch (error) {
      console.error('[Workmate] Failed to unarchive chat:', error);
      state.error = 'Failed to unarchive chat';
    }
  }

  async updateChatTitle(chatId: string, title: string): Promise<void> {
    const state = this.state;
    state.error = null;
    try {
      await this.commands.updateTitle(chatId, title);
      state.chats = state.chats.map((c) => (c.id === chatId ? { ...c, title } : c));
    } catch (error) {
      console.error('[Workmate] Failed to rename chat:', error);
      state.error = 'Failed to rename chat';
    }
  }

  private async removeChat(chatId: string, command: (id: string) => Promise<unknown>, failure: string): Promise<void> {
    const state = this.state;
    state.error = null;
    const wasActive = chatId === state.activeChatId;
    if (wasActive) this.cancelStream(false);
    try {
      await command(chatId);
      state.chats = state.chats.filter((c) => c.id !== chatId);
      if (wasActive) {
        if (state.chats.length) await this.selectChat(state.chats[0].id);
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

  // Model, mode and the store's own state -----------------------------------------------------------

  setModel(id: string): void {
    const state = this.state;
    state.error = null;
    const model = isSelectableModel(id) ? id : defaultModelByProvider[providerOf(id)];
    state.model = model;
    this.persist(MODEL_KEY, model);
    state.lastSelectedByProvider = { ...state.lastSelectedByProvider, [providerOf(model)]: model };
    this.persist(LAST_BY_PROVIDER_KEY, JSON.stringify(state.lastSelectedByProvider));
    this.recomputeWarning();
    const refusal = firstUnreadableAttachment(state.attachments, model);
    if (refusal) state.error = refusal;
  }

  setMode(mode: WorkmateMode): void {
    this.state.mode = mode;
  }

  setError(text: string | null): void {
    this.state.error = text;
  }

  reset(): void {
    const state = this.state;
    this.cancelStream(false);
    Object.assign(state, initialState(null, { mode: state.mode, model: state.model, lastSelectedByProvider: state.lastSelectedByProvider }));
    this.activeCanvas = null;
  }

  private persist(key: string, value: string): void {
    try {
      this.deps.storage?.setItem(key, value);
    } catch {
      // Ignored: the choice lasts for this run.
    }
  }

  private recomputeWarning(): void {
    this.state.attachmentWarning = attachmentWarningFor(this.state.messages, this.state.model);
  }

  private clearStreaming(): void {
    const state = this.state;
    state.streamingContent = '';
    state.streamingThinking = '';
    state.streamingChunks = [];
    state.streamingBlocks = [];
    state.activeTools = [];
  }

  // Answers -----------------------------------------------------------------------------------------

  async sendMessage(text: string): Promise<void> {
    const state = this.state;
    if (!state.activeChatId || (!text.trim() && state.attachments.length === 0)) return;
    const attachments = state.attachments;
    state.attachments = [];
    await this.startAnswer(text, attachments, true);
  }

  steerMessage(text: string): Promise<void> {
    const state = this.state;
    const chatId = state.activeChatId;
    if (!chatId || (!text.trim() && state.attachments.length === 0)) return this.steering;
    const attachments = state.attachments;
    state.attachments = [];
    this.steering = this.steering.then(async () => {
      await (this.running ?? Promise.resolve()).catch(() => {});
      if (state.activeChatId !== chatId) return;
      await this.startAnswer(text, attachments, false).catch(() => {});
    });
    return this.steering;
  }

  async resendMessage(messageId: string): Promise<void> {
    const message = this.state.messages.find((m) => m.id === messageId && m.role === 'user');
    if (!message) return;
    if (await this.cutFrom(messageId, '[Workmate] Failed to delete messages for resend:', 'Failed to resend message')) await this.sendMessage(message.content);
  }

  async editAndResendMessage(messageId: string, text: string): Promise<void> {
    if (await this.cutFrom(messageId, '[Workmate] Failed to delete messages for edit:', 'Failed to edit message')) await this.sendMessage(text);
  }

  async regenerateResponse(messageId: string): Promise<void> {
    const state = this.state;
    const at = state.messages.findIndex((m) => m.id === messageId && m.role === 'assistant');
    if (at < 0 || !state.messages.slice(0, at).some((m) => m.role === 'user')) return;
    const chatId = state.activeChatId!;
    if (!(await this.cutFrom(messageId, '[Workmate] Failed to delete messages for regenerate:', 'Failed to regenerate response'))) return;
    state.error = null;
    await this.runAnswer(chatId, { fresh: false, errorLine: '[Workmate] Regenerate error:' });
  }

  cancelStream(leaveFlags = true): void {
    const state = this.state;
    if (this.abort) {
      if (providerOf(state.model) === 'codex' && state.activeChatId) void this.commands.interruptCodex(state.activeChatId).catch(() => {});
      const controller = this.abort;
      this.abort = null;
      controller.abort();
    }
    if (!leaveFlags) {
      state.isStreaming = false;
      state.streamingChatId = null;
    }
    state.activeTools = [];
    if (state.toolApproval) state.toolApproval = null;
  }

  resolveToolApproval(answer: ApprovalAnswer): void {
    const pending = this.state.toolApproval;
    if (!pending) return;
    this.state.toolApproval = null;
    pending.respond(answer);
  }

  /** Deletes the active chat's messages from `messageId` on; false, with the failure shown, when that fails. */
  private async cutFrom(messageId: string, logLine: string, failure: string): Promise<boolean> {
    const state = this.state;
    const chatId = state.activeChatId;
    if (!chatId) return false;
    try {
      await this.commands.deleteMessagesFrom(chatId, messageId);
      const at = state.messages.findIndex((m) => m.id === messageId);
      if (at >= 0) state.messages = state.messages.slice(0, at);
      return true;
    } catch (error) {
      console.error(logLine, error);
      state.error = failure;
      return false;
    }
  }

  /** Starts an answer; it stays the running answer (for steering) until it ends. */
  private startAnswer(text: string, attachments: WorkmateAttachment[], restore: boolean): Promise<void> {
    const run = this.answerMessage(text, attachments, restore);
    this.running = run;
    return run.finally(() => {
      if (this.running === run) this.running = null;
    });
  }

  private async answerMessage(text: string, attachments: WorkmateAttachment[], restore: boolean): Promise<void> {
    const state = this.state;
    const chatId = state.activeChatId;
    if (!chatId || (!text.trim() && attachments.length === 0)) return;
    state.error = null;
    const refusal = firstUnreadableAttachment(attachments, state.model);
    if (refusal) {
      state.error = refusal;
      if (restore) state.attachments = [...attachments, ...state.attachments];
      return;
    }
    this.deps.captureAnalytics('ai_message_sent', {
      provider: providerOf(state.model),
      model: state.model,
      has_attachments: attachments.length > 0,
      attachment_count: attachments.length,
    });
    markAnswerStep('send');
    // The canvas is read and the first request readied while the message is being stored.
    this.deps.loop.clients.prepare?.();
    const prompted = this.promptFor(true);
    if (!(await this.storeUserMessage(chatId, text.trim(), attachments, restore))) return;
    await this.runAnswer(chatId, { fresh: true, errorLine: '[Workmate] Conversation loop error:' }, prompted);
  }

  /**
   * Runs the agent loop over the chat as stored. An answer to a new message (`fresh`) warns when the canvas
   * snapshot fails and keeps what it had streamed when it is stopped; a regenerated one does neither.
   */
  private async runAnswer(
    chatId: string,
    how: { fresh: boolean; errorLine: string },
    prompted: Promise<{ prompt: SystemPrompt; snapshot: CanvasSnapshot | null }> = this.promptFor(how.fresh),
  ): Promise<void> {
    const state = this.state;
    const { prompt, snapshot } = await prompted;
    const history = buildModelHistory(state.messages, state.model);
    const controller = this.beginStreaming(chatId);
    try {
      await runAgentLoop(this.loopDeps, chatId, prompt, history, controller.signal, snapshot);
    } catch (error) {
      if (!controller.signal.aborted) {
        console.error(how.errorLine, error);
        state.error = error instanceof Error ? error.message : String(error);
      }
    } finally {
      if (how.fresh && controller.signal.aborted) await this.storePartialAnswer(chatId);
      this.endStreaming(controller);
    }
  }

  /** Stores the user's message; on failure the answer does not start and the attachments may come back. */
  private async storeUserMessage(chatId: string, trimmed: string, attachments: WorkmateAttachment[], restore: boolean): Promise<boolean> {
    const state = this.state;
    try {
      const metadata = attachments.length ? JSON.stringify({ blocks: buildUserBlocks(trimmed, attachments) }) : null;
      const message = await this.commands.addMessage(chatId, 'user', trimmed, metadata);
      markAnswerStep('stored');
      this.appendIfActive(chatId, message);
      this.touchChat(chatId, message.created_at);
      this.recomputeWarning();
      return true;
    } catch (error) {
      console.error('[Workmate] Failed to save user message:', error);
      state.error = 'Failed to send message';
      if (restore && attachments.length) state.attachments = [...attachments, ...state.attachments];
      return false;
    }
  }

  /** The snapshot and prompt of an answer; a failing snapshot gives the fallback prompt and none. */
  private async promptFor(warn: boolean): Promise<{ prompt: SystemPrompt; snapshot: CanvasSnapshot | null }> {
    const canvas = this.deps.loop.canvas;
    try {
      const snapshot = await canvas.requestCanvasSnapshot();
      markAnswerStep('snapshot');
      const prompt = buildSystemPrompt(snapshot, this.state.mode, canvas.formatCanvasSnapshot);
      markAnswerStep('prompt');
      return { prompt, snapshot };
    } catch (error) {
      if (warn) console.warn('[Workmate] Snapshot failed, using fallback:', error);
      return { prompt: fallbackSystemPrompt(), snapshot: null };
    }
  }

  private beginStreaming(chatId: string): AbortController {
    this.state.isStreaming = true;
    this.state.streamingChatId = chatId;
    this.clearStreaming();
    this.abort = new AbortController();
    return this.abort;
  }

  private endStreaming(controller: AbortController): void {
    // A newer answer may have replaced this one's handle; only the owner clears the shared values.
    if (this.abort !== controller && this.abort !== null) return;
    this.state.isStreaming = false;
    this.state.streamingChatId = null;
    this.clearStreaming();
    this.abort = null;
  }

  private async storePartialAnswer(chatId: string): Promise<void> {
    const state = this.state;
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
      const message = await this.commands.addMessage(chatId, 'assistant', text, JSON.stringify({ blocks, truncated: true }));
      this.appendIfActive(chatId, message);
    } catch (error) {
      console.warn('[Workmate] Failed to persist partial message on abort:', error);
    }
  }

  // Attachments -------------------------------------------------------------------------------------

  /** Reads a pasted file with the model chosen now; a refusal or read failure is thrown to the caller. */
  async addAttachment(file: File): Promise<void> {
    this.state.error = null;
    const attachment = await readPastedAttachment(file, this.state.model);
    this.state.attachments = [...this.state.attachments, attachment];
  }

  async addAttachmentByPath(path: string): Promise<void> {
    this.state.error = null;
    if (!this.deps.attachmentCommands) throw new Error('Attaching files by path is not available here.');
    const attachment = await readAttachmentByPath(path, this.state.model, this.deps.attachmentCommands);
    this.state.attachments = [...this.state.attachments, attachment];
  }

  /** Removes a pending attachment; a refusal shown for the pending ones gives way to what is left. */
  removeAttachment(index: number): void {
    const state = this.state;
    const refusal = firstUnreadableAttachment(state.attachments, state.model);
    state.attachments = state.attachments.filter((_, i) => i !== index);
    if (refusal !== null && state.error === refusal) state.error = firstUnreadableAttachment(state.attachments, state.model);
  }
}
