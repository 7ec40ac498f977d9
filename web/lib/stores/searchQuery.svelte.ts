// The home page's search text and the ideas that match it.
import type { IdeaCard } from '$lib/api/types';
import { searchNeedle } from '$lib/ideas/content';
import { ideaSummary } from '$lib/ideas/ideaSummary';
import { ideas } from './ideas.svelte';

export const searchQuery = $state<{ current: string }>({ current: '' });

export function filterIdeas<T extends IdeaCard>(list: T[], query: string): T[] {
  const needle = searchNeedle(query);
  if (needle === null) return list;
  return list.filter((idea) => ideaSummary(idea).search.includes(needle));
}

const filtered = $derived(filterIdeas(ideas.current, searchQuery.current));

export const filteredIdeas = {
  get current(): IdeaCard[] {
    return filtered;
  },
};
