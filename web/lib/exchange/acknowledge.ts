// The imported canvas's warning: accepted once, stored in its content.
import type { Idea } from '$lib/api/types';
import { isCanvasContent, isPendingImport } from '$lib/ideas/content';

export const OPEN_IMPORTED_TITLE = 'Open imported canvas?';
export const OPEN_IMPORTED_TEXT =
  'This canvas came from a file outside Elvora. Open it only if you trust where it came from. Browser tiles will stay paused and remote images will still be blocked on first open.';

/** The stored content with the warning accepted; every other key as it was. */
export function acknowledgedContent(stored: string): string {
  const content = JSON.parse(stored) as Record<string, unknown>;
  content.importWarningAcknowledged = true;
  return JSON.stringify(content);
}

export interface OpenImportedDeps {
  confirm: (request: { title: string; message: string; confirmLabel: string; tone: 'neutral' }) => Promise<boolean>;
  updateIdea: (id: string, content: string) => Promise<Idea>;
  notice: (kind: 'error', text: string, durationMs: number) => void;
}

/** Asks before an imported canvas opens the first time; true when it may open. */
export async function confirmOpenImported(idea: Idea, deps: OpenImportedDeps): Promise<boolean> {
  if (!isCanvasContent(idea.content) || !isPendingImport(idea.content)) return true;
  const accepted = await deps.confirm({ title: OPEN_IMPORTED_TITLE, message: OPEN_IMPORTED_TEXT, confirmLabel: 'Open Canvas', tone: 'neutral' });
  if (!accepted) return false;
  try {
    await deps.updateIdea(idea.id, acknowledgedContent(idea.content));
    return true;
  } catch (error) {
    console.error('Failed to acknowledge imported canvas warning:', error);
    deps.notice('error', 'Could not open imported canvas.', 6000);
    return false;
  }
}
