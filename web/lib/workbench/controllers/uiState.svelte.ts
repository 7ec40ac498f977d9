// The panel's remembered state of one Workbench. Restored from the record when the panel mounts; every
// change is written whole, coalesced over a short delay, one write at a time, and the last change is
// always written (a change made while a write is under way is written after it; dispose flushes).
import { defaultUiState, readUiState } from '../records';
import type { WorkbenchUiState } from '../types';

export type UiStateWrite = (state: WorkbenchUiState) => Promise<unknown>;

export class WorkbenchUiStateStore {
  state = $state<WorkbenchUiState>(defaultUiState());
  /** The text of the last failed write, cleared by the next one that succeeds. */
  writeError = $state<string | null>(null);

  readonly #write: UiStateWrite;
  readonly #delayMs: number;
  #dirty = false;
  #timer: ReturnType<typeof setTimeout> | null = null;
  #writing: Promise<void> | null = null;

  constructor(write: UiStateWrite, delayMs = 300) {
    this.#write = write;
    this.#delayMs = delayMs;
  }

  /** Takes the stored state without writing it back. */
  restore(stored: unknown): void {
    this.state = readUiState(stored) ?? defaultUiState();
  }

  /** Changes some fields; the whole state is written soon after. */
  update(patch: Partial<WorkbenchUiState>): void {
    const next = { ...this.state, ...patch };
    if (sameState(next, this.state)) return;
    this.state = next;
    this.#dirty = true;
    if (this.#timer === null) this.#timer = setTimeout(() => void this.flush(), this.#delayMs);
  }

  /** Writes a pending change now; resolves once everything changed so far is written (or failed). */
  async flush(): Promise<void> {
    if (this.#timer !== null) {
      clearTimeout(this.#timer);
      this.#timer = null;
    }
    while (this.#writing || this.#dirty) {
      if (this.#writing) {
        await this.#writing;
        continue;
      }
      this.#dirty = false;
      let failed = false;
      const snapshot = $state.snapshot(this.state) as WorkbenchUiState;
      this.#writing = this.#write(snapshot).then(
        () => {
          this.writeError = null;
        },
        (error) => {
          failed = true;
          this.writeError = typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
          console.error('Failed to store the Workbench panel state:', error);
        },
      );
      await this.#writing;
      this.#writing = null;
      if (failed) {
        // Kept for the next change or flush; not retried in a loop.
        this.#dirty = true;
        return;
      }
    }
  }

  /** Ends the store: whatever is pending is written at once. */
  dispose(): Promise<void> {
    return this.flush();
  }
}

function sameState(a: WorkbenchUiState, b: WorkbenchUiState): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}
