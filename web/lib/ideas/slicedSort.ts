// A stable merge sort, a map and a filter that work in slices of a few milliseconds and yield between them, so
// that a window keeps drawing frames while a long list is sorted with a slow comparison or searched.

/**
 * Runs `resume` in a task of its own soon: a message, which a hidden window runs without the delay it
 * puts on its timers.
 */
export function nextTask(resume: () => void): void {
  const { port1, port2 } = new MessageChannel();
  port1.onmessage = () => {
    port1.close();
    resume();
  };
  port2.postMessage(null);
}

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
  { budgetMs = 8, next = nextTask, now = () => performance.now() }: SliceOptions = {},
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

/** Runs `step` for each index below `count`, in slices; false when `cancelled` turned true before the end. */
export async function forEachInSlices(
  count: number,
  step: (at: number) => void,
  cancelled: () => boolean,
  { budgetMs = 8, next = nextTask, now = () => performance.now() }: SliceOptions = {},
): Promise<boolean> {
  let at = 0;
  while (at < count) {
    if (cancelled()) return false;
    const end = now() + budgetMs;
    do {
      const stop = Math.min(count, at + 32);
      for (; at < stop; at++) step(at);
    } while (at < count && now() < end);
    if (at < count) await new Promise<void>((resume) => next(resume));
  }
  return !cancelled();
}

/** The items that `keep` holds for, in order; null when `cancelled` turned true before it was done. */
export async function filterInSlices<T>(items: readonly T[], keep: (item: T) => boolean, cancelled: () => boolean, options?: SliceOptions): Promise<T[] | null> {
  const kept: T[] = [];
  const done = await forEachInSlices(items.length, (at) => void (keep(items[at]) && kept.push(items[at])), cancelled, options);
  return done ? kept : null;
}

/** `make` of each item, in order; null when `cancelled` turned true before it was done. */
export async function mapInSlices<T, U>(items: readonly T[], make: (item: T, index: number) => U, cancelled: () => boolean, options?: SliceOptions): Promise<U[] | null> {
  const made = new Array<U>(items.length);
  const done = await forEachInSlices(items.length, (at) => (made[at] = make(items[at], at)), cancelled, options);
  return done ? made : null;
}
