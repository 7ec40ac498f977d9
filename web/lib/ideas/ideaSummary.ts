// What the home page reads of an idea, worked out once per idea record: whether it is a canvas or an
// imported canvas still waiting for its warning, and its title and search text, taken from at most the
// first SUMMARY_TEXT_LIMIT characters of its text. A note may hold megabytes of text (imported or
// created so); cards, search and sorting never work through more than that per idea.
import type { IdeaCard } from '$lib/api/types';
import { isPendingImportContent, parseIdeaContent, searchableText, titleText, visibleTextOf } from './content';
import { forEachInSlices } from './slicedSort';

export const SUMMARY_TEXT_LIMIT = 100_000;

export interface IdeaSummary {
  isSpace: boolean;
  pendingImport: boolean;
  /** The sort title (markup blanked, white space folded). */
  title: string;
  /** The text a search looks in (also decoded and lower-cased). */
  search: string;
  /** created_at and updated_at as milliseconds; a time that does not parse is the oldest, 0. */
  created: number;
  updated: number;
}

export function timeOf(text: string): number {
  const value = Date.parse(text);
  return Number.isNaN(value) ? 0 : value;
}

// Records are replaced, never changed in place, when an idea changes: a summary holds for its record.
const summaries = new WeakMap<IdeaCard, IdeaSummary>();

export function ideaSummary(idea: IdeaCard): IdeaSummary {
  let summary = summaries.get(idea);
  if (!summary) {
    const content = parseIdeaContent(idea.content);
    const head = visibleTextOf(content).slice(0, SUMMARY_TEXT_LIMIT);
    summary = {
      isSpace: content.isSpace,
      pendingImport: isPendingImportContent(content),
      title: titleText(head),
      search: searchableText(head),
      created: timeOf(idea.created_at),
      updated: timeOf(idea.updated_at),
    };
    summaries.set(idea, summary);
  }
  return summary;
}

/**
 * Works out the summaries of `ideas` a few milliseconds at a time, yielding between slices, so that a
 * long page of the listing does not hold up the window's frames. False when `cancelled` turned true first.
 */
export function summarizeInSlices(ideas: readonly IdeaCard[], cancelled: () => boolean): Promise<boolean> {
  return forEachInSlices(ideas.length, (at) => void ideaSummary(ideas[at]), cancelled);
}
