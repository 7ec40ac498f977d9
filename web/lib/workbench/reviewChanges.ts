// How the review list names a change: the letter of its kind, and the question before the working tree's
// changes are taken back to the last commit (which cannot be redone).
import type { ConfirmRequest } from '$lib/utils/confirmation.svelte';
import type { WorkbenchReviewChange } from './types';

const KINDS: Record<string, { letter: string; word: string }> = {
  add: { letter: 'A', word: 'Added' },
  update: { letter: 'M', word: 'Modified' },
  delete: { letter: 'D', word: 'Deleted' },
  rename: { letter: 'R', word: 'Renamed' },
};

/** The letter shown for a change's kind, as git writes them ("M" for a modified file). */
export function kindLetter(kind: string): string {
  return KINDS[kind]?.letter ?? (kind.charAt(0).toUpperCase() || '?');
}

export function kindWord(kind: string): string {
  return KINDS[kind]?.word ?? kind;
}

/** Files named in the question of an undo of everything; the rest are counted. */
const NAMED = 5;

function whatHappens(change: WorkbenchReviewChange): string {
  switch (change.kind) {
    case 'add':
      return `${change.path} is not in the last commit: undoing deletes it.`;
    case 'delete':
      return `${change.path} is restored from the last commit.`;
    case 'rename':
      return change.originalPath
        ? `${change.path} goes back to ${change.originalPath} as it is in the last commit.`
        : `${change.path} goes back to the last commit.`;
    default:
      return `${change.path} goes back to its text in the last commit.`;
  }
}

/** The question asked before the working tree's changes of `path` (null: all of `changes`) are undone. */
export function undoQuestion(changes: readonly WorkbenchReviewChange[], path: string | null): ConfirmRequest {
  const lost = "Its changes are lost; this can't be redone.";
  if (path !== null) {
    const change = changes.find((c) => c.path === path);
    return {
      title: 'Undo the changes to this file?',
      message: `${change ? whatHappens(change) : `${path} goes back to the last commit.`} ${lost}`,
      confirmLabel: 'Undo file',
    };
  }
  const names = changes.slice(0, NAMED).map((c) => c.path);
  const more = changes.length - names.length;
  const listed = more > 0 ? `${names.join(', ')} and ${more} more` : names.join(', ');
  const added = changes.filter((c) => c.kind === 'add').length;
  const count = changes.length === 1 ? '1 file goes' : `${changes.length} files go`;
  return {
    title: 'Undo all changes?',
    message:
      `${count} back to the last commit: ${listed}.` +
      (added > 0 ? ` ${added === 1 ? 'A file' : `${added} files`} not in the last commit ${added === 1 ? 'is' : 'are'} deleted.` : '') +
      " The changes are lost; this can't be redone.",
    confirmLabel: 'Undo all',
  };
}
