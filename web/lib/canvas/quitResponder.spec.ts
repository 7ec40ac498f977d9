// The answer to the host's quit request when Workbench editors hold unsaved edits.
import { describe, expect, it, vi } from 'vitest';
import type { WorkbenchPanelState } from '$lib/workbench/controllers/panel.svelte';
import { registerMountedPanel } from '$lib/workbench/mountedPanels';
import { quitResponder } from './commandBus.svelte';

const panel = (hasUnsavedEdits: boolean) => ({ workbenchId: 'w', editor: { hasUnsavedEdits } }) as unknown as WorkbenchPanelState;

function setup(edits: boolean, { quit = true, stillWaiting = true } = {}) {
  const calls: string[] = [];
  const record = <T>(name: string, value: T) => vi.fn(async () => (calls.push(name), value));
  const host = { flushBeforeQuit: record('flush', true), confirmQuit: record('question', quit) };
  const answers = { asking: record('asking', stillWaiting), ready: record('ready', null), cancelled: record('cancelled', null) };
  const unregister = registerMountedPanel(panel(edits));
  return { calls, respond: quitResponder(host, answers), host, unregister };
}

describe('the answer to a quit request', () => {
  it.each([
    ['nothing unsaved: the canvas saves and the quit goes on', false, {}, ['flush', 'ready']],
    ['unsaved edits, discarded', true, {}, ['asking', 'question', 'flush', 'ready']],
    ['unsaved edits, kept: the quit is cancelled', true, { quit: false }, ['asking', 'question', 'cancelled']],
    ['unsaved edits, but the host no longer waits: no question', true, { stillWaiting: false }, ['asking', 'flush', 'ready']],
  ] as const)('%s', async (_, edits, options, expected) => {
    const { calls, respond, unregister } = setup(edits, options);
    await respond();
    expect(calls).toEqual(expected);
    unregister();
  });

  it('a repeated request while the question is open keeps the host waiting and asks nothing more', async () => {
    const { calls, respond, host, unregister } = setup(true);
    let answer!: (quit: boolean) => void;
    host.confirmQuit.mockImplementationOnce(() => new Promise<boolean>((resolve) => (answer = resolve)));
    const first = respond();
    await vi.waitFor(() => expect(calls).toEqual(['asking']));
    await vi.waitFor(() => expect(host.confirmQuit).toHaveBeenCalled());
    await respond();
    expect(calls).toEqual(['asking', 'asking']);
    answer(true);
    await first;
    expect(calls).toEqual(['asking', 'asking', 'flush', 'ready']);
    unregister();
  });

  it('a save that never ends does not keep a confirmed quit waiting', async () => {
    const { calls, host, unregister } = setup(true);
    host.flushBeforeQuit.mockImplementationOnce(() => new Promise(() => {}));
    const answers = { asking: vi.fn(async () => true), ready: vi.fn(async () => calls.push('ready')), cancelled: vi.fn(async () => null) };
    await quitResponder(host, answers, 10)();
    expect(calls).toEqual(['question', 'ready']);
    unregister();
  });
});
