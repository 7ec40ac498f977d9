// The preview picture of a text file: its first lines wrapped to the page, drawn on a canvas.

export const PREVIEW_WIDTH = 816;
export const PREVIEW_HEIGHT = 1056;
export const PREVIEW_CHARACTERS = 6000;
const WRAP_WIDTH = 736;
const MAX_LINES = 34;
const FONT = '20px monospace';

/** The width of a text in the preview's font. */
export type TextMeasurer = (text: string) => number;

/** Wraps one line at the last blank that fits, or hard where none fits; blanks at a break are dropped. */
function wrapLine(line: string, measure: TextMeasurer, width: number): string[] {
  const out: string[] = [];
  let rest = line;
  while (measure(rest) > width) {
    let fit = 1;
    while (fit < rest.length && measure(rest.slice(0, fit + 1)) <= width) fit += 1;
    const blank = rest.lastIndexOf(' ', fit);
    const cut = blank > 0 ? blank : fit;
    out.push(rest.slice(0, cut).replace(/ +$/, ''));
    rest = rest.slice(cut).replace(/^ +/, '');
    if (rest === '') return out;
  }
  out.push(rest);
  return out;
}

/** The lines the preview draws: at most 34, the last ending in "…" when text remains. */
export function previewLines(text: string, measure: TextMeasurer, width = WRAP_WIDTH): string[] {
  const normal = text.replace(/\r\n?/g, '\n').replace(/\t/g, '  ');
  const lines: string[] = [];
  const source = normal.split('\n');
  for (let index = 0; index < source.length; index += 1) {
    for (const piece of wrapLine(source[index], measure, width)) {
      if (lines.length === MAX_LINES) {
        lines[MAX_LINES - 1] = `${lines[MAX_LINES - 1].slice(0, -1)}…`;
        return lines;
      }
      lines.push(piece);
    }
  }
  return lines;
}

export interface PreviewColors {
  background: string;
  text: string;
  muted: string;
}

/** The page colours, with the dark theme's values where a variable is unset. */
export function previewColors(style: Pick<CSSStyleDeclaration, 'getPropertyValue'> | null): PreviewColors {
  const read = (name: string, fallback: string) => style?.getPropertyValue(name).trim() || fallback;
  return {
    background: read('--bg-secondary', '#141a2e'),
    text: read('--text-primary', '#f3f6ff'),
    muted: read('--text-muted', '#8d96af'),
  };
}

type PreviewContext = Pick<
  CanvasRenderingContext2D,
  'fillStyle' | 'font' | 'globalAlpha' | 'textBaseline' | 'fillRect' | 'fillText' | 'measureText'
>;

/** Draws the preview of `text` into a context of PREVIEW_WIDTH by PREVIEW_HEIGHT. */
export function drawTextPreview(context: PreviewContext, text: string, colors: PreviewColors): void {
  context.globalAlpha = 1;
  context.fillStyle = colors.background;
  context.fillRect(0, 0, PREVIEW_WIDTH, PREVIEW_HEIGHT);
  context.textBaseline = 'alphabetic';
  if (text === '') {
    context.fillStyle = colors.muted;
    context.font = '600 24px sans-serif';
    context.fillText('Empty file', 40, 56);
    return;
  }
  context.font = FONT;
  context.fillStyle = colors.text;
  const lines = previewLines(text, (part) => context.measureText(part).width);
  lines.forEach((line, i) => {
    context.globalAlpha = Math.max(0.45, 1 - 0.018 * i);
    context.fillText(line, 40, 48 + 28 * i);
  });
  context.globalAlpha = 1;
}
