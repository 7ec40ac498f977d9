// The home page's import of a canvas file: the path comes from the start (a pending path) or from a second
// start ("open-vsq-file"). The user confirms, the import runs with its own progress state and toast (found
// by import id, so a second import never takes over the first one's toast or Cancel), and the new canvas
// opens.
import type { Idea } from '$lib/api/types';
import { ApiError, errorText } from '$lib/api/callCommand';
import { isPendingImport } from '$lib/ideas/content';
import { acknowledgedContent } from './acknowledge';
import { applyProgress, newImportId, startingProgress, type ImportProgressEvent, type ImportProgressState } from './progress';

export const IMPORT_TITLE = 'Import canvas?';
export const IMPORT_TEXT = 'This canvas came from a file outside Elvora. Import it only if you trust where it came from.';

type Unlisten = () => void;

export interface ImportDeps {
  confirm: (request: { title: string; message: string; confirmLabel: string; tone: 'neutral' }) => Promise<boolean>;
  takePendingPath: () => Promise<string | null>;
  onOpenFile: (handler: (path: string) => void) => Promise<Unlisten>;
  onProgress: (handler: (event: ImportProgressEvent) => void) => Promise<Unlisten>;
  importCanvas: (inputPath: string, groupId: null, importId: string) => Promise<Idea>;
  cancelImport: (importId: string) => Promise<unknown>;
  updateIdea: (id: string, content: string) => Promise<Idea>;
  reloadIdeas: () => Promise<void>;
  openIdea: (idea: Idea) => void;
  notice: (kind: 'success' | 'error', text: string, durationMs: number) => void;
  newImportId?: () => string;
}

/** The text of a failure for a notice: the host's own text rather than the command wrapper's label. */
export function failureText(error: unknown): string {
  return errorText(error instanceof ApiError ? error.cause : error);
}

export class ImportFlow {
  /** One entry per running import, in the order they started. */
  imports = $state<ImportProgressState[]>([]);

  private stopOpenFile: Unlisten | null = null;
  private active = true;

  constructor(private readonly deps: ImportDeps) {}

  /** The page is shown: a pending path is imported, and every handed-over path while the page stays. */
  start(): void {
    this.deps
      .takePendingPath()
      .then((path) => {
        if (path && this.active) void this.importPath(path);
      })
      .catch((error: unknown) => console.error('take_pending_vsq_path failed:', error));
    this.deps
      .onOpenFile((path) => {
        if (typeof path === 'string' && path !== '' && this.active) void this.importPath(path);
      })
      .then(
        (stop) => {
          if (this.active) this.stopOpenFile = stop;
          else stop();
        },
        (error: unknown) => console.error('listen open-vsq-file failed:', error),
      );
  }

  stop(): void {
    this.active = false;
    this.stopOpenFile?.();
    this.stopOpenFile = null;
  }

  async importPath(path: string): Promise<void> {
    const accepted = await this.deps.confirm({ title: IMPORT_TITLE, message: IMPORT_TEXT, confirmLabel: 'Import Canvas', tone: 'neutral' });
    if (!accepted) return;
    const importId = (this.deps.newImportId ?? newImportId)();
    this.imports = [...this.imports, startingProgress(importId)];
    let stopProgress: Unlisten | null = null;
    try {
      stopProgress = await this.deps.onProgress((event) => {
        if (event?.importId !== importId) return;
        this.imports = this.imports.map((state) => applyProgress(state, event));
      });
      let idea = await this.deps.importCanvas(path, null, importId);
      // Confirming the import was accepting the file: its canvas opens without asking again.
      if (isPendingImport(idea.content)) idea = await this.deps.updateIdea(idea.id, acknowledgedContent(idea.content));
      await this.deps.reloadIdeas();
      this.deps.openIdea(idea);
      this.deps.notice('success', 'Canvas imported.', 4000);
    } catch (error) {
      console.error('Failed to open .vsq file:', path, error);
      this.deps.notice('error', failureText(error) || 'Import failed.', 6000);
    } finally {
      stopProgress?.();
      this.imports = this.imports.filter((state) => state.importId !== importId);
    }
  }

  /** The toast's Cancel: asks the native side to stop that import; its end shows the importer's text. */
  cancel(importId: string): void {
    const state = this.imports.find((entry) => entry.importId === importId);
    if (!state || state.cancelling) return;
    this.imports = this.imports.map((entry) => (entry.importId === importId ? { ...entry, cancelling: true } : entry));
    this.deps.cancelImport(importId).catch((error: unknown) => console.error('Failed to cancel .vsq import:', error));
  }
}
