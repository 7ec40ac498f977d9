// A note of megabytes (20 MB ones come in by import): the home page reads it once, and only its head.
import { afterEach, expect, it, vi } from 'vitest';
import type { Idea } from '$lib/api/types';
import { filterIdeas } from '$lib/stores/searchQuery.svelte';
import { ideaSummary, SUMMARY_TEXT_LIMIT } from './ideaSummary';
import { sortIdeas } from './sorting';

const idea = (id: string, text: string): Idea => ({
  id,
  content: JSON.stringify({ text, strokes: [] }),
  group_id: null,
  created_at: '2025-01-01T00:00:00Z',
  updated_at: '2025-01-01T00:00:00Z',
  attachments: [],
});

afterEach(() => vi.restoreAllMocks());

it('searches and sorts a note of megabytes by its head, reading its content once', () => {
  const huge = idea('huge', `Alpha <b>start</b> ${'x '.repeat(2 * 1024 * 1024)} buried`);
  const small = idea('small', 'beta');
  const parse = vi.spyOn(JSON, 'parse');
  for (const query of ['alpha start', 'beta', 'x', 'buried']) filterIdeas([huge, small], query);
  sortIdeas([small, huge], 'title-ascending');
  expect(parse.mock.calls.filter(([text]) => text === huge.content)).toHaveLength(1);

  expect(filterIdeas([huge, small], 'alpha start').map((i) => i.id)).toEqual(['huge']);
  // Text past the head is not looked at.
  expect(filterIdeas([huge, small], 'buried')).toEqual([]);
  expect(sortIdeas([small, huge], 'title-ascending').map((i) => i.id)).toEqual(['huge', 'small']);
  expect(ideaSummary(huge).search.length).toBeLessThanOrEqual(SUMMARY_TEXT_LIMIT);
});

it('keeps canvases and pending imports apart as their content says', () => {
  const canvas: Idea = { ...idea('c', ''), content: JSON.stringify({ text: '', isSpace: true, spaceName: 'Plan', remoteImagesTrusted: false }) };
  const times = { created: Date.parse('2025-01-01T00:00:00Z'), updated: Date.parse('2025-01-01T00:00:00Z') };
  expect(ideaSummary(canvas)).toEqual({ isSpace: true, pendingImport: true, title: 'Plan', search: 'plan', ...times });
  expect(ideaSummary(idea('n', 'a &amp; b'))).toEqual({ isSpace: false, pendingImport: false, title: 'a &amp; b', search: 'a & b', ...times });
});
