// The home page's ideas in the chosen order, kept up to date as the list changes. Ideas that changed or
// came new are sorted among themselves and merged into the rest, which keep their order; a long sort (a
// title order of 100,000 ideas takes the better part of a second) is worked out in slices, and until it
// is done the order shown is the one before, holding the new records.
import type { IdeaCard } from '$lib/api/types';
import { mapInSlices, sortInSlices, type SliceOptions } from './slicedSort';
import { entryOrder, orderKeyChanged, sortEntry, sortIdeas, type SortEntry, type SortMode } from './sorting';

/** Up to this many ideas are sorted at once. */
export const SORT_AT_ONCE = 5000;

/** The records of `list` in the places of `order` (by id); those `order` lacks come first, in list order. */
function carryOver<T extends IdeaCard>(order: readonly T[], list: readonly T[]): T[] {
  const byId = new Map(list.map((idea) => [idea.id, idea]));
  const placed: T[] = [];
  for (const before of order) {
    const now = byId.get(before.id);
    if (now === undefined) continue;
    placed.push(now);
    byId.delete(before.id);
  }
  return [...byId.values(), ...placed];
}

/**
 * `list` against `order` (the mode's order of an earlier list): the ideas whose place cannot have changed,
 * still in order, and those that changed or are new. Ideas gone are in neither.
 */
function splitOrder<T extends IdeaCard>(order: readonly T[], list: readonly T[], mode: SortMode): { kept: SortEntry<T>[]; moved: SortEntry<T>[] } {
  const indexOf = new Map<string, number>();
  list.forEach((idea, index) => indexOf.set(idea.id, index));
  const seen = new Uint8Array(list.length);
  const kept: SortEntry<T>[] = [];
  const moved: SortEntry<T>[] = [];
  for (const before of order) {
    const index = indexOf.get(before.id);
    if (index === undefined) continue;
    seen[index] = 1;
    const now = list[index];
    (orderKeyChanged(before, now, mode) ? moved : kept).push(sortEntry(now, index));
  }
  for (let index = 0; index < list.length; index++) if (!seen[index]) moved.push(sortEntry(list[index], index));
  return { kept, moved };
}

/** The ideas of two runs sorted by `compare`, merged into one. */
function merge<T extends IdeaCard>(a: readonly SortEntry<T>[], b: readonly SortEntry<T>[], compare: (x: SortEntry, y: SortEntry) => number): T[] {
  const out = new Array<T>(a.length + b.length);
  let i = 0;
  let j = 0;
  let k = 0;
  while (i < a.length && j < b.length) out[k++] = compare(a[i], b[j]) <= 0 ? a[i++].idea : b[j++].idea;
  while (i < a.length) out[k++] = a[i++].idea;
  while (j < b.length) out[k++] = b[j++].idea;
  return out;
}

export class SortedIdeas<T extends IdeaCard = IdeaCard> {
  order = $state.raw<T[]>([]);
  private list: readonly T[] = [];
  private mode: SortMode | null = null;
  /** Whether `order` is the mode's order of `list` (no sort is under way). */
  private settled = true;
  private job = 0;

  constructor(private readonly slices: SliceOptions = {}) {}

  /** Follows a new list or a new mode. */
  update(list: readonly T[], mode: SortMode): void {
    if (list === this.list && mode === this.mode) return;
    const sameMode = mode === this.mode;
    const listBefore = this.list;
    this.list = list;
    this.mode = mode;
    const job = ++this.job;
    const compare = entryOrder(mode);
    if (sameMode && this.settled) {
      const { kept, moved } = splitOrder(this.order, list, mode);
      if (moved.length <= SORT_AT_ONCE) {
        this.order = merge(kept, moved.sort(compare), compare);
        return;
      }
      // Mostly a page of the listing, older than what is shown: after it until it is sorted in.
      this.order = [...kept, ...moved].map((entry) => entry.idea);
      this.settled = false;
      void sortInSlices(moved, compare, () => job !== this.job, this.slices).then((sorted) => {
        if (!sorted || job !== this.job) return;
        this.order = merge(kept, sorted, compare);
        this.settled = true;
      });
      return;
    }
    if (list.length <= SORT_AT_ONCE) {
      this.order = sortIdeas(list, mode);
      this.settled = true;
      return;
    }
    // Only the mode changed: the order shown is already the list's.
    if (list !== listBefore) this.order = carryOver(this.order, list);
    this.settled = false;
    void this.sortAll(list, compare, job);
  }

  private async sortAll(list: readonly T[], compare: (a: SortEntry, b: SortEntry) => number, job: number): Promise<void> {
    const stale = () => job !== this.job;
    const entries = await mapInSlices(list, (idea, index) => sortEntry(idea, index), stale, this.slices);
    const sorted = entries && (await sortInSlices(entries, compare, stale, this.slices));
    if (!sorted || stale()) return;
    this.order = sorted.map((entry) => entry.idea);
    this.settled = true;
  }
}
