import { describe, expect, it } from 'vitest';
import { devicePixels, previewPdfFileName, renderScale, withPdfExtension } from './previewPdf';

describe('previewPdfFileName', () => {
  it.each([
    ['a:b/c*d', 'a_b_c_d.pdf'],
    ['Road  map', 'Road map.pdf'],
    ['  <Plan> \t "2026"?  ', '_Plan_ _ _2026__.pdf'],
    ['line\u0001break|x\\y', 'line_break_x_y.pdf'],
    ['', 'Canvas Print.pdf'],
    ['    ', 'Canvas Print.pdf'],
    [null, 'Canvas Print.pdf'],
  ])('%j gives %j', (title, name) => expect(previewPdfFileName(title)).toBe(name));
});

describe('renderScale', () => {
  it.each([
    // page width in points, device-pixel ratio, device pixels across the page
    [792, 1, 1800],
    [792, 2, 3600],
    [792, 3, 3600],
    [792, undefined, 1800],
    [2000, 1, 2000],
    [200, 1, 500],
  ])('a page %i pt wide at ratio %s renders %i pixels wide', (width, ratio, pixels) => {
    expect(devicePixels(width, renderScale(width, ratio))).toBe(pixels);
  });
  it('never goes past 2.5 or below 1 before the pixel ratio', () => {
    expect(renderScale(200, 1)).toBe(2.5);
    expect(renderScale(5000, 1)).toBe(1);
  });
});

describe('withPdfExtension', () => {
  it.each([
    ['/home/u/plan', '/home/u/plan.pdf'],
    ['/home/u/plan.PDF', '/home/u/plan.PDF'],
    ['/home/u/plan.pdf', '/home/u/plan.pdf'],
    ['/home/u/plan.txt', '/home/u/plan.txt.pdf'],
  ])('%s saves as %s', (chosen, saved) => expect(withPdfExtension(chosen)).toBe(saved));
});
