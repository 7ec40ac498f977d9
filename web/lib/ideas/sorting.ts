// The orders of the home page's grid.
import type { IdeaCard } from '$lib/api/types';
import { ideaSummary } from './ideaSummary';

export type SortMode = 'date-created' | 'title-ascending' | 'title-descending' | 'last-modified';

export const SORT_OPTIONS: { mode: SortMode; label: string }[] = [
  { mode: 'title-ascending', label: 'Ascending (A-Z)' },
  { mode: 'title-descending', label: 'Descending (Z-A)' },
  { mode: 'date-created', label: 'Date Created' },
  { mode: 'last-modified', label: 'Last Modified' },
];

export const sortLabel = (mode: SortMode) => SORT_OPTIONS.find((option) => option.mode === mode)?.label ?? '';

export const isSortMode = (value: unknown): value is SortMode => SORT_OPTIONS.some((option) => option.mode === value);

const COLLATION: Intl.CollatorOptions = { numeric: true, sensitivity: 'base' };

// The C locale resolves to the POSIX variant, whose plain code-point order ignores both options; a
// process started without a locale then sorts as in English.
function userCollator(): Intl.Collator {
  const collator = new Intl.Collator(undefined, COLLATION);
  return collator.resolvedOptions().locale.includes('-va-posix') ? new Intl.Collator('en-US', COLLATION) : collator;
}

const collator = userCollator();

/** An idea with what its order reads, and its place in the list (equal ideas keep the list's order). */
export interface SortEntry<T extends IdeaCard = IdeaCard> {
  idea: T;
  title: string;
  created: number;
  updated: number;
  index: number;
}

export function sortEntry<T extends IdeaCard>(idea: T, index: number): SortEntry<T> {
  const { title, created, updated } = ideaSummary(idea);
  return { idea, title, created, updated, index };
}

/** The order of a mode over entries, with no two entries equal. */
export function entryOrder(mode: SortMode): (a: SortEntry, b: SortEntry) => number {
  const newer = (a: SortEntry, b: SortEntry) => b.created - a.created || a.index - b.index;
  if (mode === 'date-created') return newer;
  if (mode === 'last-modified') return (a, b) => b.updated - a.updated || newer(a, b);
  const direction = mode === 'title-ascending' ? 1 : -1;
  return (a, b) => direction * collator.compare(a.title, b.title) || newer(a, b);
}

/** Whether an idea's place in the mode's order can have changed between two records of it. */
export function orderKeyChanged(before: IdeaCard, after: IdeaCard, mode: SortMode): boolean {
  if (before === after) return false;
  const a = ideaSummary(before);
  const b = ideaSummary(after);
  if (a.created !== b.created) return true;
  if (mode === 'last-modified') return a.updated !== b.updated;
  return mode !== 'date-created' && a.title !== b.title;
}

/** A stable sort: ideas that compare equal keep their order in the list. */
export function sortIdeas<T extends IdeaCard>(ideas: readonly T[], mode: SortMode): T[] {
  return ideas
    .map((idea, index) => sortEntry(idea, index))
    .sort(entryOrder(mode))
    .map((entry) => entry.idea);
}
