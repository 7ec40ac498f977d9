// The state of one Workbench view: its record, the Codex account, the folder's chats, the selected chat's
// messages with the live assistant message, the approvals of the run and a finished run's changes.
import { errorText } from '$lib/api/callCommand';
import { openDialog } from '$lib/bridge/plugins';
import { composerAction, runInProgress } from './composer';
import { applyStreamEvent, assistantFromMessage, isFinalStatus, type AssistantView } from './messageStream';
import * as api from '$lib/workbench/api';
import type { WorkbenchPanelState } from '$lib/workbench/panelContext';
import type {
  ChatMessage,
  CodexAccountStatus,
  WorkbenchReviewChange as ReviewChange,
  WorkbenchRunChangeState as RunChangeState,
  Workbench,
  WorkbenchChat,
  WorkbenchRun,
} from '$lib/workbench/types';

export interface RunChanges {
  runId: string;
  files: ReviewChange[];
  state: RunChangeState | null;
  fileStates: Record<string, RunChangeState>;
}

export class WorkbenchViewState {
  workbench = $state<Workbench | null>(null);
  account = $state<CodexAccountStatus | null>(null);
  accountBusy = $state(false);
  chats = $state<WorkbenchChat[]>([]);
  selectedChatId = $state<string | null>(null);
  messages = $state<ChatMessage[]>([]);
  assistants = $state<Record<string, AssistantView>>({});
  draft = $state('');
  #model = $state<string | null>(null);
  #effort = $state<string | null>(null);
  #accessMode = $state<string | null>(null);
  error = $state<string | null>(null);
  changes = $state<RunChanges | null>(null);

  readonly id: string;
  readonly #panel: WorkbenchPanelState | null;
  #stop: (() => void) | null = null;
  #disposed = false;

  /** With a panel, the record and the run options are the panel's own (its remembered state). */
  constructor(id: string, panel: WorkbenchPanelState | null = null) {
    this.id = id;
    this.#panel = panel;
  }

  get model(): string | null {
    return this.#panel ? this.#panel.uiState.state.selectedModel : this.#model;
  }
  set model(value: string | null) {
    if (this.#panel && value !== null) this.#panel.uiState.update({ selectedModel: value });
    else this.#model = value;
  }
  get effort(): string | null {
    return this.#panel ? this.#panel.uiState.state.reasoningEffort : this.#effort;
  }
  set effort(value: string | null) {
    if (this.#panel && value !== null) this.#panel.uiState.update({ reasoningEffort: value });
    else this.#effort = value;
  }
  get accessMode(): string | null {
    return this.#panel ? this.#panel.uiState.state.accessMode : this.#accessMode;
  }
  set accessMode(value: string | null) {
    if (this.#panel && value !== null) this.#panel.uiState.update({ accessMode: value });
    else this.#accessMode = value;
  }

  get folderName(): string | null {
    const path = this.workbench?.workspace.locator.path;
    if (!path) return null;
    return path.replace(/\/+$/, '').split('/').pop() || path;
  }

  /** The newest assistant message of the chat, as shown. */
  get latest(): AssistantView | null {
    for (let i = this.messages.length - 1; i >= 0; i--) {
      const message = this.messages[i];
      if (message.role === 'assistant') return this.assistants[message.id] ?? null;
    }
    return null;
  }

  get running(): boolean {
    return runInProgress(this.latest?.status ?? null);
  }

  async mount(): Promise<void> {
    const stop = await api.listenWorkbenchEvents({
      account: (status) => (this.account = status),
      chat: (event) => this.#onChat(event),
      message: (event) => this.#onMessage(event.workbenchId, event.chatId, event.message),
      stream: (event) => {
        if (event.workbenchId !== this.id) return;
        const view = this.assistants[event.messageId];
        if (view && applyStreamEvent(view, event) && event.eventType === 'run_finished') void this.refreshChanges();
      },
      file: (event) => {
        if (event.workbenchId === this.id) void this.refreshChangeStates();
      },
      runEvent: (event) => {
        if (event.workbenchId === this.id && event.eventType === 'files.changed') void this.refreshChanges();
      },
    });
    if (this.#disposed) return stop();
    this.#stop = stop;
    const panel = this.#panel;
    const [workbench, account] = await Promise.allSettled([
      panel ? Promise.resolve(panel.workbench) : api.getWorkbench(this.id),
      api.getCodexAccountStatus(),
    ]);
    if (workbench.status === 'fulfilled' && workbench.value) {
      this.workbench = workbench.value;
      if (!panel) {
        const ui = workbench.value.ui_state;
        this.#model = ui.selectedModel ?? null;
        this.#effort = ui.reasoningEffort ?? null;
        this.#accessMode = ui.accessMode ?? null;
      }
    } else if (workbench.status === 'rejected') this.error = errorText(workbench.reason);
    if (account.status === 'fulfilled') this.account = account.value;
    else this.error = errorText(account.reason);
    if (this.workbench?.workspace.locator.path) await this.loadChats();
  }

  dispose(): void {
    this.#disposed = true;
    this.#stop?.();
    this.#stop = null;
  }

  async #attempt(work: () => Promise<unknown>): Promise<boolean> {
    try {
      await work();
      this.error = null;
      return true;
    } catch (error) {
      this.error = error instanceof Error && 'cause' in error ? errorText(error.cause) : errorText(error);
      return false;
    }
  }

  /** Another folder was linked: its chats replace the old folder's. */
  async folderLinked(workbench: Workbench): Promise<void> {
    this.workbench = workbench;
    this.selectedChatId = null;
    this.messages = [];
    this.changes = null;
    await this.loadChats();
  }

  async linkFolder(): Promise<void> {
    if (this.#panel) {
      await this.#panel.linkFolder();
      return;
    }
    const picked = await openDialog({ directory: true, title: 'Link folder' });
    const folder = Array.isArray(picked) ? picked[0] : picked;
    if (!folder) return;
    await this.#attempt(async () => {
      this.workbench = await api.relinkWorkbench(this.id, folder);
      this.selectedChatId = null;
      this.messages = [];
      this.changes = null;
      await this.loadChats();
    });
  }

  async loadChats(): Promise<void> {
    await this.#attempt(async () => {
      this.chats = await api.getWorkbenchChats(this.id);
      const keep = this.chats.find((c) => c.id === this.selectedChatId) ?? this.chats[0];
      if (keep) await this.selectChat(keep.id);
    });
  }

  async selectChat(chatId: string): Promise<void> {
    this.selectedChatId = chatId;
    await this.#attempt(async () => {
      const messages = await api.getWorkbenchMessages(chatId);
      if (this.selectedChatId !== chatId) return;
      this.messages = messages;
      const views: Record<string, AssistantView> = {};
      for (const message of messages) if (message.role === 'assistant') views[message.id] = assistantFromMessage(message);
      this.assistants = views;
      await this.refreshChanges();
    });
  }

  async newChat(): Promise<void> {
    await this.#attempt(async () => {
      const chat = await api.createWorkbenchChat(this.id);
      if (!this.chats.some((c) => c.id === chat.id)) this.chats = [chat, ...this.chats];
      await this.selectChat(chat.id);
    });
  }

  #onChat(event: { workbenchId: string; kind: string; chatId: string; chat: WorkbenchChat }): void {
    if (event.workbenchId !== this.id) return;
    const rest = this.chats.filter((c) => c.id !== event.chatId);
    if (event.kind === 'deleted' || event.chat?.archived) {
      this.chats = rest;
      if (this.selectedChatId === event.chatId) {
        this.selectedChatId = null;
        this.messages = [];
      }
      return;
    }
    const known = this.chats.find((c) => c.id === event.chatId);
    this.chats = known ? this.chats.map((c) => (c.id === event.chatId ? event.chat : c)) : [event.chat, ...rest];
  }

  #onMessage(workbenchId: string, chatId: string, message: ChatMessage): void {
    if (workbenchId !== this.id || chatId !== this.selectedChatId) return;
    const at = this.messages.findIndex((m) => m.id === message.id);
    if (at >= 0) this.messages[at] = message;
    else this.messages = [...this.messages, message];
    if (message.role !== 'assistant') return;
    const stored = assistantFromMessage(message);
    const shown = this.assistants[message.id];
    // A stored write that is behind what the stream showed is not taken over it.
    if (!shown || stored.storedSeq >= shown.lastSeq || isFinalStatus(stored.status)) this.assistants[message.id] = stored;
  }

  async submit(): Promise<void> {
    const action = composerAction(this.draft, this.latest?.status ?? null, this.account);
    if (action.kind === 'nothing') return;
    if (action.kind === 'refuse') {
      this.error = action.reason;
      return;
    }
    const chatId = this.selectedChatId;
    await this.#attempt(async () => {
      if (action.kind === 'steer' && chatId) {
        const steered = await api.steerWorkbenchRun(this.id, chatId, action.text);
        this.draft = '';
        this.#onMessage(this.id, chatId, steered.userMessage);
        return;
      }
      const sent = await api.sendWorkbenchMessage({
        workbenchId: this.id,
        chatId,
        content: action.text,
        model: this.model,
        reasoningEffort: this.effort,
        accessMode: this.accessMode,
      });
      this.draft = '';
      if (!this.chats.some((c) => c.id === sent.chat.id)) this.chats = [sent.chat, ...this.chats];
      if (this.selectedChatId !== sent.chat.id) {
        this.selectedChatId = sent.chat.id;
        this.messages = [];
        this.assistants = {};
      }
      this.changes = null;
      this.#onMessage(this.id, sent.chat.id, sent.userMessage);
      this.#onMessage(this.id, sent.chat.id, sent.assistantMessage);
    });
  }

  async stop(): Promise<void> {
    const runId = this.latest?.runId;
    if (runId) await this.#attempt(() => api.interruptWorkbenchRun(runId));
  }

  async answer(decision: 'approve' | 'deny'): Promise<void> {
    const runId = this.latest?.runId;
    if (runId) await this.#attempt(() => api.approveWorkbenchRun(runId, decision));
  }

  async pressAccount(action: 'cancel' | 'signOut' | 'signIn' | 'none'): Promise<void> {
    const run = { cancel: api.cancelCodexLogin, signOut: api.logoutCodexAccount, signIn: api.startCodexLogin }[
      action as 'cancel'
    ];
    if (!run) return;
    this.accountBusy = true;
    try {
      await this.#attempt(async () => (this.account = await run()));
    } finally {
      this.accountBusy = false;
    }
  }

  /** The changes of the finished run of the chat's latest assistant message. */
  async refreshChanges(): Promise<void> {
    const latest = this.latest;
    if (!latest || !isFinalStatus(latest.status)) {
      this.changes = null;
      return;
    }
    const runs: WorkbenchRun[] = await api.getWorkbenchRuns(this.id);
    const run = runs.find((r) => r.assistant_message_id === latest.messageId);
    if (!run) {
      this.changes = null;
      return;
    }
    const files = await api.getRunReviewChanges(run.id);
    this.changes = { runId: run.id, files, state: null, fileStates: {} };
    await this.refreshChangeStates();
  }

  async refreshChangeStates(): Promise<void> {
    const changes = this.changes;
    if (!changes) return;
    const state = await api.getRunChangeState(changes.runId, null);
    const fileStates: Record<string, RunChangeState> = {};
    for (const file of changes.files) fileStates[file.path] = await api.getRunChangeState(changes.runId, file.path);
    if (this.changes?.runId === changes.runId) this.changes = { ...changes, state, fileStates };
  }

  async undo(relativePath: string | null): Promise<void> {
    const runId = this.changes?.runId;
    if (runId && (await this.#attempt(() => api.undoRunChanges(runId, relativePath)))) await this.refreshChangeStates();
  }

  async redo(relativePath: string | null): Promise<void> {
    const runId = this.changes?.runId;
    if (runId && (await this.#attempt(() => api.redoRunChanges(runId, relativePath)))) await this.refreshChangeStates();
  }
}
