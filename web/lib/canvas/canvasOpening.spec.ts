import { describe, expect, it, vi } from 'vitest';
import type { Idea } from '$lib/api/types';
import * as analytics from '$lib/diagnostics/analytics';
import { CanvasOpening, type CanvasComponent } from './canvasOpening.svelte';

const idea = (id: string): Idea => ({ id, content: '{"text":"","isSpace":true}', group_id: null, created_at: '', updated_at: '', attachments: [] });
const Component = (() => null) as unknown as CanvasComponent;

function opening(extra: Partial<ConstructorParameters<typeof CanvasOpening>[0]> = {}) {
  const frames: (() => void)[] = [];
  const load = vi.fn(async () => Component);
  const o = new CanvasOpening({
    load,
    requestFrame: (fn) => frames.push(fn),
    cancelFrame: () => {},
    ...extra,
  });
  const runFrame = () => frames.splice(0).forEach((fn) => fn());
  return { o, load, runFrame };
}

describe('opening a canvas', () => {
  it('loads the module once, mounts, and shows two frames after ready with the usage event after Create Canvas', async () => {
    const event = vi.spyOn(analytics, 'captureAnalyticsEvent').mockResolvedValue();
    const { o, load, runFrame } = opening();
    await Promise.all([o.loadModule(), o.loadModule()]);
    expect(await o.open(idea('a'), { created: true })).toBe(true);
    expect(load).toHaveBeenCalledTimes(1);
    expect([o.mounting, o.shown]).toEqual([true, false]);
    const shown = vi.fn();
    o.ready('a', shown);
    expect(o.hideCreateSpinner).toBe(true);
    runFrame();
    expect(o.shown).toBe(false);
    runFrame();
    expect([o.mounting, o.shown]).toEqual([false, true]);
    expect(shown).toHaveBeenCalledWith(idea('a'));
    expect(event).toHaveBeenCalledWith('canvas_opened');
  });

  it('follows a new record of the shown idea, and leaves it alone for the record it was given', async () => {
    const { o } = opening();
    const record = idea('a');
    await o.open(record);
    const held = o.canvasIdea;
    o.refresh(record);
    expect(o.canvasIdea).toBe(held);
    const saved = { ...record, updated_at: 'later' };
    o.refresh(saved);
    expect(o.canvasIdea).not.toBe(held);
    expect(o.canvasIdea).toEqual(saved);
    o.refresh(idea('b'));
    expect(o.canvasIdea?.id).toBe('a');
  });

  it('gives up when a close or another open came in while it waited', async () => {
    let release!: (c: CanvasComponent) => void;
    const { o } = opening({ load: () => new Promise((r) => (release = r)) });
    const first = o.open(idea('a'));
    o.bump();
    release(Component);
    expect(await first).toBe(false);
    expect(o.canvasIdea).toBeNull();
  });

  it('ignores ready from a canvas that is no longer mounting, and asks before a pending import', async () => {
    const { o, runFrame } = opening({ isPendingImport: () => true, confirmPendingImport: async () => false });
    expect(await o.open(idea('a'))).toBe(false);
    const { o: other } = opening();
    await other.open(idea('b'));
    other.drop();
    const shown = vi.fn();
    other.ready('b', shown);
    runFrame();
    expect(shown).not.toHaveBeenCalled();
  });
});

describe('the idea open over the page', () => {
  it('a note opens in the editor, becomes a canvas with Create Canvas, and is that canvas once shown', async () => {
    const { o, runFrame } = opening();
    o.openOver(idea('n'), false);
    expect([o.openIdea?.id, o.canvasIdea]).toEqual(['n', null]);
    o.openCreated(idea('n'));
    await vi.waitFor(() => expect(o.mounting).toBe(true));
    o.readyOver('n');
    runFrame();
    runFrame();
    expect([o.openIdea?.id, o.shown]).toEqual(['n', true]);
    o.canvasClosed();
    expect([o.openIdea, o.canvasIdea]).toEqual([null, null]);
  });

  it('the note editor goes the moment the canvas over it is ready, and never shows a canvas replaced by another', async () => {
    const { o, runFrame } = opening();
    o.openOver(idea('n'), false);
    expect(o.editorShown).toBe(true);
    o.openCreated(idea('n'));
    await vi.waitFor(() => expect(o.mounting).toBe(true));
    expect(o.editorShown).toBe(true);
    o.readyOver('n');
    expect(o.editorShown).toBe(false);
    runFrame();
    runFrame();
    expect([o.shown, o.editorShown]).toEqual([true, false]);
    // Another canvas (an import) mounts in place of the shown one: the editor stays away.
    o.openOver(idea('b'), true);
    await vi.waitFor(() => expect(o.canvasIdea?.id).toBe('b'));
    expect([o.openIdea?.id, o.shown, o.editorShown]).toEqual(['n', false, false]);
  });

  it('a deleted idea closes only when it is the open one, and overtakes a canvas still loading', async () => {
    let release!: (c: CanvasComponent) => void;
    const { o } = opening({ load: () => new Promise((r) => (release = r)) });
    o.openOver(idea('n'), false);
    o.removed('other');
    expect(o.openIdea?.id).toBe('n');
    o.removed('n');
    expect(o.openIdea).toBeNull();
    o.openOver(idea('c'), true);
    o.removed('x');
    release(Component);
    await Promise.resolve();
    await Promise.resolve();
    expect(o.canvasIdea).toBeNull();
  });
});

describe('an idea read whole before it opens', () => {
  it('opens the last one asked for, and nothing once closed or when the read fails', async () => {
    const { o } = opening();
    let releaseSlow!: (idea: Idea) => void;
    const slow = o.openRead(() => new Promise((r) => (releaseSlow = r)), () => false);
    await o.openRead(async () => ({ ...idea('quick'), content: '{"text":"n"}' }), () => false);
    releaseSlow(idea('slow'));
    await slow;
    expect(o.openIdea?.id).toBe('quick');

    o.close();
    let release!: (idea: Idea) => void;
    const late = o.openRead(() => new Promise((r) => (release = r)), () => false);
    o.close();
    release(idea('late'));
    await late;
    expect(o.openIdea).toBeNull();

    await o.openRead(() => Promise.reject(new Error('gone')), () => false);
    expect(o.openIdea).toBeNull();
    await o.openRead(async () => idea('c'), () => true);
    await vi.waitFor(() => expect([o.canvasIdea?.id, o.mounting]).toEqual(['c', true]));
  });
});
