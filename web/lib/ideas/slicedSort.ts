// A stable merge sort that works in slices of a few milliseconds and yields between them, so that a
// window keeps drawing frames while a long list is sorted with a slow comparison.

export interface SliceOptions {
  /** Work per slice, in milliseconds. */
  budgetMs?: number;
  /** Runs the next slice later (a new task by default). */
  next?: (resume: () => void) => void;
  now?: () => number;
}

const RUN = 16;
const CHUNK = 2048;

/** The sorted copy, or null when `cancelled` turned true before it was done. */
export function sortInSlices<T>(
  items: readonly T[],
  compare: (a: T, b: T) => number,
  cancelled: () => boolean,
  { budgetMs = 8, next = (resume) => setTimeout(resume, 0), now = () => performance.now() }: SliceOptions = {},
): Promise<T[] | null> {
  const n = items.length;
  let from = items.slice();
  let to: T[] = new Array<T>(n);
  let runStart = 0;
  let width = RUN;
  // The merge under way: [lo, mid) with [mid, hi) into `to`, read at i and j, written at k.
  let lo = 0;
  let mid = 0;
  let hi = 0;
  let i = 0;
  let j = 0;
  let k = 0;
  let merging = false;

  const sortRun = () => {
    const end = Math.min(runStart + RUN, n);
    for (let at = runStart + 1; at < end; at++) {
      const item = from[at];
      let back = at - 1;
      while (back >= runStart && compare(from[back], item) > 0) {
        from[back + 1] = from[back];
        back--;
      }
      from[back + 1] = item;
    }
    runStart = end;
  };

  // Merges up to CHUNK items; answers true once every pass is done.
  const mergeSome = (): boolean => {
    if (!merging) {
      if (width >= n) return true;
      mid = Math.min(lo + width, n);
      hi = Math.min(lo + 2 * width, n);
      i = lo;
      j = mid;
      k = lo;
      merging = true;
    }
    const stop = Math.min(hi, k + CHUNK);
    while (k < stop) to[k++] = i < mid && (j >= hi || compare(from[i], from[j]) <= 0) ? from[i++] : from[j++];
    if (k < hi) return false;
    merging = false;
    lo = hi;
    if (lo >= n) {
      [from, to] = [to, from];
      width *= 2;
      lo = 0;
    }
    return false;
  };

  return new Promise((resolve) => {
    const slice = () => {
      if (cancelled()) return resolve(null);
      const end = now() + budgetMs;
      do {
        if (runStart < n) sortRun();
        else if (mergeSome()) return resolve(from);
      } while (now() < end);
      next(slice);
    };
    slice();
  });
}
