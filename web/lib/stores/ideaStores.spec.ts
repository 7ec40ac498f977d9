// The ideas, groups and search stores through the real bridge, against a simulated host.
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, HostError } from '../../tests/fakeHost';
import { isWholeIdea, type Group, type Idea } from '$lib/api/types';

vi.mock('$lib/diagnostics/analytics', () => ({ captureAnalyticsEvent: vi.fn() }));

// The ideas store starts listening as soon as it is loaded, so the host must exist first.
const host = new FakeHost();
const { ideas, FIRST_PAGE, PAGE } = await import('./ideas.svelte');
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
    host.handle('list_idea_cards', () => {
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

describe('loading in pages', () => {
  type Args = { limit: number; afterCreatedAt: string | null; afterId: string | null };
  // A stored list, newest first, listed as the native side pages it.
  const stored = (count: number) =>
    Array.from({ length: count }, (_, i) => {
      const n = count - i;
      const at = new Date(Date.UTC(2025, 0, 1, 0, 0, n)).toISOString();
      return { ...idea(`i${n}`, { text: `idea ${n}`, zones: [] }), created_at: at, updated_at: at };
    });
  const card = ({ attachments: _, ...rest }: Idea) => ({ ...rest, content: JSON.stringify({ text: JSON.parse(rest.content).text }) });
  function serve(rows: Idea[]) {
    host.handle('list_idea_cards', (r) => {
      const { limit, afterId } = r.args as Args;
      const from = afterId === null ? 0 : rows.findIndex((row) => row.id === afterId) + 1;
      return rows.slice(from, from + limit).map(card);
    });
    host.handle('get_whole_idea', (r) => rows.find((row) => row.id === (r.args as { id: string }).id));
  }
  // Answers the first held request of `cmd`, letting the page act between answers.
  async function answerNext(cmd = 'list_idea_cards'): Promise<void> {
    await vi.waitFor(() => expect(host.held.some((r) => r.cmd === cmd)).toBe(true));
    const at = host.held.findIndex((r) => r.cmd === cmd);
    host.answer(host.held.splice(at, 1)[0]);
    await Promise.resolve();
  }

  beforeEach(() => {
    ideas.current = [];
  });
  afterEach(() => {
    host.autoReply = true;
  });

  it('shows a first load page by page, each after the last card of the one before', async () => {
    const rows = stored(FIRST_PAGE + PAGE + 5);
    serve(rows);
    host.autoReply = false;
    const loading = ideas.load();
    await answerNext();
    await vi.waitFor(() => expect(ideas.current).toHaveLength(FIRST_PAGE));
    await answerNext();
    await vi.waitFor(() => expect(ideas.current).toHaveLength(FIRST_PAGE + PAGE));
    await answerNext();
    await loading;
    expect(ideas.current.map((i) => i.id)).toEqual(rows.map((row) => row.id));
    expect(argsOf('list_idea_cards')).toEqual([
      { limit: FIRST_PAGE, afterCreatedAt: null, afterId: null },
      { limit: PAGE, afterCreatedAt: rows[FIRST_PAGE - 1].created_at, afterId: rows[FIRST_PAGE - 1].id },
      { limit: PAGE, afterCreatedAt: rows[FIRST_PAGE + PAGE - 1].created_at, afterId: rows[FIRST_PAGE + PAGE - 1].id },
    ]);
  });

  it('keeps what changed here while its pages were read', async () => {
    const rows = stored(FIRST_PAGE + 10);
    serve(rows);
    host.handle('delete_idea', () => null);
    host.handle('update_idea', (r) => ({ ...rows[1], content: (r.args as { content: string }).content, updated_at: '2026-01-01T00:00:00.000Z' }));
    host.autoReply = false;
    const loading = ideas.load();
    await answerNext();
    await vi.waitFor(() => expect(ideas.current).toHaveLength(FIRST_PAGE));
    // A new idea arrives, one is deleted and one changed before the last page comes.
    host.emit('idea_created', idea('fresh'));
    const removing = ideas.remove(rows[FIRST_PAGE + 2].id);
    await answerNext('delete_idea');
    await removing;
    const updating = ideas.updateIdea(rows[1].id, '{"text":"changed"}');
    await answerNext('update_idea');
    await updating;
    await answerNext();
    await loading;
    const ids = ideas.current.map((i) => i.id);
    expect(ids[0]).toBe('fresh');
    expect(ids).not.toContain(rows[FIRST_PAGE + 2].id);
    expect(ids).toHaveLength(rows.length);
    expect(ideas.current.find((i) => i.id === rows[1].id)?.content).toBe('{"text":"changed"}');
  });

  it('reads an idea whole once, and a reload keeps it whole until it changes', async () => {
    const rows = stored(3);
    serve(rows);
    await ideas.load();
    expect(isWholeIdea(ideas.current[0])).toBe(false);
    const whole = await ideas.whole(rows[0].id);
    expect(whole.content).toBe(rows[0].content);
    expect(ideas.current[0]).toBe(whole);
    expect(await ideas.whole(rows[0].id)).toBe(whole);
    expect(host.commands().filter((c) => c === 'get_whole_idea')).toHaveLength(1);

    await ideas.load();
    expect(ideas.current[0]).toBe(whole);
    rows[0] = { ...rows[0], content: '{"text":"edited"}', updated_at: '2026-01-01T00:00:00.000Z' };
    await ideas.load();
    expect(isWholeIdea(ideas.current[0])).toBe(false);
    expect(JSON.parse(ideas.current[0].content).text).toBe('edited');
  });

  it('turns a listed card into a canvas from its whole content', async () => {
    const rows = stored(1);
    rows[0] = { ...rows[0], content: JSON.stringify({ text: '<div>long</div>', canvasSettings: { autoSaveMode: 'off' } }) };
    serve(rows);
    host.handle('update_idea', (r) => ({ ...rows[0], content: (r.args as { content: string }).content }));
    await ideas.load();
    const converted = JSON.parse((await ideas.convertToSpace(rows[0].id)).content);
    expect(converted).toMatchObject({ text: '<div>long</div>', isSpace: true, canvasSettings: { autoSaveMode: 'off' } });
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
