import { expect, it } from 'vitest';
import type { Idea } from '$lib/api/types';
import { sortIdeas, type SortMode } from './sorting';

const idea = (id: string, text: string, created: string, updated = created): Idea => ({
  id,
  content: JSON.stringify({ text }),
  group_id: null,
  created_at: created,
  updated_at: updated,
  attachments: [],
});

const ideas = [
  idea('a', 'Idea 10', '2025-01-01T00:00:00Z', '2025-03-01T00:00:00Z'),
  idea('b', 'idea 2', '2025-01-03T00:00:00Z', '2025-03-01T00:00:00Z'),
  idea('c', 'Idea 1', '2025-01-02T00:00:00Z', '2025-02-01T00:00:00Z'),
  idea('d', 'Idea 1', 'not a time', '2025-01-01T00:00:00Z'),
];

it.each<[SortMode, string[]]>([
  ['date-created', ['b', 'c', 'a', 'd']],
  ['last-modified', ['b', 'a', 'c', 'd']],
  ['title-ascending', ['c', 'd', 'b', 'a']],
  ['title-descending', ['a', 'b', 'c', 'd']],
])('%s orders the ideas %j', (mode, order) => {
  expect(sortIdeas(ideas, mode).map((i) => i.id)).toEqual(order);
});
