// The home page's ideas in the chosen order, kept up to date as the list changes. A change of a few
// ideas moves only those; a new order of a long list is worked out in slices (a title order of 100,000
// ideas takes the better part of a second), and until it is done the order shown is the one before,
// holding the new records.
import type { IdeaCard } from '$lib/api/types';
import { sortInSlices, type SliceOptions } from './slicedSort';
import { entryOrder, orderKeyChanged, sortEntry, sortIdeas, type SortEntry, type SortMode } from './sorting';

/** Up to this many ideas are sorted at once. */
export const SORT_AT_ONCE = 5000;
/** More changed ideas than this are sorted anew rather than moved one by one. */
const MOVE_LIMIT = 256;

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
 * `order` (the mode's order of an earlier list) made the order of `list`: ideas gone are dropped, ideas
 * whose place may have changed and new ones are put in by a binary search. Null when too many moved.
 */
function patchOrder<T extends IdeaCard>(order: readonly T[], list: readonly T[], mode: SortMode): T[] | null {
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
    if (moved.length > MOVE_LIMIT) return null;
  }
  for (let index = 0; index < list.length; index++) {
    if (seen[index]) continue;
    moved.push(sortEntry(list[index], index));
    if (moved.length > MOVE_LIMIT) return null;
  }
  const compare = entryOrder(mode);
  for (const entry of moved) {
    let low = 0;
    let high = kept.length;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (compare(kept[middle], entry) < 0) low = middle + 1;
      else high = middle;
    }
    kept.splice(low, 0, entry);
  }
  return kept.map((entry) => entry.idea);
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
    this.list = list;
    this.mode = mode;
    const job = ++this.job;
    if (sameMode && this.settled) {
      const patched = patchOrder(this.order, list, mode);
      if (patched) {
        this.order = patched;
        return;
      }
    }
    if (list.length <= SORT_AT_ONCE) {
      this.order = sortIdeas(list, mode);
      this.settled = true;
      return;
    }
    this.order = carryOver(this.order, list);
    this.settled = false;
    const entries = list.map((idea, index) => sortEntry(idea, index));
    void sortInSlices(entries, entryOrder(mode), () => job !== this.job, this.slices).then((sorted) => {
      if (!sorted || job !== this.job) return;
      this.order = sorted.map((entry) => entry.idea);
      this.settled = true;
    });
  }
}
