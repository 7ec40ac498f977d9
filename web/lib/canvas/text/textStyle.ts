// The text style of the canvas: its defaults, the colour text normalisation, the font size step, and the
// style read back from the text at the caret.

export const DEFAULT_FONT_SIZE = 14;
export const DEFAULT_FONT_COLOR = '#ffffff';
export const MIN_FONT_SIZE = 10;
export const BULLET = '• ';

export interface TextStyle {
  fontSize: number;
  color: string;
  bold: boolean;
  italic: boolean;
  underline: boolean;
}

export const defaultTextStyle = (): TextStyle => ({
  fontSize: DEFAULT_FONT_SIZE,
  color: DEFAULT_FONT_COLOR,
  bold: false,
  italic: false,
  underline: false,
});

const hex2 = (n: number) => Math.round(n).toString(16).padStart(2, '0');

/**
 * A colour text as "#rrggbb": six hex digits lower-cased, three expanded, otherwise the first three numbers
 * read as red, green and blue (a percentage times 2.55); text with fewer than three numbers is kept.
 */
export function normalizeFontColor(text: string): string {
  const value = text.trim();
  if (/^#[0-9a-f]{6}$/i.test(value)) return value.toLowerCase();
  if (/^#[0-9a-f]{3}$/i.test(value)) {
    return `#${[...value.slice(1)].map((c) => c + c).join('')}`.toLowerCase();
  }
  const numbers = [...value.matchAll(/(-?\d*\.?\d+)(%?)/g)].slice(0, 3);
  if (numbers.length < 3) return text;
  return `#${numbers
    .map(([, number, percent]) => {
      const n = Number(number);
      return percent ? Math.min(100, Math.max(0, n)) * 2.55 : Math.min(255, Math.max(0, n));
    })
    .map((n) => hex2(Math.min(255, Math.round(n))))
    .join('')}`;
}

/** One step of the font size: never below 10; null when the size would not change. */
export function steppedFontSize(current: number, step: number): number | null {
  const next = Math.max(MIN_FONT_SIZE, current + step);
  return next === current ? null : next;
}

export interface CaretFacts {
  /** What the browser reports for bold, italic and underline (queryCommandState). */
  reported: { bold: boolean; italic: boolean; underline: boolean };
  /** Tag names from the caret up to its line, upper-case. */
  ancestorTags: string[];
  computed: { fontWeight: string; fontStyle: string; textDecoration: string; fontSize: string; color: string };
}

/** The bold, italic and underline flags of the text at the caret. */
export function caretFlags(facts: CaretFacts): Pick<TextStyle, 'bold' | 'italic' | 'underline'> {
  const tags = new Set(facts.ancestorTags);
  const weight = facts.computed.fontWeight;
  return {
    bold: facts.reported.bold || tags.has('B') || tags.has('STRONG') || weight === 'bold' || Number(weight) >= 600,
    italic: facts.reported.italic || tags.has('I') || tags.has('EM') || /italic|oblique/.test(facts.computed.fontStyle),
    underline: facts.reported.underline || tags.has('U') || facts.computed.textDecoration.includes('underline'),
  };
}
