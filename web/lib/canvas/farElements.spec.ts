import { describe, expect, it } from 'vitest';
import { serializeDocument } from './document';
import { FAR_ATTRIBUTE, markFarElements, nearArea, needsRemarking, placedBox } from './farElements';

const placed = (style: string) => {
  const element = document.createElement('div');
  element.className = 'inserted-structure';
  element.setAttribute('style', style);
  return element;
};

describe('placed boxes', () => {
  it.each([
    ['left: 10px; top: 20px; width: 100px; height: 50px;', { left: 10, top: 20, right: 110, bottom: 70 }],
    ['left: 10px; top: 20px; width: 100px; height: 50px; transform: rotate(30deg);', { left: -90, top: -80, right: 210, bottom: 170 }],
    ['left: 10px; top: 20px;', null],
    ['left: 10px; top: 20px; width: 50%; height: 50px;', null],
    ['left: 1em; top: 20px; width: 100px; height: 50px;', null],
  ])('%s', (style, box) => {
    expect(placedBox(placed(style))).toEqual(box);
  });
});

describe('marking far elements', () => {
  const viewport = { width: 1000, height: 500 };
  const view = { zoom: 1, scrollLeft: 40000, scrollTop: 40000 };

  it('marks only elements wholly outside the view and its margin, and unmarks those that come near', () => {
    const near = placed('left: 40500px; top: 40200px; width: 100px; height: 100px;');
    const edge = placed('left: 42900px; top: 40200px; width: 200px; height: 100px;');
    const far = placed('left: 10000px; top: 40200px; width: 100px; height: 100px;');
    const unsized = placed('left: 10000px; top: 10000px;');
    far.setAttribute(FAR_ATTRIBUTE, '');
    near.setAttribute(FAR_ATTRIBUTE, '');
    markFarElements([near, edge, far, unsized], nearArea(view, viewport));
    expect([near, edge, far, unsized].map((e) => e.hasAttribute(FAR_ATTRIBUTE))).toEqual([false, false, true, false]);
    markFarElements([far], nearArea({ ...view, scrollLeft: 10000 }, viewport));
    expect(far.hasAttribute(FAR_ATTRIBUTE)).toBe(false);
  });

  it.each([
    ['nothing marked yet', null, view, true],
    ['the same view', view, view, false],
    ['a small pan', view, { ...view, scrollLeft: 40500 }, false],
    ['a pan of over half the margin', view, { ...view, scrollLeft: 41100 }, true],
    ['a small zoom', view, { zoom: 1.05, scrollLeft: 42000, scrollTop: 42000 }, false],
    ['a zoom of over a tenth', view, { zoom: 0.85, scrollLeft: 34000, scrollTop: 34000 }, true],
  ])('marks again after %s', (_, marked, next, expected) => {
    expect(needsRemarking(marked, next, viewport)).toBe(expected);
  });

  it('never stores the marks', () => {
    const surface = document.createElement('div');
    const element = placed('left: 10px; top: 10px; width: 10px; height: 10px;');
    element.setAttribute(FAR_ATTRIBUTE, '');
    surface.append(element);
    document.body.replaceChildren(surface);
    const text = serializeDocument(surface, { caretLine: null, workbenches: new Map() })!;
    expect(text).toContain('inserted-structure');
    expect(text).not.toContain(FAR_ATTRIBUTE);
    expect(element.hasAttribute(FAR_ATTRIBUTE)).toBe(true);
  });
});
