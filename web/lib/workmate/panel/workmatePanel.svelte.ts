// The Workmate panel's own state over the Workmate store: the chat list and its menu, the messages as
// shown, the composer with steered messages, approvals, the status line, dictation, the Codex account and
// the mode and model popup. The component holds only the view.
import type { ChatMessage } from '$lib/api/types';
import type { CodexAccountStatus } from '$lib/workbench/types';
import type { DictationState } from '$lib/recording/dictation';
import { Confirmation } from '$lib/utils/confirmation.svelte';
import { buildUserBlocks, classifyAttachment } from '../attachments';
import type { WorkmateState } from '../chatStore';
import { parseMetadata, type WorkmateBlock } from '../metadata';
import { findModel, isSelectableModel, PROVIDER_ORDER, providerOf, workmateModels, type WorkmateProvider } from '../models';
import type { WorkmateMode } from '../systemPrompt';
import { openableResultLink } from '../messageLinks';
import { sanitizeAssistantText } from './panelText';

/** The store operations the panel calls. */
export interface PanelStore {
  state: WorkmateState;
  loadChats(ideaId: string, archived?: boolean): Promise<unknown>;
  createChat(ideaId: string): Promise<unknown>;
  selectChat(chatId: string): Promise<unknown>;
  deleteChat(chatId: string): Promise<unknown>;
  archiveChat(chatId: string): Promise<unknown>;
  unarchiveChat(chatId: string): Promise<unknown>;
  updateChatTitle(chatId: string, title: string): Promise<unknown>;
  setModel(id: string): void;
  setMode(mode: WorkmateMode): void;
  setError(text: string | null): void;
  sendMessage(text: string): Promise<unknown>;
  steerMessage(text: string): Promise<void>;
  resendMessage(messageId: string): Promise<unknown>;
  editAndResendMessage(messageId: string, text: string): Promise<unknown>;
  regenerateResponse(messageId: string): Promise<unknown>;
  cancelStream(leaveFlags?: boolean): void;
  resolveToolApproval(answer: { approved: unknown[]; rejected: { block: unknown; reason: string }[] }): void;
  addAttachment(file: File): Promise<unknown>;
  addAttachmentByPath(path: string): Promise<unknown>;
  removeAttachment(index: number): void;
}

export interface PanelServices {
  codexStatus(): Promise<CodexAccountStatus>;
  codexLogin(): Promise<CodexAccountStatus>;
  codexCancelLogin(): Promise<CodexAccountStatus>;
  codexLogout(): Promise<CodexAccountStatus>;
  onCodexAccount(listener: (status: CodexAccountStatus) => void): Promise<() => void>;
  onFileDrop(listener: (paths: string[]) => void): Promise<() => void>;
  pickFiles(filterName: string, extensions: string[]): Promise<string[]>;
  copyText(text: string): Promise<unknown>;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface PendingSteer {
  token: string;
  text: string;
  /** The blocks of the attachments it carries, shown as they will be stored. */
  blocks: WorkmateBlock[];
  createdAt: number;
}

/** The chat menu's height, for placing it above its button near the list's end. */
export const CHAT_MENU_HEIGHT = 110;
export const CHAT_MENU_WIDTH = 160;
const EDGE = 8;

/** Whether a paste of this file is the panel's: only a file of a kind it can attach. */
export function takesPastedFile(file: { name: string; type: string }): boolean {
  return classifyAttachment({ name: file.name, mediaType: file.type }) !== null;
}

export const COPIED_MS = 4000;
const ATTACHMENT_FIRST = new Set(['document', 'file_text', 'audio', 'video']);

const isLegacyVideo = (b: WorkmateBlock) => b.type === 'text' && b.text.startsWith('[Video attached: ');
const isLegacyImage = (b: WorkmateBlock) => b.type === 'text' && / available at: .* \(id:/.test(b.text) && b.text.startsWith('[Image');

/** A message's blocks in the order shown: a user's attachments first, then images, then the rest. */
export function shownBlocks(message: ChatMessage): WorkmateBlock[] | null {
  const blocks = parseMetadata(message.metadata)?.blocks;
  if (!blocks?.length) return null;
  if (message.role !== 'user') return blocks;
  const rank = (b: WorkmateBlock) => (ATTACHMENT_FIRST.has(b.type) || isLegacyVideo(b) ? 0 : b.type === 'image' || isLegacyImage(b) ? 1 : 2);
  return [...blocks].sort((a, b) => rank(a) - rank(b));
}

/**
 * The blocks of the answer while it runs, texts cleaned: the thinking streaming now continues the first
 * thinking block, or follows the blocks as one of its own. `streaming` is the index of that block, or -1.
 */
export function liveAnswerBlocks(blocks: readonly WorkmateBlock[], thinking: string): { blocks: WorkmateBlock[]; streaming: number } {
  const shown = blocks.map((b) => (b.type === 'text' ? { ...b, text: sanitizeAssistantText(b.text) } : b));
  if (!thinking) return { blocks: shown, streaming: -1 };
  const at = shown.findIndex((b) => b.type === 'thinking');
  if (at < 0) return { blocks: [...shown, { type: 'thinking', thinking, signature: '' }], streaming: shown.length };
  const first = shown[at] as Extract<WorkmateBlock, { type: 'thinking' }>;
  shown[at] = { ...first, thinking: first.thinking + thinking };
  return { blocks: shown, streaming: at };
}

/** Tool-results messages and empty assistant messages without blocks are left out. */
export function visibleMessages(messages: readonly ChatMessage[]): ChatMessage[] {
  return messages.filter((m) => {
    const meta = parseMetadata(m.metadata);
    if (meta?.isToolResult || m.role === 'tool') return false;
    if (m.role === 'assistant' && !meta?.blocks?.length && (m.content.trim() === '' || m.content === '[No text content]')) return false;
    return true;
  });
}

/** An answer stored as stopped before its end (by the user, or at the loop's limit). */
export function wasStopped(message: ChatMessage): boolean {
  return message.role === 'assistant' && parseMetadata(message.metadata)?.truncated === true;
}

/** The text "Copy message" writes: the text blocks joined by a blank line, else the content. */
export function copyTextOf(message: ChatMessage): string {
  const texts = (parseMetadata(message.metadata)?.blocks ?? []).filter((b) => b.type === 'text').map((b) => (b as { text: string }).text);
  const text = texts.length ? texts.join('\n\n') : message.content;
  return message.role === 'assistant' ? sanitizeAssistantText(text) : text;
}

export interface SearchCard {
  href: string;
  title: string;
  where: string;
}

/** A web-search result list as cards: only results with a web address, each with its host and path. */
export function searchCards(content: unknown): SearchCard[] | { error: string } {
  if (!Array.isArray(content)) {
    const code = (content as { error_code?: unknown } | null)?.error_code;
    return { error: `Search failed: ${String(code ?? 'unknown')}` };
  }
  const cards: SearchCard[] = [];
  for (const item of content as { url?: unknown; title?: unknown }[]) {
    const href = openableResultLink(item?.url);
    if (!href || typeof item.title !== 'string') continue;
    let where: string;
    try {
      const url = new URL(href);
      where = `${url.hostname}${url.pathname.slice(0, 40)}`;
    } catch {
      where = href.slice(0, 50);
    }
    cards.push({ href, title: item.title, where });
  }
  return cards;
}

/** A code-execution result as preformatted text. */
export function codeResultText(content: unknown): string {
  if (typeof content === 'string') return content;
  if (Array.isArray(content) && content.every((c) => typeof c === 'string')) return content.join('\n');
  return JSON.stringify(content, null, 2);
}

/** The model picker's label of a model; an id outside the catalogue (from local storage) has none. */
export function modelButtonLabel(modelId: string): string {
  return (findModel(modelId)?.label ?? '').replace('ChatGPT ', 'GPT ').replace('Claude ', '');
}

export interface ModelLines {
  label: string;
  /** Context and output sizes, as "1M context · 128K output". */
  sizes: string;
  capability: string;
  provider: WorkmateProvider;
}

/** The three lines a model shows in the picker, and its provider for the mark beside them. */
export function modelLines(modelId: string): ModelLines {
  const model = findModel(modelId);
  const provider = providerOf(modelId);
  if (!model) return { label: '', sizes: '', capability: '', provider };
  return { label: model.label, sizes: `${model.context} · ${model.output}`, capability: model.capability, provider };
}

export const timeOf = (iso: string) => {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? '' : `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
};

export class WorkmatePanelState {
  composer = $state('');
  showChatList = $state(false);
  archivedView = $state(false);
  chatMenu = $state<{ chatId: string; x: number; y: number } | null>(null);
  renaming = $state<{ chatId: string; title: string } | null>(null);
  editing = $state<{ messageId: string; text: string } | null>(null);
  popupOpen = $state(false);
  expandedProvider = $state<WorkmateProvider | null>(null);
  pending = $state<PendingSteer[]>([]);
  copiedId = $state<string | null>(null);
  dictation = $state<DictationState>({ isAvailable: false, disabledReason: null, isRecording: false, isTranscribing: false, duration: 0, error: null });
  codex = $state<CodexAccountStatus | null>(null);
  /** The question before a chat is deleted. */
  readonly confirmation = new Confirmation();
  private copiedTimer: unknown = null;
  private cleanups: (() => void)[] = [];
  private gone = false;
  private nextToken = 0;

  constructor(
    private readonly ideaId: string,
    readonly store: PanelStore,
    private readonly services: PanelServices,
  ) {}

  get state(): WorkmateState {
    return this.store.state;
  }

  get title(): string {
    const chat = this.state.chats.find((c) => c.id === this.state.activeChatId);
    return !chat?.title || chat.title === 'New Chat' ? 'Workmate' : chat.title;
  }

  /** An answer runs in the chat on screen. */
  get answering(): boolean {
    return this.state.isStreaming && this.state.streamingChatId === this.state.activeChatId;
  }

  get statusLine(): { kind: 'rate'; text: string; fill: number } | { kind: 'warning' | 'error'; text: string } | null {
    const rate = this.state.rateLimit;
    if (rate) return { kind: 'rate', text: `Rate limited. Retrying in ${rate.countdown}s...`, fill: (1 - rate.countdown / rate.retryAfterSeconds) * 100 };
    if (this.state.attachmentWarning) return { kind: 'warning', text: this.state.attachmentWarning };
    if (this.state.error) return { kind: 'error', text: this.state.error };
    return null;
  }

  /** The stop button replaces send while this chat answers and nothing is typed or attached. */
  get showStop(): boolean {
    return this.answering && this.composer.trim() === '' && this.state.attachments.length === 0;
  }

  get canSend(): boolean {
    return this.composer.trim() !== '' || this.state.attachments.length > 0;
  }

  get isCodex(): boolean {
    return providerOf(this.state.model) === 'codex';
  }

  /** Steered messages still pending, without those a stored user message of the same text replaced. */
  get shownPending(): PendingSteer[] {
    const stored = new Set(this.state.messages.filter((m) => m.role === 'user').map((m) => m.content.trim()));
    return this.pending.filter((p) => !stored.has(p.text.trim()));
  }

  providerRows(): { provider: WorkmateProvider; modelId: string; models: string[] }[] {
    return PROVIDER_ORDER.map((provider) => ({
      provider,
      modelId: this.state.lastSelectedByProvider[provider],
      models: workmateModels.filter((m) => providerOf(m.id) === provider && isSelectableModel(m.id)).map((m) => m.id),
    })).filter((row) => isSelectableModel(row.modelId));
  }

  async mount(): Promise<void> {
    this.services.codexStatus().then(
      (status) => !this.gone && (this.codex = status),
      (error: unknown) => console.error('[Workmate] Failed to load Codex account status:', error),
    );
    this.keep(this.services.onCodexAccount((status) => (this.codex = status)));
    this.keep(
      this.services.onFileDrop(async (paths) => {
        for (const path of paths) {
          try {
            await this.store.addAttachmentByPath(path);
          } catch (error) {
            console.error('[Workmate] Drag-drop attachment error:', error);
            this.store.setError(error instanceof Error ? error.message : 'Failed to attach dropped file.');
          }
        }
      }),
    );
    await this.store.loadChats(this.ideaId);
    if (!this.gone && this.state.chats.length === 0) await this.store.createChat(this.ideaId);
  }

  unmount(): void {
    this.gone = true;
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.services.clearTimeout(this.copiedTimer);
    this.store.cancelStream(false);
  }

  private keep(stop: Promise<() => void>): void {
    stop.then(
      (fn) => (this.gone ? fn() : this.cleanups.push(fn)),
      () => {},
    );
  }

  // Chats -----------------------------------------------------------------------------------------

  async toggleArchived(): Promise<void> {
    this.archivedView = !this.archivedView;
    await this.store.loadChats(this.ideaId, this.archivedView);
  }

  async newChat(): Promise<void> {
    await this.store.createChat(this.ideaId);
  }

  async selectChat(chatId: string): Promise<void> {
    this.pending = [];
    await this.store.selectChat(chatId);
  }

  /**
   * Opens a chat's menu under its button, its right edge at the button's, moved up when it would reach
   * below the list, and kept inside the window.
   */
  openChatMenu(chatId: string, button: { right: number; top: number; bottom: number }, listBottom: number, viewport: { width: number; height: number }): void {
    const below = button.bottom + CHAT_MENU_HEIGHT > listBottom ? button.bottom - CHAT_MENU_HEIGHT : button.bottom;
    const x = Math.max(EDGE, Math.min(button.right - CHAT_MENU_WIDTH, viewport.width - CHAT_MENU_WIDTH - EDGE));
    const y = Math.max(EDGE, Math.min(below, viewport.height - CHAT_MENU_HEIGHT - EDGE));
    this.chatMenu = { chatId, x, y };
  }

  startRename(chatId: string): void {
    const chat = this.state.chats.find((c) => c.id === chatId);
    this.chatMenu = null;
    if (chat) this.renaming = { chatId, title: chat.title };
  }

  async commitRename(): Promise<void> {
    const renaming = this.renaming;
    this.renaming = null;
    if (!renaming) return;
    const title = renaming.title.trim();
    const chat = this.state.chats.find((c) => c.id === renaming.chatId);
    if (title && chat && title !== chat.title) await this.store.updateChatTitle(renaming.chatId, title);
  }

  cancelRename(): void {
    this.renaming = null;
  }

  async removeChat(chatId: string, how: 'delete' | 'archive' | 'unarchive'): Promise<void> {
    this.chatMenu = null;
    if (how === 'unarchive') {
      await this.store.unarchiveChat(chatId);
      return;
    }
    if (how === 'delete') {
      const title = this.state.chats.find((c) => c.id === chatId)?.title;
      const confirmed = await this.confirmation.confirm({
        title: 'Delete this chat?',
        message: `${title && title !== 'New Chat' ? `"${title}" and its` : 'This chat and its'} messages will be deleted. This can't be undone.`,
        confirmLabel: 'Delete',
      });
      if (!confirmed) return;
    }
    await (how === 'delete' ? this.store.deleteChat(chatId) : this.store.archiveChat(chatId));
    if (this.state.chats.length === 0) await this.store.createChat(this.ideaId);
  }

  // Sending ---------------------------------------------------------------------------------------

  /** Enter without Shift sends. */
  async send(): Promise<void> {
    const text = this.composer;
    if (!this.canSend) return;
    this.composer = '';
    if (this.state.isStreaming || this.pending.length > 0) {
      const blocks = buildUserBlocks('', this.state.attachments);
      const pending: PendingSteer = { token: String(++this.nextToken), text, blocks, createdAt: Date.now() };
      this.pending = [...this.pending, pending];
      try {
        await this.store.steerMessage(text);
      } catch (error) {
        console.error('[Workmate] Steer message error:', error);
        this.store.setError(error instanceof Error && error.message ? error.message : 'Failed to send message.');
      } finally {
        this.pending = this.pending.filter((p) => p.token !== pending.token);
      }
      return;
    }
    await this.store.sendMessage(text);
  }

  startEdit(message: ChatMessage): void {
    this.editing = { messageId: message.id, text: copyTextOf(message) };
  }

  async commitEdit(): Promise<void> {
    const editing = this.editing;
    if (!editing || editing.text.trim() === '') return;
    this.editing = null;
    await this.store.editAndResendMessage(editing.messageId, editing.text.trim());
  }

  async copy(message: ChatMessage): Promise<void> {
    await this.services.copyText(copyTextOf(message));
    this.copiedId = message.id;
    this.services.clearTimeout(this.copiedTimer);
    this.copiedTimer = this.services.setTimeout(() => (this.copiedId = null), COPIED_MS);
  }

  // Approval --------------------------------------------------------------------------------------

  approvalChecked = $state<Record<string, boolean>>({});

  isChecked(id: string): boolean {
    return this.approvalChecked[id] !== false;
  }

  setChecked(id: string, checked: boolean): void {
    this.approvalChecked = { ...this.approvalChecked, [id]: checked };
  }

  get approveLabel(): string {
    const tools = this.state.toolApproval?.tools ?? [];
    const checked = tools.filter((t) => this.isChecked(t.block.id)).length;
    return checked === tools.length ? 'Approve' : `Approve ${checked}`;
  }

  approve(): void {
    const request = this.state.toolApproval;
    if (!request) return;
    const approved = request.tools.filter((t) => this.isChecked(t.block.id)).map((t) => t.block);
    const rejected = request.tools.filter((t) => !this.isChecked(t.block.id)).map((t) => ({ block: t.block, reason: '' }));
    this.approvalChecked = {};
    this.store.resolveToolApproval({ approved, rejected });
  }

  reject(): void {
    const request = this.state.toolApproval;
    if (!request) return;
    this.approvalChecked = {};
    this.store.resolveToolApproval({ approved: [], rejected: request.tools.map((t) => ({ block: t.block, reason: '' })) });
  }

  // Attachments -----------------------------------------------------------------------------------

  async attachFiles(filterName: string, extensions: string[]): Promise<void> {
    try {
      for (const path of await this.services.pickFiles(filterName, extensions)) await this.store.addAttachmentByPath(path);
    } catch (error) {
      console.error('[Workmate] Attachment error:', error);
      this.store.setError(error instanceof Error && error.message ? error.message : 'Failed to attach file.');
    }
  }

  async paste(file: File): Promise<void> {
    try {
      await this.store.addAttachment(file);
    } catch (error) {
      console.error('[Workmate] Paste attachment error:', error);
      this.store.setError(error instanceof Error && error.message ? error.message : 'Failed to attach pasted file.');
    }
  }

  // Codex account and model -----------------------------------------------------------------------

  async codexAccount(action: 'login' | 'cancel' | 'logout'): Promise<void> {
    const call = action === 'login' ? this.services.codexLogin : action === 'cancel' ? this.services.codexCancelLogin : this.services.codexLogout;
    try {
      this.codex = await call();
    } catch (error) {
      this.store.setError(error instanceof Error ? error.message : String(error));
    }
  }

  chooseModel(id: string): void {
    this.store.setModel(id);
    this.popupOpen = false;
    this.expandedProvider = null;
  }
}
