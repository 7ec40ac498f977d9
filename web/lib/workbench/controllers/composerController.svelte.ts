// The composer: its draft with its own undo, the picked attachment paths, and one send (or steer) at a time.
import type { ChatMessage, CodexAccountStatus, WorkbenchChat } from './recordTypes';
import { failureText } from './failure';
import { composeMessage, isSteerable } from './conversation';
import { DraftHistory } from './draftHistory';
import { keepDraft, keptDraft } from './composerDrafts';

export const SIGN_IN_FIRST = 'Sign in with ChatGPT to use Codex in Workbench.';
export const SIGNING_IN = 'Finish signing in with ChatGPT first.';
const ACCOUNT_WAIT_MS = 10000;

export interface SendArgs {
  workbenchId: string;
  chatId: string | null;
  content: string;
  model: string | null;
  reasoningEffort: string | null;
  accessMode: string | null;
  serviceTier: 'fast' | null;
}

export interface SendAnswer {
  chat: WorkbenchChat;
  userMessage: ChatMessage;
  assistantMessage: ChatMessage;
}

export interface SteerAnswer {
  chat: WorkbenchChat;
  userMessage: ChatMessage;
}

export interface ComposerHost {
  workbenchId: string;
  chatId(): string | null;
  /** The run status of the chat's latest assistant message. */
  latestStatus(): string | null;
  /** The account status; null while it has not been read yet. */
  account(): CodexAccountStatus | null;
  /** Settles once the account status is known (read, failed to read, or updated). */
  accountKnown?(): Promise<void>;
  options(): { model: string | null; reasoningEffort: string | null; accessMode: string | null };
  serviceTier(): 'fast' | null;
  send(args: SendArgs): Promise<SendAnswer>;
  steer(workbenchId: string, chatId: string, content: string): Promise<SteerAnswer>;
  /** Called just before a steer goes out, so the conversation can note where it was sent. */
  steering?(): void;
  sent(answer: SendAnswer): void;
  steered(answer: SteerAnswer): void;
}

export class ComposerController {
  draft = $state('');
  attachments = $state<string[]>([]);
  pending = $state(false);
  error = $state<string | null>(null);

  readonly history = new DraftHistory();
  readonly #host: ComposerHost;
  readonly #accountWaitMs: number;

  /** `accountWaitMs`: how long a send waits for an account status that has not been read yet. */
  constructor(host: ComposerHost, { accountWaitMs = ACCOUNT_WAIT_MS }: { accountWaitMs?: number } = {}) {
    this.#host = host;
    this.#accountWaitMs = accountWaitMs;
    const kept = keptDraft(host.workbenchId);
    if (kept) {
      this.draft = kept.draft;
      this.history.reset(kept.draft);
      this.attachments = [...kept.attachments];
    }
  }

  // What the user has composed outlives the panel (its canvas closed and opened again).
  #keep(): void {
    keepDraft(this.#host.workbenchId, { draft: this.draft, attachments: this.attachments });
  }

  get steering(): boolean {
    return isSteerable(this.#host.latestStatus());
  }

  /** The draft after an edit in the field. */
  input(text: string, caret: number = text.length): void {
    this.draft = text;
    this.history.record(text, caret);
    this.#keep();
  }

  undo(): { text: string; caret: number } | null {
    const step = this.history.undo();
    if (step) this.draft = step.text;
    this.#keep();
    return step;
  }

  redo(): { text: string; caret: number } | null {
    const step = this.history.redo();
    if (step) this.draft = step.text;
    this.#keep();
    return step;
  }

  /** Replaces the draft as a whole (an edited message put back into the composer). */
  setDraft(text: string): void {
    this.draft = text;
    this.history.reset(text);
    this.#keep();
  }

  addAttachments(paths: string[]): void {
    this.attachments = [...this.attachments, ...paths.filter((p) => !this.attachments.includes(p))];
    this.#keep();
  }

  removeAttachment(path: string): void {
    this.attachments = this.attachments.filter((p) => p !== path);
    this.#keep();
  }

  /**
   * Sends the draft as it stands once `settle` has let pending keys in; `read` gives the field's text then.
   * While a send is pending another press does nothing.
   */
  async submit(settle: () => Promise<void> = async () => {}, read?: () => string): Promise<boolean> {
    if (this.pending) return false;
    this.pending = true;
    try {
      await settle();
      if (read) {
        const text = read();
        if (text !== this.draft) this.input(text);
      }
      return await this.#deliver(composeMessage(this.draft, this.attachments), true);
    } finally {
      this.pending = false;
    }
  }

  /** Sends a text as a new message, leaving the draft alone (an edited or resent message). */
  async submitText(text: string): Promise<boolean> {
    if (this.pending) return false;
    this.pending = true;
    try {
      return await this.#deliver(text.trim(), false);
    } finally {
      this.pending = false;
    }
  }

  async #deliver(content: string, fromDraft: boolean): Promise<boolean> {
    if (content === '') return false;
    // A send pressed before the panel has read the account waits for it rather than being refused.
    const account = this.#host.account() ?? (await this.#accountRead());
    if (account?.loginInProgress) return this.#fail(SIGNING_IN);
    if (!account?.signedIn) return this.#fail(SIGN_IN_FIRST);
    try {
      const chatId = this.#host.chatId();
      if (this.steering && chatId) {
        this.#host.steering?.();
        const answer = await this.#host.steer(this.#host.workbenchId, chatId, content);
        this.#done(fromDraft);
        this.#host.steered(answer);
        return true;
      }
      const answer = await this.#host.send({
        workbenchId: this.#host.workbenchId,
        chatId,
        content,
        ...this.#host.options(),
        serviceTier: this.#host.serviceTier(),
      });
      this.#done(fromDraft);
      this.#host.sent(answer);
      return true;
    } catch (error) {
      return this.#fail(failureText(error));
    }
  }

  async #accountRead(): Promise<CodexAccountStatus | null> {
    const known = this.#host.accountKnown?.();
    if (!known) return null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([known, new Promise<void>((done) => (timer = setTimeout(done, this.#accountWaitMs)))]);
    clearTimeout(timer);
    return this.#host.account();
  }

  #fail(text: string): false {
    this.error = text;
    return false;
  }

  #done(fromDraft: boolean): void {
    this.error = null;
    if (!fromDraft) return;
    this.attachments = [];
    this.setDraft('');
  }
}
