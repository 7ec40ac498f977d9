import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { placeBelow, placeBeside } from './tooltipPlacement';
import { installTooltips, TOOLTIP_DELAY_MS } from './tooltips';

describe('the page tooltips', () => {
  let stop: () => void;
  let button: HTMLButtonElement;
  let other: HTMLElement;

  const pointer = (type: string, target: Element, relatedTarget: Element | null = null) =>
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, relatedTarget }));
  const tips = () => [...document.querySelectorAll('.app-tooltip')].map((tip) => tip.textContent);
  const rest = async () => {
    await vi.advanceTimersByTimeAsync(TOOLTIP_DELAY_MS);
    await Promise.resolve();
  };

  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<button title="Edit Groups"><svg><path></path></svg></button><p>text</p>';
    button = document.querySelector('button')!;
    other = document.querySelector('p')!;
    stop = installTooltips();
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
  });

  it("shows an element's title after a pause, also over its children, and hides it once the pointer leaves", async () => {
    pointer('pointerover', button.querySelector('path')!);
    await vi.advanceTimersByTimeAsync(TOOLTIP_DELAY_MS - 1);
    expect(tips()).toEqual([]);
    await rest();
    expect(tips()).toEqual(['Edit Groups']);
    expect(document.querySelector('.app-tooltip')?.getAttribute('role')).toBe('tooltip');
    pointer('pointerout', button, other);
    pointer('pointerover', other);
    expect(tips()).toEqual([]);
  });

  it('takes the tooltip away with its element, or when the title changes', async () => {
    pointer('pointerover', button);
    await rest();
    button.remove();
    await Promise.resolve();
    expect(tips()).toEqual([]);

    document.body.append(button);
    pointer('pointerover', other);
    pointer('pointerover', button);
    await rest();
    button.title = 'Done';
    await Promise.resolve();
    expect(tips()).toEqual([]);
  });

  it('hides at a press and stays away until the pointer has left the pressed element', async () => {
    pointer('pointerover', button);
    await rest();
    pointer('pointerdown', button);
    expect(tips()).toEqual([]);
    pointer('pointerover', button.querySelector('path')!);
    await rest();
    expect(tips()).toEqual([]);
    pointer('pointerout', button, other);
    pointer('pointerover', other);
    pointer('pointerover', button);
    await rest();
    expect(tips()).toEqual(['Edit Groups']);
  });
});

describe('placement', () => {
  const viewport = { width: 800, height: 600 };
  const tip = { width: 100, height: 30 };
  it.each([
    ['below, centred', { left: 100, top: 100, right: 140, bottom: 130 }, { left: 70, top: 136 }],
    ['kept inside at the left edge', { left: 0, top: 100, right: 20, bottom: 130 }, { left: 8, top: 136 }],
    ['above near the bottom edge', { left: 100, top: 560, right: 140, bottom: 590 }, { left: 70, top: 524 }],
  ])('below: %s', (_, anchor, place) => expect(placeBelow(anchor, tip, viewport)).toEqual(place));

  it.each([
    ['on the right of the control', { left: 16, top: 300, right: 308, bottom: 336 }, { left: 314, top: 300 }],
    ['on the left without room on the right', { left: 600, top: 300, right: 760, bottom: 336 }, { left: 494, top: 300 }],
    ['inside at the bottom edge', { left: 16, top: 590, right: 308, bottom: 620 }, { left: 314, top: 562 }],
  ])('beside: %s', (_, anchor, place) => expect(placeBeside(anchor, tip, viewport)).toEqual(place));
});
