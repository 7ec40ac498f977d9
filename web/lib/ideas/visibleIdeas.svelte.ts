// The home page's ideas that a search shows, in the sorted order, without the imported canvases still
// waiting for their warning. A new search text over a long list is worked out in slices, showing the
// result before until it is done; typing on narrows the last result rather than the whole list.
import type { IdeaCard } from '$lib/api/types';
import { ideaSummary } from './ideaSummary';
import { filterInSlices, type SliceOptions } from './slicedSort';

/** Up to this many ideas are searched at once. */
export const SEARCH_AT_ONCE = 20000;

interface Result<T> {
  order: readonly T[];
  needle: string | null;
  ideas: T[];
}

export class VisibleIdeas<T extends IdeaCard = IdeaCard> {
  current = $state.raw<T[]>([]);
  private last: Result<T> | null = null;
  private order: readonly T[] | null = null;
  private needle: string | null = null;
  private job = 0;

  constructor(private readonly slices: SliceOptions = {}) {}

  /** Follows a new order or a new needle (null for none). */
  update(order: readonly T[], needle: string | null): void {
    if (order === this.order && needle === this.needle) return;
    this.order = order;
    this.needle = needle;
    const job = ++this.job;
    const keep = (idea: T) => {
      const summary = ideaSummary(idea);
      return !summary.pendingImport && (needle === null || summary.search.includes(needle));
    };
    const last = this.last;
    const sameOrder = last !== null && last.order === order;
    // Every match of a longer needle is a match of the one it extends.
    const from = sameOrder && needle !== null && last.needle !== null && needle.includes(last.needle) ? last.ideas : order;
    // A changed list is shown at once; only a new search of a long one waits for its slices.
    if (!sameOrder || needle === null || from.length <= SEARCH_AT_ONCE) {
      this.settle({ order, needle, ideas: from.filter(keep) });
      return;
    }
    void filterInSlices(from, keep, () => job !== this.job, this.slices).then((ideas) => {
      if (ideas && job === this.job) this.settle({ order, needle, ideas });
    });
  }

  private settle(result: Result<T>): void {
    this.last = result;
    this.current = result.ideas;
  }
}
