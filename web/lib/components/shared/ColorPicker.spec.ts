import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import ColorPicker from './ColorPicker.svelte';

function rect(left: number, top: number, width: number, height: number): DOMRect {
  return { left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) };
}

function press(target: EventTarget, type: string, clientX = 0, clientY = 0): void {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, clientX, clientY });
  target.dispatchEvent(event);
}

afterEach(() => {
  document.body.innerHTML = '';
});

async function openAt(triggerRect: DOMRect, props: Record<string, unknown> = {}) {
  const onchange = vi.fn();
  const view = render(ColorPicker, { props: { onchange, ...props } });
  const trigger = screen.getByRole('button');
  trigger.getBoundingClientRect = () => triggerRect;
  await fireEvent.click(trigger);
  const popover = document.querySelector<HTMLElement>('.popover')!;
  return { ...view, onchange, trigger, popover };
}

describe('ColorPicker', () => {
  it('shows the default trigger in the current colour and toggles the popover', async () => {
    const { trigger, popover } = await openAt(rect(20, 20, 200, 36));
    expect(trigger.querySelector('[title="Pick color"]')!.getAttribute('style')).toContain('rgb(109, 102, 211)');
    expect(popover.parentElement).toBe(document.body);
    expect([popover.style.left, popover.style.top]).toEqual(['20px', '62px']);
    await fireEvent.click(trigger);
    expect(document.querySelector('.popover')).toBeNull();
  });

  it('opens towards the inside near the bottom-right corner', async () => {
    window.innerWidth = 1024;
    window.innerHeight = 768;
    const { popover } = await openAt(rect(960, 730, 60, 30));
    expect([popover.style.left, popover.style.top]).toEqual(['836px', '522px']);
  });

  it('picks saturation and value on the square and hue on the strip, following the pointer on the window', async () => {
    const { popover, onchange, component } = await openAt(rect(0, 0, 100, 36), { value: '#ff0000' });
    const square = popover.querySelector<HTMLCanvasElement>('.square')!;
    const strip = popover.querySelector<HTMLCanvasElement>('.strip')!;
    square.getBoundingClientRect = () => rect(10, 50, 160, 160);
    strip.getBoundingClientRect = () => rect(10, 220, 160, 12);

    press(square, 'pointerdown', 90, 130); // s 0.5, v 0.5
    expect(onchange).toHaveBeenLastCalledWith('#804040');
    press(window, 'pointermove', 500, 500); // clamped to s 1, v 0
    expect(onchange).toHaveBeenLastCalledWith('#000000');
    press(window, 'pointerup', 170, 50); // s 1, v 1
    expect(onchange).toHaveBeenLastCalledWith('#ff0000');
    press(window, 'pointermove', 10, 50);
    expect(onchange).toHaveBeenCalledTimes(3);

    press(strip, 'pointerdown', 10 + 160 / 3, 225); // hue 120
    press(window, 'pointerup', 10 + 160 / 3, 225);
    expect(onchange).toHaveBeenLastCalledWith('#00ff00');
    await tick();
    const marker = popover.querySelector<HTMLElement>('.strip-marker')!;
    expect(parseFloat(marker.style.left)).toBeCloseTo(160 / 3);
    expect(component).toBeTruthy();
  });

  it('follows a valid value from outside and ignores anything else', async () => {
    const { popover, rerender } = await openAt(rect(0, 0, 100, 36), { value: '#ff0000' });
    const marker = () => popover.querySelector<HTMLElement>('.square-marker')!;
    await rerender({ value: '#808080' });
    expect([marker().style.left, parseFloat(marker().style.top)]).toEqual(['0px', expect.any(Number)]);
    expect(parseFloat(marker().style.top)).toBeCloseTo((1 - 128 / 255) * 160);
    await rerender({ value: 'blue' });
    expect(parseFloat(marker().style.top)).toBeCloseTo((1 - 128 / 255) * 160);
  });

  it('closes on a press outside, before the page sees it, and keeps clicks inside to itself', async () => {
    const { popover } = await openAt(rect(0, 0, 100, 36));
    const pageClick = vi.fn();
    document.addEventListener('click', pageClick);
    await fireEvent.click(popover.querySelector('.square')!);
    expect(pageClick).not.toHaveBeenCalled();
    press(popover, 'pointerdown');
    expect(document.querySelector('.popover')).not.toBeNull();

    const outside = document.createElement('div');
    document.body.appendChild(outside);
    outside.addEventListener('pointerdown', (event) => event.stopPropagation());
    press(outside, 'pointerdown');
    await tick();
    expect(document.querySelector('.popover')).toBeNull();
    document.removeEventListener('click', pageClick);
  });

  it('takes its popover away when it is removed', async () => {
    const { unmount } = await openAt(rect(0, 0, 100, 36));
    unmount();
    expect(document.querySelector('.popover')).toBeNull();
  });
});
