// The content scale of a resized content card.

export const MIN_CARD_SCALE = 0.88;
export const MAX_CARD_SCALE = 1.65;

/** sqrt of the two size ratios, clamped, written with three decimals; a missing base is the current size. */
export function cardScale(width: number, height: number, baseWidth?: number, baseHeight?: number): string {
  const bw = Math.max(1, positive(baseWidth) ?? width);
  const bh = Math.max(1, positive(baseHeight) ?? height);
  const scale = Math.sqrt((width / bw) * (height / bh));
  const clamped = Math.min(MAX_CARD_SCALE, Math.max(MIN_CARD_SCALE, Number.isFinite(scale) ? scale : 1));
  return clamped.toFixed(3);
}

const positive = (value: number | undefined) => (value !== undefined && Number.isFinite(value) && value > 0 ? value : undefined);

/** Writes `--card-scale` after a resize step, taking the base size from the card when it has none. */
export function applyCardScale(card: HTMLElement): void {
  const width = Number.parseFloat(card.style.width) || card.offsetWidth;
  const height = Number.parseFloat(card.style.height) || card.offsetHeight;
  if (!positive(Number(card.dataset.baseWidth))) card.dataset.baseWidth = String(Math.max(1, Math.round(width)));
  if (!positive(Number(card.dataset.baseHeight))) card.dataset.baseHeight = String(Math.max(1, Math.round(height)));
  card.style.setProperty('--card-scale', cardScale(width, height, Number(card.dataset.baseWidth), Number(card.dataset.baseHeight)));
}
