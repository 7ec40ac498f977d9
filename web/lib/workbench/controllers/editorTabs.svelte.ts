// The editor's open files. The tab list and the active file are the panel's remembered state; each open
// file keeps the text read from disk and the text being edited. A save writes through the write command;
// a file changed on disk is read again unless it has unsaved edits, which are kept and marked instead.
import type { WorkbenchFileUpdatedEvent } from '../types';
import type { WorkbenchPanelState } from './panel.svelte';
import { errorMessage } from '../errors';

export interface OpenFile {
  path: string;
  /** The text as last read from or written to disk; null until read. */
  saved: string | null;
  /** The text in the editor. */
  draft: string;
  loading: boolean;
  saving: boolean;
  error: string | null;
  /** Changed on disk while it had unsaved edits. */
  changedOnDisk: boolean;
}

export const isDirty = (file: OpenFile) => file.saved !== null && file.draft !== file.saved;

export class EditorTabsState {
  files = $state<Record<string, OpenFile>>({});
  /** The tab whose close waits for the user's answer, because closing it would discard its edits. */
  pendingClose = $state<string | null>(null);
  readonly #panel: WorkbenchPanelState;

  constructor(panel: WorkbenchPanelState) {
    this.#panel = panel;
  }

  get tabs(): string[] {
    return this.#panel.uiState.state.openTabs;
  }

  get activePath(): string | null {
    const active = this.#panel.uiState.state.activePath;
    return active && this.tabs.includes(active) ? active : null;
  }

  /** Some open file has edits that are not saved. */
  get hasUnsavedEdits(): boolean {
    return Object.values(this.files).some(isDirty);
  }

  get active(): OpenFile | null {
    const path = this.activePath;
    return path ? (this.files[path] ?? null) : null;
  }

  /** Reads the active file once the remembered state is restored. */
  async restore(): Promise<void> {
    const path = this.activePath ?? this.tabs[0] ?? null;
    if (path && path !== this.#panel.uiState.state.activePath) this.#panel.uiState.update({ activePath: path });
    if (path) await this.#ensureRead(path);
  }

  /** Opens a file in a tab (or shows its tab) and makes it active. */
  async open(path: string): Promise<void> {
    const tabs = this.tabs.includes(path) ? this.tabs : [...this.tabs, path];
    this.#panel.uiState.update({ openTabs: tabs, activePath: path });
    await this.#ensureRead(path);
  }

  async activate(path: string): Promise<void> {
    if (!this.tabs.includes(path)) return;
    this.#panel.uiState.update({ activePath: path });
    await this.#ensureRead(path);
  }

  /** Closes a tab at once, or asks first when it has unsaved edits (see `confirmClose`). */
  close(path: string): void {
    const file = this.files[path];
    if (file && isDirty(file)) {
      this.pendingClose = path;
      return;
    }
    this.#remove(path);
  }

  /** The answer to the question of `close`: the tab closes and its edits are discarded. */
  confirmClose(): void {
    const path = this.pendingClose;
    this.pendingClose = null;
    if (path) this.#remove(path);
  }

  /** The tab stays open with its edits. */
  cancelClose(): void {
    this.pendingClose = null;
  }

  /** Removes a tab; the tab beside it becomes active when it was. */
  #remove(path: string): void {
    const at = this.tabs.indexOf(path);
    if (at < 0) return;
    const tabs = this.tabs.filter((tab) => tab !== path);
    const active = this.#panel.uiState.state.activePath === path ? (tabs[at] ?? tabs[at - 1] ?? null) : this.#panel.uiState.state.activePath;
    this.#panel.uiState.update({ openTabs: tabs, activePath: active });
    const { [path]: _, ...rest } = this.files;
    this.files = rest;
    if (active) void this.#ensureRead(active);
  }

  /** Closes every tab (another folder was linked). */
  closeAll(): void {
    this.pendingClose = null;
    this.files = {};
    this.#panel.uiState.update({ openTabs: [], activePath: null });
  }

  edit(path: string, text: string): void {
    const file = this.files[path];
    if (file) file.draft = text;
  }

  /** Writes the file's editor text; false when it could not be written. */
  async save(path: string): Promise<boolean> {
    const file = this.files[path];
    if (!file || file.saved === null || file.saving) return false;
    const text = file.draft;
    file.saving = true;
    try {
      await this.#panel.api.writeFile(this.#panel.workbenchId, path, text);
      const now = this.files[path];
      if (now) {
        now.saved = text;
        now.error = null;
        now.changedOnDisk = false;
      }
      this.#panel.refreshFolder();
      return true;
    } catch (error) {
      const now = this.files[path];
      if (now) now.error = errorMessage(error);
      return false;
    } finally {
      const now = this.files[path];
      if (now) now.saving = false;
    }
  }

  /** A file of the folder changed: an open file is read again unless it has unsaved edits. */
  async fileUpdated(event: WorkbenchFileUpdatedEvent): Promise<void> {
    const path = normalise(event.relativePath);
    const file = this.files[path];
    if (!file || file.saving) return;
    if (isDirty(file)) {
      // Our own save names the text we wrote; anything else changed the file under the edits.
      if (event.source !== 'manual-save') file.changedOnDisk = true;
      return;
    }
    await this.#read(path);
  }

  /** Throws away the edits of a file and reads it again. */
  async revert(path: string): Promise<void> {
    if (this.files[path]) await this.#read(path, false);
  }

  async #ensureRead(path: string): Promise<void> {
    const file = this.files[path];
    if (file && (file.saved !== null || file.loading)) return;
    await this.#read(path);
  }

  async #read(path: string, keepEdits = true): Promise<void> {
    const existing = this.files[path];
    if (existing) existing.loading = true;
    else this.files[path] = { path, saved: null, draft: '', loading: true, saving: false, error: null, changedOnDisk: false };
    try {
      const text = await this.#panel.api.readFile(this.#panel.workbenchId, path);
      const file = this.files[path];
      if (!file) return;
      // Edits made while the read was under way are kept.
      const edited = keepEdits && file.saved !== null && file.draft !== file.saved;
      if (!edited) file.draft = text;
      file.saved = text;
      file.error = null;
      file.changedOnDisk = edited && file.draft !== text;
    } catch (error) {
      const file = this.files[path];
      if (file) file.error = errorMessage(error);
    } finally {
      const file = this.files[path];
      if (file) file.loading = false;
    }
  }
}

// The write command's event carries the path as it was sent; "./a" and "a" are the same file.
function normalise(path: string): string {
  return path
    .split('/')
    .filter((part) => part !== '' && part !== '.')
    .join('/');
}
