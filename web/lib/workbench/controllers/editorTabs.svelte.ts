// The editor's open files. The tab list and the active file are the panel's remembered state; each open
// file keeps the text read from disk, the version of the bytes it came from and the text being edited. A
// clean file follows the disk (file events, folder changes, showing its tab, the panel gaining focus);
// a file with unsaved edits keeps them and is marked instead, and its save asks before it replaces a file
// that changed since it was read. Files that are not text are shown read-only and never written.
import type * as workbenchApi from '../api';
import type { WorkbenchFileUpdatedEvent } from '../types';
import { errorMessage } from '../errors';
import { lineBreakOf, toEditorText, toFileText, type LineBreak } from '../fileText';
import type { WorkbenchUiStateStore } from './uiState.svelte';

/** What the editor reaches of its panel (WorkbenchPanelState). */
export interface EditorPanel {
  readonly workbenchId: string;
  readonly api: Pick<typeof workbenchApi, 'openFile' | 'saveFile'>;
  readonly uiState: Pick<WorkbenchUiStateStore, 'state' | 'update'>;
  refreshFolder(): void;
}

export interface OpenFile {
  path: string;
  /** The text as last read from or written to disk, line breaks as "\n"; null until read. */
  saved: string | null;
  /** The text in the editor, line breaks as "\n". */
  draft: string;
  /** The version of the disk bytes that `saved` stands for. */
  version: string | null;
  /** The file's line break, written back on save. */
  lineBreak: LineBreak;
  /** Not text (binary data, or bytes its text would not save back to): shown, never written. */
  readOnly: boolean;
  loading: boolean;
  saving: boolean;
  error: string | null;
  /** Changed on disk while it had unsaved edits. */
  changedOnDisk: boolean;
}

export const isDirty = (file: OpenFile) => file.saved !== null && !file.readOnly && file.draft !== file.saved;

export class EditorTabsState {
  files = $state<Record<string, OpenFile>>({});
  /** The tab whose close waits for the user's answer, because closing it would discard its edits. */
  pendingClose = $state<string | null>(null);
  /** The file whose save waits for the user's answer, because it changed on disk since it was read. */
  pendingReplace = $state<string | null>(null);
  readonly #panel: EditorPanel;
  /** The latest read of each file; an older read that answers later is dropped. */
  #reads = new Map<string, number>();
  #readCount = 0;

  constructor(panel: EditorPanel) {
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
    if (path) await this.#read(path);
  }

  /** Opens a file in a tab (or shows its tab) and makes it active. */
  async open(path: string): Promise<void> {
    const tabs = this.tabs.includes(path) ? this.tabs : [...this.tabs, path];
    this.#panel.uiState.update({ openTabs: tabs, activePath: path });
    await this.#read(path);
  }

  /** Shows a tab; its file is read again, so that it shows what is on disk now. */
  async activate(path: string): Promise<void> {
    if (!this.tabs.includes(path)) return;
    this.#panel.uiState.update({ activePath: path });
    await this.#read(path);
  }

  /** The folder may have changed (a git action, a run's undo, Refresh, the panel gaining focus): the active
   *  file is read again now; the others are when their tab shows. */
  async followDisk(): Promise<void> {
    const active = this.activePath;
    if (active && this.files[active]) await this.#read(active);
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
    if (this.pendingReplace === path) this.pendingReplace = null;
    if (active) void this.#read(active);
  }

  /** Closes every tab (another folder was linked). */
  closeAll(): void {
    this.pendingClose = null;
    this.pendingReplace = null;
    this.files = {};
    this.#panel.uiState.update({ openTabs: [], activePath: null });
  }

  edit(path: string, text: string): void {
    const file = this.files[path];
    if (file && !file.readOnly) file.draft = text;
  }

  /**
   * Writes the file's editor text with the file's line break; false when nothing was written. A file that
   * changed on disk since it was read is not replaced: the save waits for `confirmReplace`.
   */
  async save(path: string, replace = false): Promise<boolean> {
    const file = this.files[path];
    if (!file || file.saved === null || file.saving || file.readOnly || !isDirty(file)) return false;
    const text = file.draft;
    file.saving = true;
    try {
      const api = this.#panel.api;
      const result = await api.saveFile(this.#panel.workbenchId, path, toFileText(text, file.lineBreak), replace ? null : file.version);
      const now = this.files[path];
      if (!result.saved) {
        if (now) now.changedOnDisk = true;
        this.pendingReplace = path;
        return false;
      }
      if (now) {
        now.saved = text;
        now.version = result.version;
        now.error = null;
        now.changedOnDisk = false;
      }
      // Also reads the file anew, which drops any read begun before the write.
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

  /** The answer to the question of `save`: the edits replace what is on disk now. */
  async confirmReplace(): Promise<boolean> {
    const path = this.pendingReplace;
    this.pendingReplace = null;
    return path ? this.save(path, true) : false;
  }

  /** The file on disk stays; the edits stay in the editor, marked. */
  cancelReplace(): void {
    this.pendingReplace = null;
  }

  /** A file of the folder changed: an open file is read again. */
  async fileUpdated(event: WorkbenchFileUpdatedEvent): Promise<void> {
    const path = normalise(event.relativePath);
    const file = this.files[path];
    // A save under way reads its own outcome.
    if (!file || file.saving) return;
    await this.#read(path);
  }

  /** Throws away the edits of a file and reads it again. */
  async revert(path: string): Promise<void> {
    if (this.files[path]) await this.#read(path, true);
  }

  /**
   * Reads a file. What is on disk replaces a clean file's text; unsaved edits are kept, and marked when the
   * disk moved on from the version they started from (unless `discardEdits`).
   */
  async #read(path: string, discardEdits = false): Promise<void> {
    const request = ++this.#readCount;
    this.#reads.set(path, request);
    const existing = this.files[path];
    if (existing) existing.loading = true;
    else
      this.files[path] = {
        path,
        saved: null,
        draft: '',
        version: null,
        lineBreak: '\n',
        readOnly: false,
        loading: true,
        saving: false,
        error: null,
        changedOnDisk: false,
      };
    try {
      const read = await this.#panel.api.openFile(this.#panel.workbenchId, path);
      const file = this.files[path];
      if (!file || this.#reads.get(path) !== request) return;
      file.error = null;
      if (read.version === file.version && !discardEdits) return;
      if (!discardEdits && isDirty(file)) {
        file.changedOnDisk = true;
        return;
      }
      const text = toEditorText(read.text);
      file.saved = text;
      file.draft = text;
      file.version = read.version;
      file.lineBreak = lineBreakOf(read.text);
      file.readOnly = !read.isText;
      file.changedOnDisk = false;
    } catch (error) {
      const file = this.files[path];
      if (file && this.#reads.get(path) === request) file.error = errorMessage(error);
    } finally {
      const file = this.files[path];
      if (file && this.#reads.get(path) === request) {
        file.loading = false;
        this.#reads.delete(path);
      }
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
