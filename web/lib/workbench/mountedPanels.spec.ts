// The question a canvas close asks for the unsaved editor edits of the mounted panels.
import { describe, expect, it, vi } from 'vitest';
import type { WorkbenchPanelState } from './controllers/panel.svelte';
import { confirmDiscardPanelEdits, registerMountedPanel } from './mountedPanels';

const panel = (workbenchId: string, hasUnsavedEdits: boolean) => ({ workbenchId, editor: { hasUnsavedEdits } }) as unknown as WorkbenchPanelState;

describe('discarding the edits of mounted panels', () => {
  it.each([
    ['no panel', [], null, true],
    ['panels without edits', [false, false], null, true],
    ['a panel with edits, kept', [false, true], false, false],
    ['a panel with edits, discarded', [true], true, true],
  ] as const)('%s', async (_, edits, answer, goesOn) => {
    const unregister = edits.map((dirty, i) => registerMountedPanel(panel(`w${i}`, dirty)));
    const confirm = vi.fn(async () => answer === true);
    expect(await confirmDiscardPanelEdits(confirm)).toBe(goesOn);
    if (answer === null) expect(confirm).not.toHaveBeenCalled();
    else expect(confirm).toHaveBeenCalledWith(expect.objectContaining({ title: 'Discard unsaved changes?', confirmLabel: 'Discard' }));
    for (const stop of unregister) stop();
  });

  it("asks only for the named panels' edits (those an undo removes)", async () => {
    const unregister = [registerMountedPanel(panel('kept', true)), registerMountedPanel(panel('removed', false))];
    const confirm = vi.fn(async () => false);
    expect(await confirmDiscardPanelEdits(confirm, 'Undoing this removes its Workbench and discards them.', ['removed'])).toBe(true);
    expect(confirm).not.toHaveBeenCalled();
    expect(await confirmDiscardPanelEdits(confirm, 'Undoing this removes its Workbench and discards them.', ['kept'])).toBe(false);
    expect(confirm).toHaveBeenCalledWith(expect.objectContaining({ message: expect.stringContaining('Undoing this removes its Workbench') }));
    for (const stop of unregister) stop();
  });

  it('forgets a panel once it is unmounted', async () => {
    registerMountedPanel(panel('w', true))();
    const confirm = vi.fn(async () => false);
    expect(await confirmDiscardPanelEdits(confirm)).toBe(true);
    expect(confirm).not.toHaveBeenCalled();
  });
});
