// A part that keeps its keys, and undo snapshots that leave live views out.
import { describe, expect, it, vi } from 'vitest';
import { MarkupCache } from './markupCache';
import { keepsOwnKeys, markOwnKeys } from './ownKeys';

describe('markOwnKeys', () => {
  it('keeps key, input and paste events from the listeners above, and tells capture listeners', () => {
    document.body.innerHTML = '<div id="surface"><div id="panel"><textarea></textarea></div></div>';
    const panel = document.getElementById('panel')!;
    const field = panel.querySelector('textarea')!;
    const release = markOwnKeys(panel);
    const above = vi.fn();
    const inside = vi.fn();
    const surface = document.getElementById('surface')!;
    for (const name of ['keydown', 'beforeinput', 'input', 'paste']) {
      surface.addEventListener(name, above);
      panel.addEventListener(name, inside);
    }
    const seenInCapture: boolean[] = [];
    window.addEventListener('keydown', (e) => seenInCapture.push(keepsOwnKeys(e.target)), { capture: true });
    field.dispatchEvent(new KeyboardEvent('keydown', { key: '-', bubbles: true }));
    field.dispatchEvent(new InputEvent('beforeinput', { bubbles: true }));
    field.dispatchEvent(new Event('input', { bubbles: true }));
    field.dispatchEvent(new Event('paste', { bubbles: true }));
    expect(above).not.toHaveBeenCalled();
    expect(inside).toHaveBeenCalledTimes(4);
    expect(seenInCapture).toEqual([true]);
    release();
    field.dispatchEvent(new KeyboardEvent('keydown', { key: '-', bubbles: true }));
    expect(above).toHaveBeenCalledTimes(1);
    expect(seenInCapture).toEqual([true, false]);
  });
});

describe('an edit from a control of a part that keeps its keys', () => {
  it.each([
    ['a row, into the editor the caret was left in', '#row', '#line', true],
    ["a button, into the canvas's text", '#button', '#text', true],
    ['the editor itself', '#editor', '#line', false],
    ['a field of the part', '#field', '#field', false],
    ["the canvas's own text", '#surface', '#text', false],
  ])('focus on %s', (_, focus, at, cancelled) => {
    document.body.innerHTML = `<div id="surface" contenteditable="true"><p id="text">canvas</p><div id="panel" contenteditable="false">
      <button id="button">b</button><button id="row">r</button><input id="field">
      <div id="editor" contenteditable="true"><div id="line">hello</div></div></div></div>`;
    const release = markOwnKeys(document.getElementById('panel')!);
    const seen = vi.fn();
    document.querySelector(at)!.addEventListener('beforeinput', seen);
    document.querySelector<HTMLElement>(focus)!.focus();
    const edit = new InputEvent('beforeinput', { inputType: 'insertText', data: 'Q', bubbles: true, cancelable: true });
    document.querySelector(at)!.dispatchEvent(edit);
    expect(edit.defaultPrevented).toBe(cancelled);
    // A cancelled edit reaches no listener, not even the target's own.
    expect(seen).toHaveBeenCalledTimes(cancelled ? 0 : 1);

    // Once no part is marked, nothing is cancelled.
    release();
    document.querySelector<HTMLElement>(focus)!.focus();
    const later = new InputEvent('beforeinput', { inputType: 'insertText', data: 'Q', bubbles: true, cancelable: true });
    document.querySelector(at)!.dispatchEvent(later);
    expect(later.defaultPrevented).toBe(false);
  });
});

describe('MarkupCache with view roots', () => {
  it('reads a view root as empty and does not count changes inside it', () => {
    document.body.innerHTML =
      '<div id="s"><div class="workbench-structure" data-structure-id="w"><div class="structure-workbench"><div class="workbench-resource-root"><div class="panel"><textarea></textarea></div></div></div></div><p>a</p></div>';
    const surface = document.getElementById('s')!;
    const split = vi.fn((markup: string) => [markup]);
    const cache = new MarkupCache(surface, split, null, '.workbench-resource-root');
    const first = cache.read();
    expect(first).toContain('<div class="workbench-resource-root"></div>');
    expect(first).not.toContain('textarea');
    const calls = split.mock.calls.length;
    surface.querySelector('.panel')!.append(document.createElement('span'));
    surface.querySelector('textarea')!.setAttribute('data-x', '1');
    expect(cache.read()).toBe(first);
    expect(split.mock.calls.length).toBe(calls);
    surface.querySelector('p')!.textContent = 'b';
    expect(cache.read()).toContain('<p>b</p>');
    cache.dispose();
  });
});
