import { describe, expect, it, vi } from 'vitest';
import { SelectedIdeas } from './selectedIdeas.svelte';
import { IdeaSelection } from './selection.svelte';

function setUp({ confirmed = true, fail = false } = {}) {
  const selection = new IdeaSelection();
  selection.contextMenu('a');
  selection.toggle('b');
  const stores = {
    removeMany: vi.fn(async () => (fail ? Promise.reject(new Error('no')) : undefined)),
    updateManyGroups: vi.fn(async () => (fail ? Promise.reject(new Error('no')) : undefined)),
    addGroup: vi.fn(async () => ({ id: 'g2' })),
  };
  const confirm = vi.fn(async () => confirmed);
  return { selection, stores, confirm, selected: new SelectedIdeas(selection, stores, confirm) };
}

describe('SelectedIdeas', () => {
  it('deletes the selected ideas once confirmed and ends the selection', async () => {
    const { selection, stores, confirm, selected } = setUp();
    await selected.delete();
    expect(confirm).toHaveBeenCalledWith(expect.objectContaining({ title: 'Delete 2 ideas?' }));
    expect(stores.removeMany).toHaveBeenCalledWith(['a', 'b']);
    expect(selection.mode).toBe(false);
  });

  it.each([
    ['declined', { confirmed: false }],
    ['failed', { fail: true }],
  ])('keeps the selection when the delete is %s', async (_name, options) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { selection, selected } = setUp(options);
    await selected.delete();
    expect(selection.selected).toEqual(['a', 'b']);
  });

  it('moves into a new group, busy while it runs, and keeps the dialog open on failure', async () => {
    const { selection, stores, selected } = setUp();
    selection.moveOpen = true;
    const moving = selected.createGroupAndMove('New');
    expect(selected.moving).toBe(true);
    await moving;
    expect(stores.updateManyGroups).toHaveBeenCalledWith(['a', 'b'], 'g2');
    expect([selected.moving, selection.moveOpen, selection.mode]).toEqual([false, false, false]);

    vi.spyOn(console, 'error').mockImplementation(() => {});
    const failing = setUp({ fail: true });
    failing.selection.moveOpen = true;
    await failing.selected.move(null);
    expect([failing.selected.moving, failing.selection.moveOpen]).toEqual([false, true]);
  });
});
