import { afterEach, describe, expect, it, vi } from 'vitest';
import { closeTopEscapeLayer, escapeClosedLayer, openEscapeLayer } from './escapeLayers';

const escape = (init: KeyboardEventInit = {}) => new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true, ...init });

afterEach(() => {
  while (closeTopEscapeLayer());
});

describe('escape layers', () => {
  it('close the one opened last first, and a closed one is skipped', () => {
    const closed: string[] = [];
    openEscapeLayer(() => closed.push('menu'));
    const removeCard = openEscapeLayer(() => closed.push('card'));
    openEscapeLayer(() => closed.push('popover'));
    expect(closeTopEscapeLayer()).toBe(true);
    removeCard();
    expect(closeTopEscapeLayer()).toBe(true);
    expect(closeTopEscapeLayer()).toBe(false);
    expect(closed).toEqual(['popover', 'menu']);
  });

  it('take Escape from the window before what lies below, and only while one is open', () => {
    const below = vi.fn();
    window.addEventListener('keydown', below);
    const close = vi.fn();
    const remove = openEscapeLayer(close);
    const first = escape();
    document.body.dispatchEvent(first);
    expect([close.mock.calls.length, below.mock.calls.length, first.defaultPrevented]).toEqual([1, 0, true]);
    remove();
    document.body.dispatchEvent(escape());
    expect(below).toHaveBeenCalledTimes(1);
    window.removeEventListener('keydown', below);
  });

  it('are asked first by a page with its own Escape order, which then leaves the key alone', () => {
    const close = vi.fn();
    openEscapeLayer(close);
    expect(escapeClosedLayer(escape({ isComposing: true }))).toBe(false);
    expect(escapeClosedLayer(new KeyboardEvent('keydown', { key: 'Enter' }))).toBe(false);
    const key = escape();
    expect(escapeClosedLayer(key)).toBe(true);
    expect([close.mock.calls.length, key.defaultPrevented]).toEqual([1, true]);
    expect(escapeClosedLayer(escape())).toBe(false);
  });
});
