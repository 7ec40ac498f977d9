// The state every region of one Workbench panel shares: the record, its linked folder, the remembered UI
// state, and a folder revision that any region bumps after it changed the folder (a save, a git action, a
// run's undo) so that the others read it again.
import { openDialog } from '$lib/bridge/plugins';
import * as workbenchApi from '../api';
import { errorMessage } from '../errors';
import { folderName, linkedPath } from '../records';
import { EditorTabsState } from './editorTabs.svelte';
import { ExplorerState } from './explorer.svelte';
import type { Workbench, WorkbenchFileUpdatedEvent } from '../types';
import { WorkbenchUiStateStore } from './uiState.svelte';

export type WorkbenchApi = typeof workbenchApi;

export { errorMessage };

export class WorkbenchPanelState {
  readonly workbenchId: string;
  readonly api: WorkbenchApi;
  readonly uiState: WorkbenchUiStateStore;
  readonly explorer: ExplorerState;
  readonly editor: EditorTabsState;
  workbench = $state<Workbench | null>(null);
  loadError = $state<string | null>(null);
  /** Bumped whenever the linked folder's contents or git state may have changed. */
  folderRevision = $state(0);
  /** Whether the diff panel shows below the editor. */
  diffOpen = $state(false);
  /** The folder whose link waits for the user's answer, because linking it would discard unsaved edits. */
  pendingLink = $state<string | null>(null);
  #linkListeners = new Set<(workbench: Workbench) => void>();
  #recordListeners = new Set<(workbench: Workbench) => void>();
  #fileListeners = new Set<(event: WorkbenchFileUpdatedEvent) => void>();
  #stopEvents: (() => void) | null = null;
  #disposed = false;

  constructor(workbenchId: string, api: WorkbenchApi = workbenchApi, uiStateDelayMs?: number) {
    this.workbenchId = workbenchId;
    this.api = api;
    this.uiState = new WorkbenchUiStateStore(
      (state) => api.updateWorkbenchUiState(workbenchId, state).then((workbench) => this.#recorded(workbench)),
      uiStateDelayMs,
    );
    this.explorer = new ExplorerState(this);
    this.editor = new EditorTabsState(this);
    // The core regions follow the folder: another folder closes the old one's files.
    this.onLinked(() => {
      this.editor.closeAll();
      this.explorer.reset();
    });
    this.onFileUpdated((event) => {
      void this.editor.fileUpdated(event);
      this.explorer.scheduleRefresh();
    });
  }

  /** The linked folder's path, or null when none is linked. */
  get folder(): string | null {
    return linkedPath(this.workbench);
  }

  get folderName(): string | null {
    const path = this.folder;
    return path ? folderName(path) : null;
  }

  /** A folder is linked and was found when the record was read. */
  get folderReady(): boolean {
    return this.folder !== null && this.workbench?.missing !== true;
  }

  /** Reads the record and restores the remembered state. */
  async load(): Promise<void> {
    try {
      const workbench = await this.api.getWorkbench(this.workbenchId);
      this.workbench = workbench;
      this.uiState.restore(workbench.ui_state);
      this.loadError = null;
      this.#recorded(workbench);
    } catch (error) {
      this.loadError = errorMessage(error);
    }
  }

  /** The folder may have changed: every region reads it again, the open file included. */
  refreshFolder(): void {
    this.folderRevision += 1;
    void this.editor.followDisk();
  }

  /** Listens to the file events of this Workbench's folder (another Workbench may link it too); ends with
   *  dispose. */
  async connect(): Promise<void> {
    const stop = await this.api.listenWorkbenchEvents({
      file: (event) => {
        if (event.workbenchId !== this.workbenchId && (this.folder === null || event.workspacePath !== this.folder)) return;
        for (const listener of this.#fileListeners) listener(event);
      },
    });
    if (this.#disposed) stop();
    else this.#stopEvents = stop;
  }

  /** Called with every "workbench-file-updated" of this Workbench. */
  onFileUpdated(listener: (event: WorkbenchFileUpdatedEvent) => void): () => void {
    this.#fileListeners.add(listener);
    return () => this.#fileListeners.delete(listener);
  }

  /** Called with every record of this Workbench that a command answered (a load, a relink, a stored
   *  state), so that copies of it elsewhere (the canvas's) follow. */
  onRecord(listener: (workbench: Workbench) => void): () => void {
    this.#recordListeners.add(listener);
    return () => this.#recordListeners.delete(listener);
  }

  #recorded(workbench: Workbench): Workbench {
    if (workbench?.id === this.workbenchId) for (const listener of this.#recordListeners) listener(workbench);
    return workbench;
  }

  /** Called with the record each time another folder is linked. */
  onLinked(listener: (workbench: Workbench) => void): () => void {
    this.#linkListeners.add(listener);
    return () => this.#linkListeners.delete(listener);
  }

  /** Takes a record that a command returned for this Workbench (a relink, a worktree opened here). */
  setWorkbench(workbench: Workbench): void {
    const relinked = workbench.workspace_key !== this.workbench?.workspace_key;
    this.workbench = workbench;
    this.#recorded(workbench);
    if (relinked) {
      // The old folder's files close; nothing of them is read again.
      this.folderRevision += 1;
      for (const listener of this.#linkListeners) listener(workbench);
    }
  }

  /** Asks for a folder and links it; false when nothing was linked. With unsaved edits in the editor, the
   *  link waits for `confirmLink` (or `cancelLink`, which keeps the folder, the tabs and the edits). */
  async linkFolder(): Promise<boolean> {
    const picked = await openDialog({ directory: true, title: 'Link folder' });
    const folder = Array.isArray(picked) ? picked[0] : picked;
    if (!folder) return false;
    if (folder !== this.folder && this.editor.hasUnsavedEdits) {
      this.pendingLink = folder;
      return false;
    }
    return this.#relink(folder);
  }

  /** The answer to the question of `linkFolder`: the folder is linked and the edits are discarded. */
  confirmLink(): Promise<boolean> {
    const folder = this.pendingLink;
    this.pendingLink = null;
    return folder ? this.#relink(folder) : Promise.resolve(false);
  }

  /** The folder stays linked, with its tabs and their edits. */
  cancelLink(): void {
    this.pendingLink = null;
  }

  async #relink(folder: string): Promise<boolean> {
    try {
      this.setWorkbench(await this.api.relinkWorkbench(this.workbenchId, folder));
      this.loadError = null;
      return true;
    } catch (error) {
      this.loadError = errorMessage(error);
      return false;
    }
  }

  dispose(): Promise<void> {
    this.#disposed = true;
    this.#stopEvents?.();
    this.#stopEvents = null;
    this.#linkListeners.clear();
    this.#fileListeners.clear();
    this.explorer.dispose();
    return this.uiState.dispose().finally(() => this.#recordListeners.clear());
  }
}
