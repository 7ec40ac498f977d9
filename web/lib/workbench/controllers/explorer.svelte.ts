// The explorer's tree of the linked folder, from `workbench_list_files`. It is never asked for without a
// linked folder or with one that is missing; it is read again whenever the folder may have changed, the
// last request winning, and folders keep their open state across readings.
import type * as workbenchApi from '../api';
import { errorMessage } from '../errors';
import type { Workbench, WorkspaceFileNode } from '../types';

/** What the explorer reaches of its panel (WorkbenchPanelState). */
export interface ExplorerPanel {
  readonly workbenchId: string;
  readonly api: Pick<typeof workbenchApi, 'listFiles'>;
  readonly workbench: Workbench | null;
  /** The linked folder's path, or null when none is linked. */
  readonly folder: string | null;
}

export type ExplorerStatus = 'unlinked' | 'missing' | 'loading' | 'ready' | 'failed';

export interface ExplorerRow {
  node: WorkspaceFileNode;
  depth: number;
  expanded: boolean;
  /** Its place among its siblings (from 1) and their number. */
  position: number;
  siblings: number;
}

export class ExplorerState {
  tree = $state<WorkspaceFileNode[]>([]);
  status = $state<ExplorerStatus>('unlinked');
  /** Why the tree cannot be shown. */
  message = $state<string | null>(null);
  expanded = $state<Record<string, true>>({});
  readonly #panel: ExplorerPanel;
  #request = 0;
  #timer: ReturnType<typeof setTimeout> | null = null;
  /** Whether a view shows the tree; a hidden tree is read again when it shows. */
  #shown = false;
  #stale = false;

  constructor(panel: ExplorerPanel) {
    this.#panel = panel;
  }

  /** The tree's visible rows, depth first, children of open folders only. */
  get rows(): ExplorerRow[] {
    const rows: ExplorerRow[] = [];
    const walk = (nodes: WorkspaceFileNode[], depth: number) => {
      for (const [index, node] of nodes.entries()) {
        const expanded = node.nodeType === 'directory' && this.expanded[node.path] === true;
        rows.push({ node, depth, expanded, position: index + 1, siblings: nodes.length });
        if (expanded && node.children) walk(node.children, depth + 1);
      }
    };
    walk(this.tree, 0);
    return rows;
  }

  async refresh(): Promise<void> {
    const request = ++this.#request;
    this.#stale = false;
    const workbench = this.#panel.workbench;
    const folder = this.#panel.folder;
    if (!workbench || !folder) {
      this.tree = [];
      this.status = 'unlinked';
      this.message = 'Link a folder to see its files.';
      return;
    }
    if (workbench.missing) {
      this.tree = [];
      this.status = 'missing';
      this.message = `Linked folder is missing: ${folder}`;
      return;
    }
    if (this.status !== 'ready') this.status = 'loading';
    try {
      const tree = await this.#panel.api.listFiles(this.#panel.workbenchId);
      if (request !== this.#request) return;
      this.tree = tree;
      this.status = 'ready';
      this.message = null;
    } catch (error) {
      if (request !== this.#request) return;
      this.tree = [];
      this.status = 'failed';
      this.message = errorMessage(error);
    }
  }

  /** A view shows the tree from now on (true) or no longer (false). */
  setShown(shown: boolean): void {
    this.#shown = shown;
    if (shown && (this.#stale || this.status !== 'ready')) void this.refresh();
  }

  /** Reads the tree again soon: a burst of file events reads it once. */
  scheduleRefresh(delayMs = 150): void {
    if (!this.#shown) {
      this.#stale = true;
      return;
    }
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = setTimeout(() => {
      this.#timer = null;
      void this.refresh();
    }, delayMs);
  }

  dispose(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }

  toggle(path: string): void {
    if (this.expanded[path]) {
      const { [path]: _, ...rest } = this.expanded;
      this.expanded = rest;
    } else this.expanded = { ...this.expanded, [path]: true };
  }

  /** Opens every folder above a path, so that its row shows. */
  reveal(path: string): void {
    const parts = path.split('/');
    const opened = { ...this.expanded };
    for (let i = 1; i < parts.length; i++) opened[parts.slice(0, i).join('/')] = true;
    this.expanded = opened;
  }

  /** Forgets the open folders (another folder was linked). */
  reset(): void {
    this.expanded = {};
    this.tree = [];
  }
}
