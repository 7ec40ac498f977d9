// The system prompt's texts, held against golden fixtures.
import { describe, expect, it } from 'vitest';
import type { CanvasSnapshot } from './canvasPort';
import { buildSystemPrompt, fallbackSystemPrompt } from './systemPrompt';

const format = (s: CanvasSnapshot) => `Elements: ${s.elements.map((e) => `[id: ${e.id}]`).join(' ')}`;
const snapshot: CanvasSnapshot = { spaceName: 'Launch plan', elements: [{ id: 'a', type: 'text' }] };

describe('the system prompt', () => {
  it.each(['elvora', 'assist', 'chat'])('in %s mode matches its fixture', async (mode) => {
    const prompt = buildSystemPrompt(snapshot, mode, format);
    await expect(prompt.static + '\n').toMatchFileSnapshot(`./fixtures/system-prompt-${mode}.txt`);
    expect(prompt.dynamic).toBe('You are helping the user with their Canvas: "Launch plan".\n\nElements: [id: a]');
  });

  it('keeps the static text the same for every canvas, and holds the tools guide only outside chat mode', () => {
    const other = buildSystemPrompt({ elements: [] }, 'assist', format);
    expect(other.static).toBe(buildSystemPrompt(snapshot, 'assist', format).static);
    expect(other.dynamic).toBe('You are helping the user with their Canvas: "".\n\nElements:');
    expect(buildSystemPrompt(snapshot, 'chat', format).static).not.toContain('## Canvas Tools');
    expect(buildSystemPrompt(snapshot, undefined, format).static).toBe(buildSystemPrompt(snapshot, 'elvora', format).static);
    expect(buildSystemPrompt(snapshot, 'elvora', format).static).not.toContain('## Mode:');
  });

  it('falls back to a short prompt without canvas context', async () => {
    const prompt = fallbackSystemPrompt();
    await expect(`${prompt.static}\n---\n${prompt.dynamic}\n`).toMatchFileSnapshot('./fixtures/system-prompt-fallback.txt');
  });
});
