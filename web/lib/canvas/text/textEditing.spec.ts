import { describe, expect, it, vi } from 'vitest';
import { TextEditing, type TextHost } from './textEditing.svelte';

function editing(insertion: { x: number; y: number } | null) {
  document.body.innerHTML = '<div class="canvas-viewport"><div class="canvas-surface" contenteditable="true"><div class="editor-line" style="left: 5px; top: 5px">kept</div></div></div>';
  const surface = document.querySelector<HTMLElement>('.canvas-surface')!;
  const viewport = document.querySelector<HTMLElement>('.canvas-viewport')!;
  viewport.getBoundingClientRect = () => ({ left: 0, top: 0, width: 800, height: 600 }) as DOMRect;
  surface.getBoundingClientRect = () => ({ left: -1000, top: -2000, width: 85000, height: 85000 }) as DOMRect;
  const host = {
    surface: () => surface,
    viewport: () => viewport,
    zoom: () => 1,
    takeSnapshot: vi.fn(),
    markChanged: vi.fn(),
    setInsertionPoint: vi.fn(),
    insertionPoint: () => insertion,
    clicksIgnored: () => false,
    closeSettingsMenu: vi.fn(),
    selectTextBox: vi.fn(),
    textBox: () => null,
    deselectTextBoxIf: vi.fn(),
    deselect: vi.fn(),
    textBoxChanged: vi.fn(),
    clearZoneHover: vi.fn(),
  } satisfies TextHost;
  const text = new TextEditing(host);
  surface.addEventListener('beforeinput', (event) => text.onBeforeInput(event as InputEvent));
  const inputs: string[] = [];
  surface.addEventListener('input', (event) => inputs.push((event as InputEvent).data ?? ''));
  return { surface, inputs };
}

const typed = (surface: HTMLElement, data: string, inputType = 'insertText') => {
  const event = new InputEvent('beforeinput', { inputType, data, bubbles: true, cancelable: true });
  surface.dispatchEvent(event);
  return event.defaultPrevented;
};

const lines = (surface: HTMLElement) => [...surface.querySelectorAll<HTMLElement>('.editor-line')].map((l) => [l.style.left, l.style.top, l.textContent]);

describe('text typed while no line holds the caret', () => {
  it.each([
    ['at the last click', { x: 1500, y: 2500 }, ['1500px', '2500px']],
    ['in the middle of the view without one', null, ['1400px', '2300px']],
  ])('goes into a new line %s, not the surface\'s origin', (_, insertion, [left, top]) => {
    const { surface, inputs } = editing(insertion);
    window.getSelection()!.removeAllRanges();
    expect(typed(surface, 'a')).toBe(true);
    expect(lines(surface)).toEqual([['5px', '5px', 'kept'], [left, top, 'a']]);
    expect(inputs).toEqual(['a']);
    // The caret is in the new line now: the next key is the browser's own.
    expect(typed(surface, 'b')).toBe(false);
  });

  it('leaves typing inside a line alone', () => {
    const { surface } = editing({ x: 1500, y: 2500 });
    const range = document.createRange();
    range.selectNodeContents(surface.querySelector('.editor-line')!);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    expect(typed(surface, 'a')).toBe(false);
    expect(lines(surface)).toHaveLength(1);
  });
});
