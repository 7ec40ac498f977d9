import { describe, expect, it } from 'vitest';
import { caretFlags, normalizeFontColor, steppedFontSize } from './textStyle';

describe('colour text', () => {
  it.each([
    ['rgb(300, 20%, 0)', '#ff3300'],
    ['#AABBCC', '#aabbcc'],
    ['#AbC', '#aabbcc'],
    ['rgba(255, 255, 255, 0.5)', '#ffffff'],
    ['rgb(-5, 127.6, 150%)', '#0080ff'],
    ['red', 'red'],
    ['rgb(1, 2)', 'rgb(1, 2)'],
  ])('%s becomes %s', (text, color) => {
    expect(normalizeFontColor(text)).toBe(color);
  });
});

it('steps the font size by one and never below 10', () => {
  expect([steppedFontSize(10, 1), steppedFontSize(10, -1), steppedFontSize(10.6, -1), steppedFontSize(9, -1)]).toEqual([11, null, 10, 10]);
});

describe('flags at the caret', () => {
  const facts = (over: Partial<Parameters<typeof caretFlags>[0]> = {}) => ({
    reported: { bold: false, italic: false, underline: false },
    ancestorTags: [],
    computed: { fontWeight: '400', fontStyle: 'normal', textDecoration: 'none', fontSize: '14px', color: 'rgb(255, 255, 255)' },
    ...over,
  });
  it.each([
    [{ ancestorTags: ['STRONG'] }, { bold: true }],
    [{ computed: { fontWeight: '600', fontStyle: 'oblique', textDecoration: 'underline solid', fontSize: '', color: '' } }, { bold: true, italic: true, underline: true }],
    [{ reported: { bold: false, italic: true, underline: false } }, { italic: true, bold: false }],
    [{ ancestorTags: ['U', 'EM'] }, { underline: true, italic: true }],
  ])('%j gives %j', (over, expected) => {
    expect(caretFlags(facts(over as never))).toMatchObject(expected);
  });
});
