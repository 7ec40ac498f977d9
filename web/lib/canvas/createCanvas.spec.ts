import { describe, expect, it, vi } from 'vitest';
import { appNotice } from '$lib/stores/notice.svelte';
import { CreateCanvasAction, createCanvasFailureText } from './createCanvas.svelte';

describe('Create Canvas', () => {
  it.each([
    ['updateIdea failed: disk full', 'disk full'],
    ['Idea not found', 'Idea not found'],
    ['1x failed: y', '1x failed: y'],
  ])('%j is shown as %j', (message, shown) => {
    expect(createCanvasFailureText(new Error(message))).toBe(shown);
  });

  it('runs once at a time, and a failure ends creating with a notice', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const action = new CreateCanvasAction();
    const onStart = vi.fn();
    const onCreated = vi.fn();
    let fail!: (e: Error) => void;
    const running = action.run('a', { convert: () => new Promise((_, r) => (fail = r)), onStart, onCreated });
    await action.run('a', { convert: async () => {}, onStart });
    expect(onStart).toHaveBeenCalledTimes(1);
    fail(new Error('updateIdea failed: disk full'));
    await running;
    expect(action.creating).toBe(false);
    expect(onCreated).not.toHaveBeenCalled();
    expect(appNotice.current).toMatchObject({ kind: 'error', text: 'disk full' });
  });
});
