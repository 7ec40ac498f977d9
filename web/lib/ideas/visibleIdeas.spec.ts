// What a search shows of the sorted ideas: at once for a changed list, in slices for a new search of a long
// one (the result before shown meanwhile), and always what a fresh filter of the whole list would give.
import { expect, it, vi } from 'vitest';
import type { IdeaCard } from '$lib/api/types';
import { SEARCH_AT_ONCE, VisibleIdeas } from './visibleIdeas.svelte';

const card = (n: number, extra: Record<string, unknown> = {}): IdeaCard => ({
  id: `i${n}`,
  content: JSON.stringify({ text: `<div>Idea w${n}x</div>`, ...extra }),
  group_id: null,
  created_at: '2025-01-01T00:00:00Z',
  updated_at: '2025-01-01T00:00:00Z',
});
const ids = (ideas: readonly IdeaCard[]) => ideas.map((idea) => idea.id);
const SLICES = { budgetMs: 1, next: (resume: () => void) => setTimeout(resume, 0) };

it('searches a long list in slices, typing on narrows the last result, and a changed list shows at once', async () => {
  const order = Array.from({ length: SEARCH_AT_ONCE + 500 }, (_, n) => card(n));
  // An imported canvas still waiting for its warning is never shown.
  order[3] = card(3, { remoteImagesTrusted: false });
  const visible = new VisibleIdeas(SLICES);
  visible.update(order, null);
  expect(visible.current).toHaveLength(order.length - 1);
  expect(ids(visible.current)).not.toContain('i3');

  visible.update(order, 'w1');
  expect(visible.current).toHaveLength(order.length - 1);
  const ones = ids(order).filter((id) => id.startsWith('i1'));
  await vi.waitFor(() => expect(ids(visible.current)).toEqual(ones));

  // A newer needle overtakes one still being worked out.
  visible.update(order, 'w12');
  visible.update(order, 'w123');
  await vi.waitFor(() => expect(ids(visible.current)).toEqual(ids(order).filter((id) => id.startsWith('i123'))));
  visible.update(order, 'w1234x');
  await vi.waitFor(() => expect(ids(visible.current)).toEqual(['i1234']));

  const changed = [card(999_999), ...order.filter((idea) => idea.id !== 'i1234')];
  visible.update(changed, 'w1234x');
  expect(visible.current).toEqual([]);
  visible.update(changed, 'w99999');
  await vi.waitFor(() => expect(ids(visible.current)).toEqual(['i999999']));
});
