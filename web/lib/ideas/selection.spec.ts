import { expect, it } from 'vitest';
import { IdeaSelection } from './selection.svelte';

const shown = ['a', 'b', 'c', 'd', 'e'];

type Step = [string, string?];
const run = (steps: Step[]) => {
  const s = new IdeaSelection();
  let swallowed = false;
  for (const [action, id] of steps) {
    if (action === 'right') s.contextMenu(id!);
    else if (action === 'click') s.toggle(id!);
    else if (action === 'down') s.armDrag(id!);
    else if (action === 'enter') s.enter(id!);
    else if (action === 'up') swallowed = s.release();
    else if (action === 'all') s.selectAll(shown);
    s.keepValid(shown);
  }
  return { mode: s.mode, selected: s.selected, swallowed };
};

it.each<[string, Step[], { mode: boolean; selected: string[]; swallowed?: boolean }]>([
  ['right-click starts selection; again ends it', [['right', 'a']], { mode: true, selected: ['a'] }],
  ['right-click twice', [['right', 'a'], ['right', 'a']], { mode: false, selected: [] }],
  ['drag from an unselected card selects', [['down', 'a'], ['enter', 'b'], ['enter', 'c'], ['up']], { mode: true, selected: ['a', 'b', 'c'], swallowed: true }],
  ['drag from a selected card deselects', [['all'], ['down', 'a'], ['enter', 'b'], ['enter', 'c'], ['enter', 'd'], ['up']], { mode: true, selected: ['e'], swallowed: true }],
  ['a press without a drag swallows nothing', [['down', 'a'], ['up']], { mode: false, selected: [], swallowed: false }],
  ['select all twice restores the two', [['right', 'b'], ['click', 'd'], ['all'], ['all']], { mode: true, selected: ['b', 'd'] }],
  ['select all twice from nothing stays on, empty', [['all'], ['all']], { mode: true, selected: [] }],
  ['clicking the last selected card off ends selection', [['right', 'a'], ['click', 'a']], { mode: false, selected: [] }],
])('%s', (_name, steps, expected) => {
  expect(run(steps)).toMatchObject(expected);
});

it('drops selected ideas that are no longer shown, and ends when none remain', () => {
  const s = new IdeaSelection();
  s.contextMenu('a');
  s.contextMenu('z');
  s.keepValid(shown);
  expect(s.selected).toEqual(['a']);
  s.keepValid(['b']);
  expect(s.mode).toBe(false);
});

it('Escape closes the move dialog, then the menu, then selection mode', () => {
  const s = new IdeaSelection();
  s.contextMenu('a');
  s.menuOpen = true;
  s.moveOpen = true;
  expect([s.escape(), s.moveOpen, s.menuOpen]).toEqual([true, false, true]);
  expect([s.escape(), s.menuOpen, s.mode]).toEqual([true, false, true]);
  expect([s.escape(), s.mode, s.escape()]).toEqual([true, false, false]);
});
