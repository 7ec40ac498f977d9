// The orders of the home page's grid.
import type { Idea } from '$lib/api/types';
import { ideaSummary } from './ideaSummary';

export type SortMode = 'date-created' | 'title-ascending' | 'title-descending' | 'last-modified';

export const SORT_OPTIONS: { mode: SortMode; label: string }[] = [
  { mode: 'title-ascending', label: 'Ascending (A-Z)' },
  { mode: 'title-descending', label: 'Descending (Z-A)' },
  { mode: 'date-created', label: 'Date Created' },
  { mode: 'last-modified', label: 'Last Modified' },
];

export const sortLabel = (mode: SortMode) => SORT_OPTIONS.find((option) => option.mode === mode)?.label ?? '';

/** A time as milliseconds; a text that does not parse is the oldest time. */
function timeOf(text: string): number {
  const value = Date.parse(text);
  return Number.isNaN(value) ? 0 : value;
}

const COLLATION: Intl.CollatorOptions = { numeric: true, sensitivity: 'base' };

// The C locale resolves to the POSIX variant, whose plain code-point order ignores both options; a
// process started without a locale then sorts as in English.
function userCollator(): Intl.Collator {
  const collator = new Intl.Collator(undefined, COLLATION);
  return collator.resolvedOptions().locale.includes('-va-posix') ? new Intl.Collator('en-US', COLLATION) : collator;
}

const collator = userCollator();

/** A stable sort: ideas that compare equal keep their order in the list. */
export function sortIdeas(ideas: readonly Idea[], mode: SortMode): Idea[] {
  const newerCreated = (a: Idea, b: Idea) => timeOf(b.created_at) - timeOf(a.created_at);
  if (mode === 'date-created') return [...ideas].sort(newerCreated);
  if (mode === 'last-modified') {
    return [...ideas].sort((a, b) => timeOf(b.updated_at) - timeOf(a.updated_at) || newerCreated(a, b));
  }
  const direction = mode === 'title-ascending' ? 1 : -1;
  return [...ideas].sort(
    (a, b) => direction * collator.compare(ideaSummary(a).title, ideaSummary(b).title) || newerCreated(a, b),
  );
}
