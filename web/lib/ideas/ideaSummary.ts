// What the home page reads of an idea, worked out once per idea record: whether it is a canvas or an
// imported canvas still waiting for its warning, and its title and search text, taken from at most the
// first SUMMARY_TEXT_LIMIT characters of its text. A note may hold megabytes of text (imported or
// created so); cards, search and sorting never work through more than that per idea.
import type { Idea } from '$lib/api/types';
import { isPendingImportContent, parseIdeaContent, searchableText, titleText, visibleTextOf } from './content';

export const SUMMARY_TEXT_LIMIT = 100_000;

export interface IdeaSummary {
  isSpace: boolean;
  pendingImport: boolean;
  /** The sort title (markup blanked, white space folded). */
  title: string;
  /** The text a search looks in (also decoded and lower-cased). */
  search: string;
}

// Records are replaced, never changed in place, when an idea changes: a summary holds for its record.
const summaries = new WeakMap<Idea, IdeaSummary>();

export function ideaSummary(idea: Idea): IdeaSummary {
  let summary = summaries.get(idea);
  if (!summary) {
    const content = parseIdeaContent(idea.content);
    const head = visibleTextOf(content).slice(0, SUMMARY_TEXT_LIMIT);
    summary = {
      isSpace: content.isSpace,
      pendingImport: isPendingImportContent(content),
      title: titleText(head),
      search: searchableText(head),
    };
    summaries.set(idea, summary);
  }
  return summary;
}
