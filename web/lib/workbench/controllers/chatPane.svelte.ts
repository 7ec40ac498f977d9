// The selected chat's conversation: its messages with the live assistant messages, where each steer was
// sent, the runs its answers came from with their events, approvals, stopping, and cutting the chat back to
// edit or resend a user message.
import { applyStreamEvent, assistantFromMessage, isFinalStatus, type AssistantView } from './messageStream';
import type { MessageStreamEvent } from './recordTypes';
import { attempt } from './failure';
import type { SendAnswer, SteerAnswer } from './composerController.svelte';
import {
  conversationRows,
  isSteerable,
  latestAssistant,
  markOf,
  runOfMessage,
  shownRunEvents,
  storedSteerMarks,
  type ShownRunEvent,
  type SteerMark,
} from './conversation';
import type { ChatMessage, WorkbenchRun, WorkbenchRunEvent } from './recordTypes';

export interface ChatPaneApi {
  getWorkbenchMessages(chatId: string): Promise<ChatMessage[]>;
  deleteWorkbenchMessagesFrom(chatId: string, messageId: string): Promise<unknown>;
  getWorkbenchRuns(workbenchId: string): Promise<WorkbenchRun[]>;
  getWorkbenchRunEvents(runId: string): Promise<WorkbenchRunEvent[]>;
  approveWorkbenchRun(runId: string, decision: 'approve' | 'deny'): Promise<unknown>;
  interruptWorkbenchRun(runId: string): Promise<unknown>;
}

export interface MessageEvent {
  workbenchId: string;
  chatId: string;
  kind: string;
  message: ChatMessage;
}

export class ChatPaneController {
  chatId = $state<string | null>(null);
  messages = $state<ChatMessage[]>([]);
  assistants = $state<Record<string, AssistantView>>({});
  /**
   * Where each steer was sent: as the answers' stored metadata keeps it, and for a steer just sent, as the
   * page saw the answer until the stored mark comes in.
   */
  marks = $state<Record<string, SteerMark>>({});
  runs = $state<WorkbenchRun[]>([]);
  events = $state<Record<string, ShownRunEvent[]>>({});
  shownEvents = $state<string[]>([]);
  answering = $state(false);
  cutting = $state(false);
  error = $state<string | null>(null);

  readonly #workbenchId: string;
  readonly #api: ChatPaneApi;
  #pendingMark: SteerMark | null = null;

  constructor(workbenchId: string, api: ChatPaneApi) {
    this.#workbenchId = workbenchId;
    this.#api = api;
  }

  get rows() {
    return conversationRows(this.messages, this.assistants, this.marks);
  }

  get latest(): AssistantView | null {
    const message = latestAssistant(this.messages);
    return message ? (this.assistants[message.id] ?? null) : null;
  }

  get latestStatus(): string | null {
    return this.latest?.status ?? null;
  }

  get running(): boolean {
    return isSteerable(this.latestStatus);
  }

  #attempt<T>(work: () => Promise<T>): Promise<T | undefined> {
    return attempt(work, (text) => (this.error = text));
  }

  async load(chatId: string | null): Promise<void> {
    if (chatId !== this.chatId) {
      this.marks = {};
      this.events = {};
      this.shownEvents = [];
    }
    this.chatId = chatId;
    if (chatId === null) {
      this.messages = [];
      this.assistants = {};
      return;
    }
    const messages = await this.#attempt(() => this.#api.getWorkbenchMessages(chatId));
    if (!messages || this.chatId !== chatId) return;
    this.#setMessages(messages);
    await this.refreshRuns();
  }

  #setMessages(messages: ChatMessage[]): void {
    const views: Record<string, AssistantView> = {};
    for (const message of messages) {
      if (message.role !== 'assistant') continue;
      const shown = this.assistants[message.id];
      const stored = assistantFromMessage(message);
      views[message.id] = shown && !this.#takesOver(stored, shown) ? shown : stored;
    }
    this.messages = messages;
    this.assistants = views;
    const known = new Set(messages.map((m) => m.id));
    const marks = Object.fromEntries(Object.entries(this.marks).filter(([id]) => known.has(id)));
    for (const message of messages) Object.assign(marks, storedSteerMarks(message));
    this.marks = marks;
  }

  // A stored write that is behind what the stream showed is not taken over it.
  #takesOver(stored: AssistantView, shown: AssistantView): boolean {
    return stored.storedSeq >= shown.lastSeq || isFinalStatus(stored.status);
  }

  async refreshRuns(): Promise<void> {
    const runs = await this.#attempt(() => this.#api.getWorkbenchRuns(this.#workbenchId));
    if (runs) this.runs = runs;
  }

  runOf(messageId: string): WorkbenchRun | null {
    return runOfMessage(this.runs, messageId);
  }

  /** The run id an assistant message names: its metadata, else the run list. */
  runIdOf(view: AssistantView): string | null {
    return view.runId ?? this.runOf(view.messageId)?.id ?? null;
  }

  async toggleEvents(runId: string): Promise<void> {
    if (this.shownEvents.includes(runId)) {
      this.shownEvents = this.shownEvents.filter((id) => id !== runId);
      return;
    }
    this.shownEvents = [...this.shownEvents, runId];
    await this.loadEvents(runId);
  }

  async loadEvents(runId: string): Promise<void> {
    const events = await this.#attempt(() => this.#api.getWorkbenchRunEvents(runId));
    if (events) this.events = { ...this.events, [runId]: shownRunEvents(events) };
  }

  onRunEvent(event: { workbenchId: string; runId: string }): void {
    if (event.workbenchId !== this.#workbenchId) return;
    if (this.shownEvents.includes(event.runId)) void this.loadEvents(event.runId);
    if (!this.runs.some((r) => r.id === event.runId)) void this.refreshRuns();
  }

  onMessage(event: MessageEvent): void {
    if (event.workbenchId !== this.#workbenchId || event.chatId !== this.chatId) return;
    this.#put(event.message);
  }

  #put(message: ChatMessage): void {
    const at = this.messages.findIndex((m) => m.id === message.id);
    if (at >= 0) this.messages[at] = message;
    else this.messages = [...this.messages, message];
    if (message.role !== 'assistant') return;
    const kept = storedSteerMarks(message);
    if (Object.keys(kept).length > 0) this.marks = { ...this.marks, ...kept };
    const stored = assistantFromMessage(message);
    const shown = this.assistants[message.id];
    if (!shown || this.#takesOver(stored, shown)) this.assistants[message.id] = stored;
  }

  onStream(event: MessageStreamEvent): void {
    if (event.workbenchId !== this.#workbenchId) return;
    const view = this.assistants[event.messageId];
    if (view && applyStreamEvent(view, event) && event.eventType === 'run_finished') void this.refreshRuns();
  }

  /** Notes how far the latest answer had grown as a steer goes out. */
  noteSteer(): void {
    const latest = this.latest;
    this.#pendingMark = latest ? markOf(latest) : null;
  }

  steered(answer: SteerAnswer): void {
    const mark = this.#pendingMark;
    this.#pendingMark = null;
    if (answer.chat.id !== this.chatId) return;
    // The stored mark, when it came in first, stands.
    if (mark && !this.marks[answer.userMessage.id]) this.marks = { ...this.marks, [answer.userMessage.id]: mark };
    this.#put(answer.userMessage);
  }

  sent(answer: SendAnswer): void {
    if (answer.chat.id !== this.chatId) {
      this.chatId = answer.chat.id;
      this.messages = [];
      this.assistants = {};
      this.marks = {};
    }
    this.#put(answer.userMessage);
    this.#put(answer.assistantMessage);
  }

  /**
   * Cuts the chat back to a user message (it and everything after it go) and reads the messages again; the
   * caller then sends the edited or the same text. Refused while the chat's run is still working.
   */
  async cutBackTo(message: ChatMessage): Promise<boolean> {
    const chatId = this.chatId;
    if (!chatId || this.cutting || this.running || message.role !== 'user') return false;
    this.cutting = true;
    try {
      const done = await this.#attempt(async () => {
        await this.#api.deleteWorkbenchMessagesFrom(chatId, message.id);
        const messages = await this.#api.getWorkbenchMessages(chatId);
        if (this.chatId === chatId) this.#setMessages(messages);
        return true;
      });
      return done === true;
    } finally {
      this.cutting = false;
    }
  }

  /** Answers the oldest pending approval of a run; one answer at a time. */
  async answer(runId: string, decision: 'approve' | 'deny'): Promise<void> {
    if (this.answering) return;
    this.answering = true;
    try {
      await this.#attempt(() => this.#api.approveWorkbenchRun(runId, decision));
    } finally {
      this.answering = false;
    }
  }

  async stop(): Promise<void> {
    const latest = this.latest;
    const runId = latest ? this.runIdOf(latest) : null;
    if (runId) await this.#attempt(() => this.#api.interruptWorkbenchRun(runId));
  }
}
