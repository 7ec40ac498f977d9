import { describe, expect, it, vi } from 'vitest';
import type { Idea } from '$lib/api/types';
import { confirmOpenImported, OPEN_IMPORTED_TEXT, OPEN_IMPORTED_TITLE } from './acknowledge';

const idea = (content: Record<string, unknown>): Idea => ({
  id: 'i1',
  content: JSON.stringify(content),
  group_id: null,
  created_at: 't',
  updated_at: 't',
  attachments: [],
});
const pending = { text: '', isSpace: true, remoteImagesTrusted: false, spaceName: 'Plan' };

describe('opening an imported canvas', () => {
  it('asks only for a canvas that is imported and not yet accepted', async () => {
    for (const content of [{ ...pending, importWarningAcknowledged: true }, { ...pending, remoteImagesTrusted: true }, { ...pending, isSpace: false }]) {
      const confirm = vi.fn(async () => false);
      expect(await confirmOpenImported(idea(content), { confirm, updateIdea: vi.fn(), notice: vi.fn() })).toBe(true);
      expect(confirm).not.toHaveBeenCalled();
    }
  });

  it('stores the acceptance before it opens; declined or unstored, it stays closed', async () => {
    const updateIdea = vi.fn(async (id: string, content: string) => ({ ...idea({}), id, content }));
    const confirm = vi.fn(async () => true);
    expect(await confirmOpenImported(idea(pending), { confirm, updateIdea, notice: vi.fn() })).toBe(true);
    expect(confirm).toHaveBeenCalledWith({ title: OPEN_IMPORTED_TITLE, message: OPEN_IMPORTED_TEXT, confirmLabel: 'Open Canvas', tone: 'neutral' });
    expect(JSON.parse(updateIdea.mock.calls[0][1])).toEqual({ ...pending, importWarningAcknowledged: true });

    const declined = vi.fn();
    expect(await confirmOpenImported(idea(pending), { confirm: async () => false, updateIdea: declined, notice: vi.fn() })).toBe(false);
    expect(declined).not.toHaveBeenCalled();

    const notice = vi.fn();
    const failing = vi.fn(async () => Promise.reject(new Error('locked')));
    expect(await confirmOpenImported(idea(pending), { confirm, updateIdea: failing, notice })).toBe(false);
    expect(notice).toHaveBeenCalledWith('error', 'Could not open imported canvas.', 6000);
  });
});
