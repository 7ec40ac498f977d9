// Change tracking, the three autosave modes and the full save of an open canvas. A change counter tells
// changes made while a save ran from the ones that save wrote, so those stay unsaved.
import type { Idea } from '$lib/api/types';
import type { AutoSaveMode } from '$lib/ideas/content';

export const AUTOSAVE_DELAY_MS = 2500;
/** An autosave that fell due during a press runs this long after the release, unless another press comes. */
export const AFTER_RELEASE_DELAY_MS = 1000;

export interface SaveHooks {
  /** The content text to store, or null when the canvas cannot be serialised (nothing is written). */
  serialize: () => string | null;
  /** The settings-only content text. */
  settingsContent: () => string;
  write: (content: string) => Promise<Idea>;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
}

export class CanvasSaving {
  hasUnsavedChanges = $state(false);
  isSaving = $state(false);
  lastSavedAt = $state<string | null>(null);
  autoSaveMode = $state<AutoSaveMode>('all-edits');

  private saveRequested = false;
  private assistantEditPending = false;
  private assistantCommandRunning = false;
  private changeCount = 0;
  private timer: unknown = null;
  /** The gestures going on (a pointer press, a zoom gesture): an autosave that falls due waits for them. */
  private readonly gestures = new Set<'press' | 'zoom'>();
  private postponed = false;
  private running: Promise<boolean> | null = null;
  private disposed = false;
  private readonly hooks: Required<SaveHooks>;

  constructor(hooks: SaveHooks, initial: { autoSaveMode: AutoSaveMode; lastSavedAt: string | null }) {
    this.hooks = {
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      ...hooks,
    };
    this.autoSaveMode = initial.autoSaveMode;
    this.lastSavedAt = initial.lastSavedAt;
  }

  /** Every editing operation calls this after (or as) it changes the canvas. */
  markChanged(): void {
    const before = this.watched();
    this.changeCount += 1;
    this.hasUnsavedChanges = true;
    if (this.assistantCommandRunning) {
      this.assistantEditPending = true;
    } else {
      this.assistantEditPending = false;
      this.saveRequested = true;
    }
    this.reactIfChanged(before);
  }

  /** The assistant's command executor brackets each command with this. */
  setAssistantCommandRunning(running: boolean): void {
    if (this.assistantCommandRunning === running) return;
    const before = this.watched();
    this.assistantCommandRunning = running;
    if (!running && this.hasUnsavedChanges && this.autoSaveMode === 'all-edits') {
      this.assistantEditPending = false;
      this.saveRequested = true;
      this.restartTimer();
      return;
    }
    this.reactIfChanged(before);
  }

  /**
   * While a pointer press goes on (a drag, a resize, a pan), an autosave that falls due waits until a
   * moment after its release: serialising and writing the whole document would stall the gesture's frames.
   */
  setPressed(pressed: boolean): void {
    this.setGesture('press', pressed);
  }

  /** A zoom gesture (wheel, pinch, a held button or key) waits the same way until its view is drawn. */
  setZooming(zooming: boolean): void {
    this.setGesture('zoom', zooming);
  }

  private setGesture(gesture: 'press' | 'zoom', on: boolean): void {
    if (on) {
      this.gestures.add(gesture);
      return;
    }
    this.gestures.delete(gesture);
    if (this.gestures.size > 0 || !this.postponed) return;
    this.cancelTimer();
    this.startTimer(AFTER_RELEASE_DELAY_MS);
  }

  /** The full save. A call while one runs starts nothing and answers that save's outcome. */
  saveContent(): Promise<boolean> {
    if (this.running) return this.running;
    this.running = this.runSave().finally(() => {
      this.running = null;
    });
    return this.running;
  }

  /** Waits for a running save and saves again while changes remain; true when nothing is left unsaved. */
  async flush(): Promise<boolean> {
    if (this.running) await this.running;
    if (!this.hasUnsavedChanges) return true;
    return this.saveContent();
  }

  /** Changes the autosave mode; switching to "off" writes only the settings. */
  async setAutoSaveMode(mode: AutoSaveMode): Promise<void> {
    if (mode === this.autoSaveMode) return;
    this.autoSaveMode = mode;
    if (mode !== 'off') {
      this.markChanged();
      return;
    }
    this.cancelTimer();
    this.saveRequested = false;
    this.assistantEditPending = false;
    // A running save writes newer text than the stored record holds now: the settings go over what it
    // wrote, never the other way round.
    if (this.running) await this.running;
    const wasUnsaved = this.hasUnsavedChanges;
    this.changeCount += 1;
    this.hasUnsavedChanges = true;
    await this.saveSettings(wasUnsaved);
  }

  /** Writes the stored record with the current settings; the unsaved state is what it was before. */
  async saveSettings(wasUnsaved: boolean): Promise<void> {
    const counter = this.changeCount;
    try {
      const stored = await this.hooks.write(this.hooks.settingsContent());
      this.lastSavedAt = stored.updated_at;
      // Only a change made while this ran keeps the canvas unsaved besides the earlier state.
      this.hasUnsavedChanges = wasUnsaved || this.changeCount !== counter;
    } catch (error) {
      console.error('Failed to save canvas settings:', error);
    }
  }

  /** Writes content serialised earlier once any running save is done (the canvas is going away). */
  writeAfterRunning(content: string): Promise<void> {
    const after = this.running ?? Promise.resolve(true);
    return after
      .then(() => this.hooks.write(content))
      .then(
        () => {},
        (error: unknown) => console.error('Failed to save:', error),
      );
  }

  /** Whether a quit should wait for this canvas: unsaved, and a mode that saves by itself. */
  get savesBeforeQuit(): boolean {
    return this.hasUnsavedChanges && this.autoSaveMode !== 'off';
  }

  dispose(): void {
    this.disposed = true;
    this.cancelTimer();
  }

  private async runSave(): Promise<boolean> {
    this.isSaving = true;
    const counter = this.changeCount;
    try {
      const content = this.hooks.serialize();
      if (content === null) throw new Error('The canvas has no document to save');
      const stored = await this.hooks.write(content);
      this.lastSavedAt = stored.updated_at;
      if (this.changeCount === counter) {
        this.hasUnsavedChanges = false;
        this.saveRequested = false;
        this.assistantEditPending = false;
        this.cancelTimer();
      } else if (this.autoSaveMode !== 'off' && this.saveRequested) {
        // Changes made while the save ran were not in it: they get their own.
        this.restartTimer();
      }
      return this.changeCount === counter;
    } catch (error) {
      console.error('Failed to save:', error);
      // The next change asks for a save again.
      this.saveRequested = false;
      return false;
    } finally {
      this.isSaving = false;
    }
  }

  private watched(): string {
    return `${this.hasUnsavedChanges}|${this.autoSaveMode}|${this.saveRequested}|${this.assistantCommandRunning}`;
  }

  private reactIfChanged(before: string): void {
    if (!this.hasUnsavedChanges || this.watched() === before) return;
    if (this.autoSaveMode === 'all-edits') {
      this.assistantEditPending = false;
      this.saveRequested = true;
      this.restartTimer();
    } else if (this.autoSaveMode === 'user-edits' && !this.assistantCommandRunning) {
      if (this.assistantEditPending) {
        this.assistantEditPending = false;
        return;
      }
      this.saveRequested = true;
      this.restartTimer();
    }
  }

  private restartTimer(): void {
    this.cancelTimer();
    this.startTimer(AUTOSAVE_DELAY_MS);
  }

  private startTimer(delay: number): void {
    if (this.disposed) return;
    this.timer = this.hooks.setTimeout(() => {
      this.timer = null;
      if (this.gestures.size > 0) this.postponed = true;
      else this.autosaveDue();
    }, delay);
  }

  private autosaveDue(): void {
    if (this.autoSaveMode !== 'off' && this.saveRequested && this.hasUnsavedChanges && !this.disposed) void this.saveContent();
  }

  private cancelTimer(): void {
    if (this.timer !== null) this.hooks.clearTimeout(this.timer);
    this.timer = null;
    this.postponed = false;
  }
}
