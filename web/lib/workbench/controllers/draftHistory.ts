// The draft's own undo history: Ctrl+Z and Ctrl+Shift+Z in the composer walk it, never the canvas's.

export interface DraftSnapshot {
  text: string;
  caret: number;
}

const LIMIT = 200;

export class DraftHistory {
  #past: DraftSnapshot[] = [];
  #future: DraftSnapshot[] = [];
  #current: DraftSnapshot;
  #lastKind: 'insert' | 'delete' | null = null;

  constructor(text = '') {
    this.#current = { text, caret: text.length };
  }

  get current(): DraftSnapshot {
    return this.#current;
  }

  /** Records the draft after an edit. A run of typing (or of deleting) is one step. */
  record(text: string, caret: number): void {
    if (text === this.#current.text) {
      this.#current = { text, caret };
      return;
    }
    const kind = text.length > this.#current.text.length ? 'insert' : 'delete';
    const grew = text.length - this.#current.text.length;
    // A new word starts a new step: a letter typed right after white space.
    const newWord = kind === 'insert' && /\S/.test(text[caret - 1] ?? '') && /\s/.test(text[caret - 2] ?? '');
    const joined = kind === this.#lastKind && Math.abs(grew) === 1 && !newWord;
    if (!joined) {
      this.#past.push(this.#current);
      if (this.#past.length > LIMIT) this.#past.shift();
    }
    this.#lastKind = Math.abs(grew) === 1 ? kind : null;
    this.#current = { text, caret };
    this.#future = [];
  }

  /** Starts over from `text` (after a send, or a draft set from outside). */
  reset(text = ''): void {
    this.#past = [];
    this.#future = [];
    this.#lastKind = null;
    this.#current = { text, caret: text.length };
  }

  undo(): DraftSnapshot | null {
    const previous = this.#past.pop();
    if (!previous) return null;
    this.#future.push(this.#current);
    this.#current = previous;
    this.#lastKind = null;
    return previous;
  }

  redo(): DraftSnapshot | null {
    const next = this.#future.pop();
    if (!next) return null;
    this.#past.push(this.#current);
    this.#current = next;
    this.#lastKind = null;
    return next;
  }
}

/** The history step a key press asks for, or null. */
export function historyKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>): 'undo' | 'redo' | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  const key = event.key.toLowerCase();
  if (key === 'z') return event.shiftKey ? 'redo' : 'undo';
  if (key === 'y' && !event.shiftKey) return 'redo';
  return null;
}
