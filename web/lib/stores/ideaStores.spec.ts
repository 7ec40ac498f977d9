// The ideas, groups and search stores through the real bridge, against a simulated host.
import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, HostError } from '../../tests/fakeHost';
import type { Group, Idea } from '$lib/api/types';

vi.mock('$lib/diagnostics/analytics', () => ({ captureAnalyticsEvent: vi.fn() }));

// The ideas store starts listening as soon as it is loaded, so the host must exist first.
const host = new FakeHost();
const { ideas } = await import('./ideas.svelte');
const { groups } = await import('./groups.svelte');
const { searchQuery, filteredIdeas } = await import('./searchQuery.svelte');
const { captureAnalyticsEvent } = await import('$lib/diagnostics/analytics');

afterAll(() => host.dispose());

const idea = (id: string, content: unknown = { text: id }, group_id: string | null = null): Idea => ({
  id,
  content: typeof content === 'string' ? content : JSON.stringify(content),
  group_id,
  created_at: '2025-01-01T00:00:00Z',
  updated_at: '2025-01-01T00:00:00Z',
  attachments: [],
});
const group = (id: string, order_index: number): Group => ({ id, name: id, order_index });
const argsOf = (cmd: string) => host.requests.filter((r) => r.cmd === cmd).map((r) => r.args);

beforeEach(() => {
  host.requests.length = 0;
  ideas.current = [idea('a', { text: 'a' }, 'g1'), idea('b', { text: 'b' }, 'g1'), idea('c')];
  groups.current = [group('g1', 0), group('g2', 1)];
  searchQuery.current = '';
});

describe('ideas', () => {
  it('lists a new idea once, whether it arrives by event, by the answer of add, or both', async () => {
    host.handle('create_idea', () => {
      host.emit('idea_created', idea('n'));
      return idea('n');
    });
    const created = await ideas.add('{"text":"n"}', [], 'g2');
    expect(created.id).toBe('n');
    host.emit('idea_created', idea('n'));
    host.emit('idea_created', idea('m'));
    expect(ideas.current.map((i) => i.id)).toEqual(['m', 'n', 'a', 'b', 'c']);
    expect(argsOf('create_idea')).toEqual([{ content: '{"text":"n"}', attachments: [], groupId: 'g2' }]);
    expect(captureAnalyticsEvent).toHaveBeenCalledWith('idea_created', { has_attachments: false, attachment_count: 0, in_group: true });
  });

  it('replaces changed ideas in place and drops deleted ones', async () => {
    host.handle('update_ideas_group', (r) => (r.args as { ids: string[] }).ids.map((id) => idea(id, { text: id }, 'g2')));
    host.handle('delete_ideas', () => null);
    await ideas.updateManyGroups(['c', 'a'], 'g2');
    expect(ideas.current.map((i) => [i.id, i.group_id])).toEqual([['a', 'g2'], ['b', 'g1'], ['c', 'g2']]);
    await ideas.updateManyGroups([], null);
    await ideas.removeMany([]);
    await ideas.removeMany(['a', 'c']);
    expect(ideas.current.map((i) => i.id)).toEqual(['b']);
    expect(host.commands()).toEqual(['update_ideas_group', 'delete_ideas']);
  });

  it('logs and rethrows a failed change, leaving the list alone', async () => {
    host.handle('delete_idea', () => {
      throw new HostError('Query returned no rows');
    });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(ideas.remove('a')).rejects.toThrow('deleteIdea failed: Query returned no rows');
    expect(log).toHaveBeenCalledWith('Failed to delete idea:', expect.anything());
    expect(ideas.current).toHaveLength(3);
  });

  it('keeps the list when loading fails', async () => {
    host.handle('get_all_ideas', () => {
      throw new HostError('database is locked');
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await ideas.load();
    expect(ideas.current).toHaveLength(3);
  });

  it('converts a note into a canvas, and fails for an idea it does not hold', async () => {
    host.handle('update_idea', (r) => ({ ...idea('c'), content: (r.args as { content: string }).content }));
    const converted = await ideas.convertToSpace('c');
    expect(JSON.parse(converted.content)).toMatchObject({ text: 'c', isSpace: true });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(ideas.convertToSpace('zzz')).rejects.toThrow('Idea not found');
    expect(ideas.error).toBe('Idea not found');
  });
});

describe('groups', () => {
  it('removing a group leaves its ideas listed without a group', async () => {
    host.handle('delete_group', () => null);
    await groups.remove('g1');
    expect(groups.current.map((g) => g.id)).toEqual(['g2']);
    expect(ideas.current.map((i) => i.group_id)).toEqual([null, null, null]);
  });

  it('reorders at once, drops unknown ids, and restores the stored order when refused', async () => {
    host.handle('reorder_groups', () => null);
    await groups.reorder(['g2', 'nope', 'g1']);
    expect(groups.current).toEqual([group('g2', 0), group('g1', 2)]);

    host.handle('reorder_groups', () => {
      throw new HostError('bad');
    });
    host.handle('get_all_groups', () => [group('g1', 0), group('g2', 1)]);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(groups.reorder(['g2', 'g1'])).rejects.toThrow('reorderGroups failed: bad');
    expect(groups.current.map((g) => g.id)).toEqual(['g1', 'g2']);
  });

  it('adds a group and reloads the list', async () => {
    host.handle('create_group', () => group('g3', 0));
    host.handle('get_all_groups', () => [group('g3', 0), group('g1', 1), group('g2', 2)]);
    expect((await groups.add('g3')).id).toBe('g3');
    expect(groups.current.map((g) => g.id)).toEqual(['g3', 'g1', 'g2']);
  });
});

describe('search', () => {
  it.each([
    ['  Hello   World ', ['note', 'canvas']],
    ['canvas', ['unnamed']],
    ['&', ['amp']],
    ['   ', ['note', 'canvas', 'unnamed', 'amp']],
  ])('%j finds %j', (query, found) => {
    ideas.current = [
      idea('note', { text: '<b>hello</b>\n<i>world</i>' }),
      idea('canvas', { text: '', isSpace: true, spaceName: 'Hello World' }),
      idea('unnamed', { text: 'x', isSpace: true, spaceName: '' }),
      idea('amp', 'fish &amp; chips'),
    ];
    searchQuery.current = query;
    expect(filteredIdeas.current.map((i) => i.id)).toEqual(found);
  });
});
