import { describe, expect, it } from 'vitest';
import { indentUnitOf, lineBreakOf, toEditorText, toFileText } from './fileText';

describe('line breaks', () => {
  it.each([
    ['LF', 'a\nb\n', '\n'],
    ['CRLF', 'a\r\nb\r\n', '\r\n'],
    ['CR', 'a\rb\r', '\r'],
    ['none', 'a', '\n'],
  ])('%s: the editor form goes back to the same file text', (_, text, lineBreak) => {
    expect(lineBreakOf(text)).toBe(lineBreak);
    expect(toEditorText(text)).not.toMatch(/\r/);
    expect(toFileText(toEditorText(text), lineBreakOf(text))).toBe(text);
  });

  it('takes the first line break of a file that mixes them', () => {
    expect(lineBreakOf('a\r\nb\nc\n')).toBe('\r\n');
  });

  it('writes an edit of a CRLF file with CRLF throughout', () => {
    const text = 'one\r\ntwo\r\n';
    expect(toFileText(`${toEditorText(text)}three\n`, lineBreakOf(text))).toBe('one\r\ntwo\r\nthree\r\n');
  });
});

describe('the indentation unit', () => {
  it.each([
    ['4-space Python', 'class A:\n    def f(self):\n        return 1\n\n    def g(self):\n        pass\n', '    '],
    ['2-space TypeScript', 'function f() {\n  if (x) {\n    y();\n  }\n}\n', '  '],
    ['tabs', 'func f() {\n\tif x {\n\t\ty()\n\t}\n}\n', '\t'],
    ['CRLF lines', 'a:\r\n    b\r\n        c\r\n', '    '],
    ['block comment lines do not count', '/**\n * a\n */\nfunction f() {\n    return 1;\n}\n', '    '],
    ['no indentation', 'a\nb\n', null],
  ])('%s', (_, text, unit) => {
    expect(indentUnitOf(text)).toBe(unit);
  });
});
