// The colour picker's arithmetic: conversions between hue-saturation-value and "#rrggbb", and where the
// popover goes.

export interface Hsv {
  /** 0..360 degrees */
  h: number;
  /** 0..1 */
  s: number;
  /** 0..1 */
  v: number;
}

export const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

export const POPOVER_WIDTH = 180;
export const POPOVER_HEIGHT = 202;
const GAP = 6;
const EDGE = 8;

const hex2 = (channel: number) => Math.min(255, Math.max(0, Math.round(channel * 255))).toString(16).padStart(2, '0');

export function hsvToRgb({ h, s, v }: Hsv): [number, number, number] {
  const c = v * s;
  const sector = (((h % 360) + 360) % 360) / 60;
  const x = c * (1 - Math.abs((sector % 2) - 1));
  const m = v - c;
  const [r, g, b] =
    sector < 1 ? [c, x, 0] : sector < 2 ? [x, c, 0] : sector < 3 ? [0, c, x]
      : sector < 4 ? [0, x, c] : sector < 5 ? [x, 0, c] : [c, 0, x];
  return [r + m, g + m, b + m];
}

export function hsvToHex(hsv: Hsv): string {
  return `#${hsvToRgb(hsv).map(hex2).join('')}`;
}

/** The colour of a "#rrggbb" text, or null for any other text. */
export function hexToHsv(text: string): Hsv | null {
  if (!HEX_COLOR.test(text)) return null;
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(text.slice(i, i + 2), 16) / 255);
  const max = Math.max(r, g, b);
  const delta = max - Math.min(r, g, b);
  let h = 0;
  if (delta > 0) {
    if (max === r) h = 60 * (((g - b) / delta + 6) % 6);
    else if (max === g) h = 60 * ((b - r) / delta + 2);
    else h = 60 * ((r - g) / delta + 4);
  }
  return { h, s: max === 0 ? 0 : delta / max, v: max };
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * Where the popover's top-left corner goes, in window coordinates: below the trigger, left-aligned with it,
 * turned towards the inside near the right and bottom edges, and never closer than 8px to an edge.
 */
export function placePopover(trigger: Box, viewport: { width: number; height: number }): { left: number; top: number } {
  let left = trigger.left;
  if (left + POPOVER_WIDTH > viewport.width - EDGE) left = trigger.right - POPOVER_WIDTH;
  left = Math.max(EDGE, Math.min(left, viewport.width - EDGE - POPOVER_WIDTH));

  let top = trigger.bottom + GAP;
  if (top + POPOVER_HEIGHT > viewport.height - EDGE) top = trigger.top - GAP - POPOVER_HEIGHT;
  top = Math.max(EDGE, Math.min(top, viewport.height - EDGE - POPOVER_HEIGHT));
  return { left, top };
}
