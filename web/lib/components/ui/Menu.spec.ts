import { fireEvent, render } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import Menu from './Menu.svelte';
import { closeOnOutsidePress, fittedPlacement, menuKeyTarget, placementStyle } from './menu';

const ITEMS = createRawSnippet(() => ({
  render: () =>
    '<div><button class="menu-item" role="menuitem">One</button><button class="menu-item" disabled>Off</button><button class="menu-item" role="menuitem">Two</button></div>',
}));

function setup(props: Record<string, unknown> = {}) {
  const onClose = vi.fn();
  const view = render(Menu, { props: { placement: { at: { x: 12, y: 34 } }, onClose, children: ITEMS, ...props } });
  const menu = document.querySelector<HTMLElement>('.menu-panel')!;
  return { ...view, onClose, menu, items: [...menu.querySelectorAll<HTMLButtonElement>('.menu-item')] };
}

describe('Menu', () => {
  it('is placed at its point above its backdrop, with the caller’s classes', () => {
    const { menu } = setup({ class: 'item-context-menu', backdropClass: 'item-menu-backdrop', layer: 60, occluder: true });
    expect(menu.className).toContain('item-context-menu');
    expect([menu.style.position, menu.style.left, menu.style.top, menu.style.zIndex]).toEqual(['fixed', '12px', '34px', '61']);
    expect(menu.hasAttribute('data-browser-occluder')).toBe(true);
    expect((document.querySelector('.menu-backdrop.item-menu-backdrop') as HTMLElement).style.zIndex).toBe('60');
  });

  it('closes on a press or a context menu outside, and has no backdrop when its owner takes those', async () => {
    const { onClose, unmount } = setup();
    const backdrop = document.querySelector('.menu-backdrop')!;
    await fireEvent.click(backdrop);
    const context = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    backdrop.dispatchEvent(context);
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(context.defaultPrevented).toBe(true);
    unmount();
    setup({ backdrop: false });
    expect(document.querySelector('.menu-backdrop')).toBeNull();
  });

  it('spends an Escape pressed in it; one pressed elsewhere closes it only when asked to', async () => {
    const outer = vi.fn();
    window.addEventListener('keydown', outer);
    const { onClose, items, unmount } = setup();
    await fireEvent.keyDown(items[0], { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    await fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(outer).toHaveBeenCalledTimes(1);
    unmount();
    const owned = setup({ escapeCloses: true });
    await fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(owned.onClose).toHaveBeenCalledTimes(1);
    expect(outer).toHaveBeenCalledTimes(1);
    window.removeEventListener('keydown', outer);
  });

  it('walks its enabled items with the arrow keys, round', async () => {
    const { items } = setup();
    items[0].focus();
    await fireEvent.keyDown(items[0], { key: 'ArrowDown' });
    expect(document.activeElement).toBe(items[2]);
    await fireEvent.keyDown(items[2], { key: 'ArrowDown' });
    expect(document.activeElement).toBe(items[0]);
    await fireEvent.keyDown(items[0], { key: 'End' });
    expect(document.activeElement).toBe(items[2]);
  });
});

describe('menuKeyTarget', () => {
  it.each([
    ['ArrowDown', 3, -1, 0],
    ['ArrowDown', 3, 2, 0],
    ['ArrowUp', 3, -1, 2],
    ['ArrowUp', 3, 0, 2],
    ['Home', 3, 2, 0],
    ['End', 3, 0, 2],
    ['Enter', 3, 0, null],
    ['ArrowDown', 0, -1, null],
  ])('%s with %d items from %d goes to %s', (key, count, current, target) => {
    expect(menuKeyTarget(key, count, current)).toBe(target);
  });
});

describe('placementStyle', () => {
  it.each([
    [{ at: { x: 5, y: 6 } }, 'position: fixed; left: 5px; top: 6px; width: max-content;'],
    [{ side: 'below', align: 'end', gap: 4 } as const, 'position: absolute; top: calc(100% + 4px); right: 0px;'],
    [{ side: 'above', align: 'start', gap: 6, offset: 48 } as const, 'position: absolute; bottom: calc(100% + 6px); left: 48px;'],
  ])('%j', (placement, style) => expect(placementStyle(placement)).toBe(style));
});

describe('fittedPlacement', () => {
  // A 160 by 40 menu in a 1000 by 600 window.
  it.each([
    ['stays at its point where it fits', { x: 100, y: 100 }, { x: 100, y: 100 }],
    ['opens to the left of a point near the right edge', { x: 950, y: 100 }, { x: 790, y: 100 }],
    ['opens above a point near the bottom', { x: 100, y: 590 }, { x: 100, y: 550 }],
    ['keeps 8 pixels inside the window', { x: 100, y: 3 }, { x: 100, y: 8 }],
  ])('%s', (_name, at, fitted) => {
    expect(fittedPlacement(at, { width: 160, height: 40 }, { width: 1000, height: 600 })).toEqual(fitted);
  });
});

describe('closeOnOutsidePress', () => {
  it('closes an open menu on a press outside its element only, and listens only while open', () => {
    const holder = document.body.appendChild(document.createElement('div'));
    const inside = holder.appendChild(document.createElement('button'));
    const outside = document.body.appendChild(document.createElement('button'));
    const press = (target: Element) => target.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    const close = vi.fn();
    const detach = closeOnOutsidePress(() => true, close)(holder) as () => void;
    press(inside);
    expect(close).not.toHaveBeenCalled();
    press(outside);
    expect(close).toHaveBeenCalledTimes(1);
    detach();
    press(outside);
    expect(close).toHaveBeenCalledTimes(1);
    expect(closeOnOutsidePress(() => false, close)(holder)).toBeUndefined();
    press(outside);
    expect(close).toHaveBeenCalledTimes(1);
    holder.remove();
    outside.remove();
  });
});
