import { describe, expect, it } from 'vitest';
import { caretOnLineBreak, placeCaretAt, textOffsetOf } from './caret';

describe('caret offsets in a line', () => {
  it('counts characters across inline markup and puts the caret back there', () => {
    const line = document.createElement('div');
    line.innerHTML = 'ab<b>cd</b>ef';
    document.body.append(line);
    const bold = line.querySelector('b')!.firstChild!;
    expect(textOffsetOf(line, bold, 1)).toBe(3);
    const selection = window.getSelection()!;
    placeCaretAt(line, 5, selection);
    expect(textOffsetOf(line, selection.anchorNode!, selection.anchorOffset)).toBe(5);
    placeCaretAt(line, 99, selection);
    expect(textOffsetOf(line, selection.anchorNode!, selection.anchorOffset)).toBe(6);
  });

  it('tells a caret on a line break from one in the text', () => {
    const line = document.createElement('div');
    line.innerHTML = 'text<br>';
    expect(caretOnLineBreak(line, line, 1)).toBe(true);
    expect(caretOnLineBreak(line, line.firstChild!, 2)).toBe(false);
  });
});
