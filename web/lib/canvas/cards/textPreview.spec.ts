import { describe, expect, it } from 'vitest';
import { drawTextPreview, previewColors, previewLines } from './textPreview';

// Ten pixels a character: a wrap width of 100 holds ten characters.
const measure = (text: string) => text.length * 10;

describe('text preview lines', () => {
  it.each([
    ['short', ['short']],
    ['one two three four', ['one two', 'three four']],
    ['abcdefghijklmnop', ['abcdefghij', 'klmnop']],
    ['word     spaced apart', ['word', 'spaced', 'apart']],
    ['a\r\nb\rc\n', ['a', 'b', 'c', '']],
    ['\tx', ['  x']],
  ])('%j wraps to %j', (text, lines) => expect(previewLines(text, measure, 100)).toEqual(lines));

  it('draws at most 34 lines and marks the cut with an ellipsis', () => {
    const text = Array.from({ length: 40 }, (_, i) => `line ${i}`).join('\n');
    const lines = previewLines(text, measure, 100);
    expect(lines).toHaveLength(34);
    expect(lines[32]).toBe('line 32');
    expect(lines[33]).toBe('line 3…');
    const exact = Array.from({ length: 34 }, (_, i) => `l${i}`).join('\n');
    expect(previewLines(exact, measure, 100).at(-1)).toBe('l33');
  });

  it('draws each line lower and fainter, or "Empty file" for no text', () => {
    const calls: [string, number, number, number][] = [];
    const context = {
      fillStyle: '',
      font: '',
      globalAlpha: 1,
      textBaseline: 'alphabetic' as CanvasTextBaseline,
      fillRect: () => {},
      measureText: (text: string) => ({ width: text.length * 10 }) as TextMetrics,
      fillText(text: string, x: number, y: number) {
        calls.push([text, x, y, this.globalAlpha]);
      },
    };
    const colors = previewColors(null);
    expect(colors).toEqual({ background: '#141a2e', text: '#f3f6ff', muted: '#8d96af' });
    drawTextPreview(context, Array.from({ length: 40 }, () => 'x').join('\n'), colors);
    expect(calls[0]).toEqual(['x', 40, 48, 1]);
    expect(calls[1][2]).toBe(76);
    expect(calls[1][3]).toBeCloseTo(0.982);
    expect(calls[33][3]).toBe(0.45);
    calls.length = 0;
    drawTextPreview(context, '', colors);
    expect(calls).toEqual([['Empty file', 40, 56, 1]]);
    expect(context.fillStyle).toBe('#8d96af');
  });
});
