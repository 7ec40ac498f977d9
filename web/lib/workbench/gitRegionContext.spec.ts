// A workbench opened from a panel (a worktree "in a new workbench") and the element it goes beside.
import { describe, expect, it, vi } from 'vitest';
import { workbenchElement, type ResourceCanvas } from '$lib/canvas/structures/resourceActions';
import { defaultUiState } from './records';
import { NOT_PLACED, openBeside, pickChatRun } from './gitRegionContext';
import { rememberPanelCanvas } from './panelCanvas';
import type { Workbench, WorkbenchRun } from './types';

vi.mock('$lib/bridge/plugins', () => ({ shellOpen: vi.fn() }));

const record = (id: string): Workbench => ({
  id,
  idea_id: 'i',
  title: 'shop-feat',
  workspace: { provider: 'local-folder', locator: { path: '/x/shop-feat' } },
  workspace_key: '/x/shop-feat',
  ui_state: defaultUiState(),
  created_at: 't',
  updated_at: 't',
  missing: false,
});

function canvasWith(surface: HTMLElement) {
  const remembered: string[] = [];
  const canvas = {
    surface,
    takeSnapshot: vi.fn(),
    rememberWorkbench: (w: Workbench) => remembered.push(w.id),
    bindElement: vi.fn(),
    markChanged: vi.fn(),
    layoutChanged: vi.fn(),
  } as unknown as ResourceCanvas;
  return { canvas, remembered };
}

describe('openBeside', () => {
  it('places it beside the element that holds the panel now, also after an undo replaced that element', async () => {
    const surface = document.createElement('div');
    document.body.append(surface);
    const { canvas, remembered } = canvasWith(surface);
    const before = workbenchElement(record('w1'), 100, 50, '800px', '600px');
    surface.append(before);
    rememberPanelCanvas(before, canvas);
    const node = document.createElement('div');
    before.querySelector('.workbench-resource-root')!.append(node);
    // An undo: the surface's markup is replaced and the panel moves into the restored element.
    const restored = workbenchElement(record('w1'), 100, 50, '800px', '600px');
    before.replaceWith(restored);
    rememberPanelCanvas(restored, canvas);
    restored.querySelector('.workbench-resource-root')!.append(node);

    const remove = vi.fn(async () => null);
    await openBeside(node, record('w2'), remove);
    const placed = surface.querySelector<HTMLElement>('.workbench-structure[data-structure-id="w2"]');
    expect([placed?.style.left, placed?.style.top, placed?.style.width]).toEqual(['940px', '50px', '800px']);
    expect(remembered).toEqual(['w2']);
    expect(remove).not.toHaveBeenCalled();
    surface.remove();
  });

  it('deletes the new workbench again when the panel is on no canvas, and says so', async () => {
    const remove = vi.fn(async () => null);
    await expect(openBeside(document.createElement('div'), record('w2'), remove)).rejects.toThrow(NOT_PLACED);
    expect(remove).toHaveBeenCalledWith('w2');
  });
});

// Newest first, as the run list comes.
const runs = [
  { id: 'r3', chat_id: 'other' },
  { id: 'r2', chat_id: 'c1' },
  { id: 'r1', chat_id: 'c1' },
] as WorkbenchRun[];

describe('the run "Last turn" shows', () => {
  it.each([
    ['the newest of the selected chat', 'c1', null, 'r2'],
    ['the selected run of that chat', 'c1', 'r1', 'r1'],
    ["not another chat's selected run", 'c1', 'r3', 'r2'],
    ['none for a new, empty chat, whatever was selected before', 'new', 'r3', null],
    ['none without a selected chat', null, null, null],
  ])('%s', (_, chat, selected, expected) => expect(pickChatRun(runs, chat, selected)).toBe(expected));
});
