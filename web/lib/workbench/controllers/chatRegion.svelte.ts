// The chat side of a Workbench panel: the chat list, the selected chat's conversation, the composer and the
// account, wired to each other, to the panel's run options and selected chat, and to the native events.
import type { MessageStreamEvent } from './recordTypes';
import { AccountController, type AccountApi } from './account.svelte';
import { ChatPaneController, type ChatPaneApi, type MessageEvent } from './chatPane.svelte';
import { ChatsController, type ChatEvent, type ChatsApi } from './chats.svelte';
import { ComposerController, type SendAnswer, type SendArgs, type SteerAnswer } from './composerController.svelte';
import type { CodexAccountStatus } from './recordTypes';
import { serviceTierFor } from './runOptions';

export interface ChatRegionApi extends ChatsApi, ChatPaneApi, AccountApi {
  sendWorkbenchMessage(args: SendArgs): Promise<SendAnswer>;
  steerWorkbenchRun(workbenchId: string, chatId: string, content: string): Promise<SteerAnswer>;
}

/** What the region reads from and writes to the panel's state. */
export interface ChatRegionHost {
  model(): string | null;
  effort(): string | null;
  accessMode(): string | null;
  selectedChatId(): string | null;
  setSelectedChatId(chatId: string | null): void;
  /** The front-end setting that asks for fast answers ("fast") or not. */
  responseMode(): string;
}

export class ChatRegion {
  readonly chats: ChatsController;
  readonly pane: ChatPaneController;
  readonly composer: ComposerController;
  readonly account: AccountController;
  readonly #host: ChatRegionHost;
  #folderLinked = false;

  constructor(workbenchId: string, api: ChatRegionApi, host: ChatRegionHost) {
    this.#host = host;
    this.account = new AccountController(api);
    this.pane = new ChatPaneController(workbenchId, api);
    this.chats = new ChatsController(workbenchId, api, (chatId) => {
      host.setSelectedChatId(chatId);
      void this.pane.load(chatId);
    });
    this.composer = new ComposerController({
      workbenchId,
      chatId: () => this.chats.selectedId,
      latestStatus: () => this.pane.latestStatus,
      account: () => this.account.status,
      accountKnown: () => this.account.known,
      options: () => ({ model: host.model(), reasoningEffort: host.effort(), accessMode: host.accessMode() }),
      serviceTier: () => serviceTierFor(host.responseMode()),
      send: (args) => api.sendWorkbenchMessage(args),
      steer: (w, c, content) => api.steerWorkbenchRun(w, c, content),
      steering: () => this.pane.noteSteer(),
      sent: (answer) => {
        this.chats.put(answer.chat);
        this.chats.selectedId = answer.chat.id;
        host.setSelectedChatId(answer.chat.id);
        this.pane.sent(answer);
      },
      steered: (answer) => {
        this.chats.put(answer.chat);
        this.pane.steered(answer);
      },
    });
  }

  /**
   * Reads the account and preferences and, at the same time, the folder's chats with the stored selection:
   * the chat does not wait for the account's server.
   */
  async mount(folderLinked: boolean): Promise<void> {
    this.#folderLinked = folderLinked;
    const account = this.account.load();
    if (folderLinked) await this.chats.load(this.#host.selectedChatId());
    await account;
    if (folderLinked) await this.#firstChat();
  }

  /** After a folder is linked or relinked: the chats of the new folder. */
  async folderChanged(folderLinked: boolean): Promise<void> {
    this.#folderLinked = folderLinked;
    this.chats.error = null;
    if (!folderLinked) {
      this.chats.open = [];
      this.chats.archived = [];
      this.chats.select(null);
      return;
    }
    await this.loadChats();
  }

  async loadChats(): Promise<void> {
    await this.chats.load(this.#host.selectedChatId());
    await this.#firstChat();
  }

  // A folder without chats gets one once the account can use it.
  async #firstChat(): Promise<void> {
    if (this.chats.open.length === 0 && this.account.status?.signedIn) await this.chats.create();
  }

  onAccount(status: CodexAccountStatus): void {
    const wasSignedIn = this.account.status?.signedIn === true;
    this.account.onAccountUpdated(status);
    if (!wasSignedIn && status.signedIn && this.#folderLinked && this.chats.open.length === 0) void this.chats.create();
  }

  onChat(event: ChatEvent): void {
    this.chats.onEvent(event);
  }

  onMessage(event: MessageEvent): void {
    this.pane.onMessage(event);
  }

  onStream(event: MessageStreamEvent): void {
    this.pane.onStream(event);
  }

  onRunEvent(event: { workbenchId: string; runId: string }): void {
    this.pane.onRunEvent(event);
  }
}

/** Why no chat can start in the panel's folder: none linked, or the linked one is gone; null when it can. */
export function folderRefusal(folderReady: boolean, folder: string | null): string | null {
  if (folderReady) return null;
  return folder ? 'The linked folder is missing.' : 'Link a folder to chat with Codex.';
}

const paths = (picked: string | string[] | null): string[] => (picked === null ? [] : Array.isArray(picked) ? picked : [picked]);

/** The system's file dialogs the chat side opens. */
export function chatDialogs(open: (options: { title: string; multiple?: boolean; filters?: { name: string; extensions: string[] }[] }) => Promise<string | string[] | null>) {
  return {
    choosePicture: async (title: string, extensions: string[]) =>
      paths(await open({ title, multiple: false, filters: [{ name: 'Images', extensions }] }))[0] ?? null,
    pickAttachments: async () => paths(await open({ title: 'Attach files', multiple: true })),
  };
}
