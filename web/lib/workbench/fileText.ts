// A file's own text habits, which the editor keeps: its line break (the editor works with "\n" only) and
// its indentation unit.

export type LineBreak = '\n' | '\r\n' | '\r';

/** The file's first line break; "\n" for a file without one. */
export function lineBreakOf(text: string): LineBreak {
  const at = text.search(/[\r\n]/);
  if (at < 0 || text[at] === '\n') return '\n';
  return text[at + 1] === '\n' ? '\r\n' : '\r';
}

/** The text as the editor holds it: every line break as "\n". */
export const toEditorText = (text: string): string => text.replace(/\r\n?/g, '\n');

/** The editor's text with the file's line break. */
export const toFileText = (text: string, lineBreak: LineBreak): string => (lineBreak === '\n' ? text : text.replace(/\n/g, lineBreak));

/**
 * The indentation unit the file uses: a tab when more lines start with a tab than with spaces, else the
 * most common step between the space indents of neighbouring lines; null when the file shows none.
 */
export function indentUnitOf(text: string): string | null {
  let tabs = 0;
  let spaced = 0;
  const steps = new Map<number, number>();
  let previous = 0;
  for (const line of text.split(/\r\n?|\n/)) {
    // Blank lines and the " * " lines of block comments say nothing of the unit.
    if (line.trim() === '' || line.trimStart().startsWith('*')) continue;
    if (line.startsWith('\t')) {
      tabs += 1;
      continue;
    }
    const indent = line.length - line.trimStart().length;
    if (indent > 0 && line[indent - 1] === ' ') spaced += 1;
    const step = Math.abs(indent - previous);
    if (step > 0) steps.set(step, (steps.get(step) ?? 0) + 1);
    previous = indent;
  }
  if (tabs > spaced) return '\t';
  let best = 0;
  let count = 0;
  for (const [step, seen] of steps) {
    if (step > 8) continue;
    if (seen > count || (seen === count && step < best)) [best, count] = [step, seen];
  }
  return best > 0 ? ' '.repeat(best) : null;
}
