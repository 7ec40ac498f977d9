import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Idea } from '$lib/api/types';
import type { AutoSaveMode } from '$lib/ideas/content';
import { AFTER_RELEASE_DELAY_MS, CanvasSaving } from './saving.svelte';

const idea = (n: number): Idea => ({ id: 'i', content: '', group_id: null, created_at: 't0', updated_at: `t${n}`, attachments: [] });

function machine(mode: AutoSaveMode = 'all-edits') {
  const writes: string[] = [];
  let fail = false;
  let gate: Promise<void> | null = null;
  let doc = 'doc0';
  // What the store holds once a write has landed (the settings save reads the stored record).
  let stored = 'doc0';
  let settingsContent = () => 'settings';
  const saving = new CanvasSaving(
    {
      serialize: () => doc,
      settingsContent: () => settingsContent(),
      write: async (content) => {
        writes.push(content);
        if (gate) await gate;
        if (fail) throw new Error('disk full');
        stored = content;
        return idea(writes.length);
      },
    },
    { autoSaveMode: mode, lastSavedAt: 't0' },
  );
  return {
    saving,
    writes,
    setDoc: (d: string) => (doc = d),
    stored: () => stored,
    settingsOverStored: () => (settingsContent = () => `${stored.replace(/ \+ off$/, '')} + off`),
    failNext: (on: boolean) => (fail = on),
    hold: () => {
      let open!: () => void;
      gate = new Promise((r) => (open = r));
      return () => {
        gate = null;
        open();
      };
    },
  };
}

describe('autosave', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => vi.useRealTimers());

  it('"all-edits" saves 2.5 s after the first change, not postponed by later ones', async () => {
    const m = machine();
    m.saving.markChanged();
    await vi.advanceTimersByTimeAsync(2000);
    m.saving.markChanged();
    await vi.advanceTimersByTimeAsync(499);
    expect(m.writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(m.writes).toEqual(['doc0']);
    expect(m.saving.hasUnsavedChanges).toBe(false);
    expect(m.saving.lastSavedAt).toBe('t1');
  });

  it('lets an autosave that falls due during a press wait until a moment after its release', async () => {
    const m = machine();
    m.saving.markChanged();
    m.saving.setPressed(true);
    await vi.advanceTimersByTimeAsync(5000);
    m.saving.setPressed(false);
    // Another press soon after the release puts it off again.
    await vi.advanceTimersByTimeAsync(AFTER_RELEASE_DELAY_MS - 1);
    m.saving.setPressed(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(m.writes).toHaveLength(0);
    m.setDoc('doc1');
    m.saving.setPressed(false);
    await vi.advanceTimersByTimeAsync(AFTER_RELEASE_DELAY_MS - 1);
    expect(m.writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(m.writes).toEqual(['doc1']);
    expect(m.saving.hasUnsavedChanges).toBe(false);
    // A press and release with nothing due saves nothing; a press that ends before the delay changes nothing.
    m.saving.setPressed(true);
    m.saving.setPressed(false);
    m.saving.markChanged();
    m.saving.setPressed(true);
    m.saving.setPressed(false);
    await vi.advanceTimersByTimeAsync(2500);
    expect(m.writes).toEqual(['doc1', 'doc1']);
  });

  // A zoom gesture holds an autosave back as a press does, and one that falls due waits for both to end.
  it.each([
    ['a zoom gesture', ['zoom'], ['zoom']],
    ['a press during a zoom gesture', ['zoom', 'press'], ['press', 'zoom']],
    ['a zoom gesture during a press', ['press', 'zoom'], ['zoom', 'press']],
  ] as const)('lets an autosave that falls due during %s wait until a moment after the last ends', async (_name, starts, ends) => {
    const m = machine();
    const hold = (gesture: 'press' | 'zoom', on: boolean) => (gesture === 'press' ? m.saving.setPressed(on) : m.saving.setZooming(on));
    m.saving.markChanged();
    for (const gesture of starts) hold(gesture, true);
    await vi.advanceTimersByTimeAsync(5000);
    for (const [i, gesture] of ends.entries()) {
      if (i > 0) {
        await vi.advanceTimersByTimeAsync(5000);
        expect(m.writes).toHaveLength(0);
      }
      hold(gesture, false);
    }
    await vi.advanceTimersByTimeAsync(AFTER_RELEASE_DELAY_MS - 1);
    expect(m.writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(m.writes).toEqual(['doc0']);
  });

  it('keeps a change made while the save ran unsaved and saves it next', async () => {
    const m = machine();
    m.saving.markChanged();
    const open = m.hold();
    await vi.advanceTimersByTimeAsync(2500);
    expect(m.saving.isSaving).toBe(true);
    m.setDoc('doc1');
    m.saving.markChanged();
    open();
    await vi.advanceTimersByTimeAsync(0);
    expect(m.saving.hasUnsavedChanges).toBe(true);
    await vi.advanceTimersByTimeAsync(2500);
    expect(m.writes).toEqual(['doc0', 'doc1']);
    expect(m.saving.hasUnsavedChanges).toBe(false);
  });

  it('"off" saves only when asked', async () => {
    const m = machine('off');
    m.saving.markChanged();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(m.writes).toHaveLength(0);
    expect(await m.saving.saveContent()).toBe(true);
    expect(m.writes).toEqual(['doc0']);
  });

  it('a failing write leaves the canvas unsaved and the next change tries again', async () => {
    const m = machine();
    m.failNext(true);
    m.saving.markChanged();
    await vi.advanceTimersByTimeAsync(2500);
    expect(m.saving.hasUnsavedChanges).toBe(true);
    expect(m.saving.lastSavedAt).toBe('t0');
    m.failNext(false);
    m.saving.markChanged();
    await vi.advanceTimersByTimeAsync(2500);
    expect(m.writes).toHaveLength(2);
    expect(m.saving.hasUnsavedChanges).toBe(false);
  });

  it('"user-edits" leaves the assistant\'s changes to the next change of the user', async () => {
    const m = machine('user-edits');
    m.saving.setAssistantCommandRunning(true);
    m.saving.markChanged();
    m.saving.setAssistantCommandRunning(false);
    await vi.advanceTimersByTimeAsync(5000);
    expect(m.writes).toHaveLength(0);
    m.saving.markChanged();
    await vi.advanceTimersByTimeAsync(2500);
    expect(m.writes).toHaveLength(1);
  });

  it('"all-edits" restarts the timer when an assistant command ends', async () => {
    const m = machine();
    m.saving.setAssistantCommandRunning(true);
    m.saving.markChanged();
    await vi.advanceTimersByTimeAsync(1000);
    m.saving.setAssistantCommandRunning(false);
    await vi.advanceTimersByTimeAsync(1500);
    expect(m.writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(m.writes).toHaveLength(1);
  });

  it.each([
    [false, false],
    [true, true],
  ])('switching to "off" writes only the settings (unsaved before: %s)', async (unsaved, after) => {
    const m = machine();
    if (unsaved) m.saving.markChanged();
    await m.saving.setAutoSaveMode('off');
    await vi.advanceTimersByTimeAsync(5000);
    expect(m.writes).toEqual(['settings']);
    expect(m.saving.hasUnsavedChanges).toBe(after);
  });

  it.each([
    [false, false],
    [true, true],
  ])('switching to "off" while a save runs writes the settings over that save (a change after it: %s)', async (later, after) => {
    const m = machine();
    m.settingsOverStored();
    m.setDoc('doc1');
    m.saving.markChanged();
    const open = m.hold();
    const saved = m.saving.saveContent();
    if (later) m.saving.markChanged();
    const switched = m.saving.setAutoSaveMode('off');
    await vi.advanceTimersByTimeAsync(0);
    open();
    await saved;
    await switched;
    expect(m.writes).toEqual(['doc1', 'doc1 + off']);
    expect(m.stored()).toBe('doc1 + off');
    expect(m.saving.hasUnsavedChanges).toBe(after);
  });

  it('flush waits for a running save and saves again while changes remain', async () => {
    const m = machine('off');
    m.saving.markChanged();
    const open = m.hold();
    const first = m.saving.saveContent();
    m.setDoc('doc1');
    m.saving.markChanged();
    const flushed = m.saving.flush();
    open();
    await first;
    expect(await flushed).toBe(true);
    expect(m.writes).toEqual(['doc0', 'doc1']);
  });

  it('writes nothing without a document', async () => {
    const m = machine('off');
    m.setDoc(null as unknown as string);
    m.saving.markChanged();
    expect(await m.saving.saveContent()).toBe(false);
    expect(m.writes).toHaveLength(0);
    expect(m.saving.hasUnsavedChanges).toBe(true);
  });
});
