// The kept order always ends as a fresh stable sort of the list would give it, however the list changed.
import { describe, expect, it, vi } from 'vitest';
import type { IdeaCard } from '$lib/api/types';
import { SORT_AT_ONCE, SortedIdeas } from './sortedIdeas.svelte';
import { sortInSlices } from './slicedSort';
import { sortIdeas, type SortMode } from './sorting';

const MODES: SortMode[] = ['date-created', 'last-modified', 'title-ascending', 'title-descending'];

// Few distinct titles and times, so that ties decide much of the order.
function card(n: number, variant = 0): IdeaCard {
  const at = (k: number) => new Date(Date.UTC(2025, 0, 1 + (k % 5))).toISOString();
  return {
    id: `i${String(n).padStart(6, '0')}`,
    content: JSON.stringify({ text: `Idea ${(n * 7 + variant) % 13}` }),
    group_id: null,
    created_at: at(n),
    updated_at: at(n * 3 + variant),
  };
}

const list = (count: number) => Array.from({ length: count }, (_, n) => card(n));
const ids = (ideas: readonly IdeaCard[]) => ideas.map((idea) => idea.id);

const SLICES = { budgetMs: 1, next: (resume: () => void) => setTimeout(resume, 0) };

describe.each(MODES)('%s', (mode) => {
  it.each<[string, (ideas: IdeaCard[]) => IdeaCard[]]>([
    ['a changed idea moves', (ideas) => ideas.map((idea, i) => (i === 7 ? card(7, 5) : idea))],
    ['a new idea comes first in the list', (ideas) => [card(999), ...ideas]],
    ['a deleted idea goes', (ideas) => ideas.filter((_, i) => i !== 3)],
    ['a reload brings new records of the same ideas', (ideas) => ideas.map((idea) => ({ ...idea }))],
    ['many ideas change at once', (ideas) => ideas.map((idea, i) => (i % 2 ? card(i, 1) : idea))],
  ])('%s', (_, change) => {
    const sorted = new SortedIdeas();
    const before = list(600);
    sorted.update(before, mode);
    const after = change(before);
    sorted.update(after, mode);
    expect(ids(sorted.order)).toEqual(ids(sortIdeas(after, mode)));
    expect(sorted.order.every((idea) => after.includes(idea))).toBe(true);
  });

  it('sorts a batch of many new ideas in slices and merges it in, showing it after the rest meanwhile', async () => {
    const sorted = new SortedIdeas(SLICES);
    const before = list(600);
    sorted.update(before, mode);
    const shownBefore = ids(sorted.order);
    const after = [...before, ...Array.from({ length: SORT_AT_ONCE + 100 }, (_, n) => card(1000 + n))];
    sorted.update(after, mode);
    expect(ids(sorted.order.slice(0, 600))).toEqual(shownBefore);
    expect(sorted.order).toHaveLength(after.length);
    await vi.waitFor(() => expect(ids(sorted.order)).toEqual(ids(sortIdeas(after, mode))), { timeout: 10_000 });
  });

  it('sorts a long list in slices, showing the order before with the new records meanwhile', async () => {
    const sorted = new SortedIdeas(SLICES);
    const long = list(SORT_AT_ONCE + 100);
    const other = mode === 'date-created' ? 'title-ascending' : 'date-created';
    sorted.update(long, other);
    await vi.waitFor(() => expect(ids(sorted.order)).toEqual(ids(sortIdeas(long, other))), { timeout: 10_000 });
    sorted.update(long, mode);
    expect(ids(sorted.order)).toEqual(ids(sortIdeas(long, other)));
    await vi.waitFor(() => expect(ids(sorted.order)).toEqual(ids(sortIdeas(long, mode))), { timeout: 10_000 });
  });
});

it('a sort overtaken by a newer list gives way to it', async () => {
  const sorted = new SortedIdeas(SLICES);
  const first = list(SORT_AT_ONCE + 50);
  const second = [card(999_999), ...first.slice(1)];
  sorted.update(first, 'title-ascending');
  sorted.update(second, 'title-ascending');
  // Meanwhile the new record is shown, the one gone is not.
  expect(sorted.order[0]).toBe(second[0]);
  expect(sorted.order).not.toContain(first[0]);
  await vi.waitFor(() => expect(ids(sorted.order)).toEqual(ids(sortIdeas(second, 'title-ascending'))), { timeout: 10_000 });
});

it('the sliced sort is stable and matches the built-in one', async () => {
  const items = Array.from({ length: 1000 }, (_, i) => ({ key: (i * 37) % 11, at: i }));
  const sorted = await sortInSlices(items, (a, b) => a.key - b.key, () => false, { budgetMs: 0, next: (resume) => resume() });
  expect(sorted).toEqual([...items].sort((a, b) => a.key - b.key));
  expect(await sortInSlices(items, (a, b) => a.key - b.key, () => true)).toBeNull();
});
