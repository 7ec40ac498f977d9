// Where a tooltip goes, in window coordinates: it stays inside the window and off its control.
import type { Box } from '$lib/components/shared/colorMath';

export interface Size {
  width: number;
  height: number;
}

export const TOOLTIP_GAP = 6;
export const TOOLTIP_EDGE = 8;

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, high));

/** Centred below the control, or above it when the window has no room below. */
export function placeBelow(anchor: Box, tip: Size, viewport: Size): { left: number; top: number } {
  const centre = (anchor.left + anchor.right) / 2;
  const left = clamp(centre - tip.width / 2, TOOLTIP_EDGE, viewport.width - TOOLTIP_EDGE - tip.width);
  let top = anchor.bottom + TOOLTIP_GAP;
  if (top + tip.height > viewport.height - TOOLTIP_EDGE) top = anchor.top - TOOLTIP_GAP - tip.height;
  return { left, top: Math.max(TOOLTIP_EDGE, top) };
}

/** Level with the control at its right, or at its left when the window has no room on the right. */
export function placeBeside(anchor: Box, tip: Size, viewport: Size): { left: number; top: number } {
  let left = anchor.right + TOOLTIP_GAP;
  if (left + tip.width > viewport.width - TOOLTIP_EDGE) left = anchor.left - TOOLTIP_GAP - tip.width;
  const top = clamp(anchor.top, TOOLTIP_EDGE, viewport.height - TOOLTIP_EDGE - tip.height);
  return { left: Math.max(TOOLTIP_EDGE, left), top };
}
