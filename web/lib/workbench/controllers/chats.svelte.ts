// The chat list of a Workbench's folder: the open chats, the archived ones, the selected chat, renaming and
// the chat events of the native side.
import { attempt } from './failure';
import type { WorkbenchChat } from './recordTypes';

export const NEW_CHAT_TITLE = 'New Chat';

export interface ChatsApi {
  getWorkbenchChats(workbenchId: string, archived: boolean): Promise<WorkbenchChat[]>;
  createWorkbenchChat(workbenchId: string, title: string): Promise<WorkbenchChat>;
  renameWorkbenchChat(id: string, title: string): Promise<unknown>;
  archiveWorkbenchChat(id: string): Promise<unknown>;
  unarchiveWorkbenchChat(id: string): Promise<unknown>;
  deleteWorkbenchChat(id: string): Promise<unknown>;
}

export interface ChatEvent {
  workbenchId: string;
  kind: string;
  chatId: string;
  chat?: WorkbenchChat | null;
}

const newestFirst = (a: WorkbenchChat, b: WorkbenchChat) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0);

export class ChatsController {
  open = $state<WorkbenchChat[]>([]);
  archived = $state<WorkbenchChat[]>([]);
  showArchived = $state(false);
  selectedId = $state<string | null>(null);
  renamingId = $state<string | null>(null);
  renameText = $state('');
  /** The chat waiting for the user to confirm its deletion. */
  pendingDelete = $state<WorkbenchChat | null>(null);
  error = $state<string | null>(null);

  readonly #api: ChatsApi;
  readonly #workbenchId: string;
  readonly #onSelect: (chatId: string | null) => void;

  constructor(workbenchId: string, api: ChatsApi, onSelect: (chatId: string | null) => void = () => {}) {
    this.#workbenchId = workbenchId;
    this.#api = api;
    this.#onSelect = onSelect;
  }

  get selected(): WorkbenchChat | null {
    return [...this.open, ...this.archived].find((c) => c.id === this.selectedId) ?? null;
  }

  #attempt<T>(work: () => Promise<T>): Promise<T | undefined> {
    return attempt(work, (text) => (this.error = text));
  }

  select(chatId: string | null): void {
    if (this.selectedId === chatId) return;
    this.selectedId = chatId;
    this.#onSelect(chatId);
  }

  /** Loads the open chats (and the archived ones when shown); keeps `preferred` selected when it is listed. */
  async load(preferred: string | null = this.selectedId): Promise<void> {
    await this.#attempt(async () => {
      const open = await this.#api.getWorkbenchChats(this.#workbenchId, false);
      this.open = open;
      if (this.showArchived) this.archived = await this.#api.getWorkbenchChats(this.#workbenchId, true);
      const all = [...this.open, ...this.archived];
      const keep = all.find((c) => c.id === preferred) ?? this.open[0] ?? null;
      this.selectedId = null;
      this.select(keep?.id ?? null);
    });
  }

  async toggleArchived(): Promise<void> {
    this.showArchived = !this.showArchived;
    if (!this.showArchived) {
      this.archived = [];
      return;
    }
    const list = await this.#attempt(() => this.#api.getWorkbenchChats(this.#workbenchId, true));
    if (list && this.showArchived) this.archived = list;
  }

  async create(): Promise<WorkbenchChat | undefined> {
    const chat = await this.#attempt(() => this.#api.createWorkbenchChat(this.#workbenchId, NEW_CHAT_TITLE));
    if (!chat) return undefined;
    this.put(chat);
    this.select(chat.id);
    return chat;
  }

  /** Puts a chat the native side answered into its list, in place or at the top. */
  put(chat: WorkbenchChat): void {
    const without = (list: WorkbenchChat[]) => list.filter((c) => c.id !== chat.id);
    const place = (list: WorkbenchChat[]) => {
      const at = list.findIndex((c) => c.id === chat.id);
      return at >= 0 ? list.map((c) => (c.id === chat.id ? chat : c)) : [chat, ...list];
    };
    if (chat.archived) {
      this.open = without(this.open);
      if (this.showArchived) this.archived = place(this.archived).sort(newestFirst);
    } else {
      this.archived = without(this.archived);
      this.open = place(this.open).sort(newestFirst);
    }
  }

  #remove(chatId: string): void {
    this.open = this.open.filter((c) => c.id !== chatId);
    this.archived = this.archived.filter((c) => c.id !== chatId);
    if (this.selectedId === chatId) {
      this.selectedId = null;
      this.select(this.open[0]?.id ?? null);
    }
    if (this.renamingId === chatId) this.renamingId = null;
  }

  onEvent(event: ChatEvent): void {
    if (event.workbenchId !== this.#workbenchId) return;
    if (event.kind === 'deleted' || !event.chat) {
      this.#remove(event.chatId);
      return;
    }
    const wasSelected = this.selectedId === event.chatId;
    this.put(event.chat);
    // An archived chat leaves the open list; the selection moves on unless the archived list shows it.
    if (wasSelected && event.chat.archived && !this.showArchived) this.#moveSelectionOff(event.chatId);
  }

  #moveSelectionOff(chatId: string): void {
    if (this.selectedId !== chatId) return;
    this.selectedId = null;
    this.select(this.open.find((c) => c.id !== chatId)?.id ?? null);
  }

  beginRename(chat: WorkbenchChat): void {
    this.renamingId = chat.id;
    this.renameText = chat.title;
  }

  cancelRename(): void {
    this.renamingId = null;
  }

  async commitRename(): Promise<void> {
    const id = this.renamingId;
    if (id === null) return;
    this.renamingId = null;
    const title = this.renameText.trim();
    const chat = [...this.open, ...this.archived].find((c) => c.id === id);
    if (!chat || title === '' || title === chat.title) return;
    if ((await this.#attempt(() => this.#api.renameWorkbenchChat(id, title))) === undefined) return;
    this.put({ ...chat, title });
  }

  async archive(chat: WorkbenchChat): Promise<void> {
    if ((await this.#attempt(() => this.#api.archiveWorkbenchChat(chat.id))) === undefined) return;
    this.put({ ...chat, archived: true });
    if (!this.showArchived) this.#moveSelectionOff(chat.id);
  }

  async unarchive(chat: WorkbenchChat): Promise<void> {
    if ((await this.#attempt(() => this.#api.unarchiveWorkbenchChat(chat.id))) === undefined) return;
    this.put({ ...chat, archived: false });
  }

  askDelete(chat: WorkbenchChat): void {
    this.pendingDelete = chat;
  }

  cancelDelete(): void {
    this.pendingDelete = null;
  }

  async confirmDelete(): Promise<void> {
    const chat = this.pendingDelete;
    this.pendingDelete = null;
    if (!chat) return;
    if ((await this.#attempt(() => this.#api.deleteWorkbenchChat(chat.id))) === undefined) return;
    this.#remove(chat.id);
  }
}
