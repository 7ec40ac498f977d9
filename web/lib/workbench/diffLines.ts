// Added and removed line counts of one change, for the review list.

const splitLines = (text: string | null): string[] => {
  if (text === null || text === '') return [];
  const lines = text.split('\n');
  if (lines.at(-1) === '') lines.pop();
  return lines;
};

// Beyond this many cells the middle is counted as replaced whole instead of matched line by line.
const MATCH_LIMIT = 4_000_000;

/** Lines only in `after` (added) and only in `before` (removed), by a longest common subsequence. */
export function lineCounts(before: string | null, after: string | null): { added: number; removed: number } {
  const a = splitLines(before);
  const b = splitLines(after);
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  const n = endA - start;
  const m = endB - start;
  if (n === 0 || m === 0 || n * m > MATCH_LIMIT) return { added: m, removed: n };
  // One row of the table at a time: common[j] is the LCS length of a[start..i) and b[start..start+j).
  let previous = new Uint32Array(m + 1);
  let current = new Uint32Array(m + 1);
  for (let i = 0; i < n; i++) {
    const line = a[start + i];
    for (let j = 0; j < m; j++) {
      current[j + 1] = line === b[start + j] ? previous[j] + 1 : Math.max(previous[j + 1], current[j]);
    }
    [previous, current] = [current, previous];
  }
  const common = previous[m];
  return { added: m - common, removed: n - common };
}
