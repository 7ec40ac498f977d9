import { describe, expect, it } from 'vitest';
import { serializeDocument } from './document';
import { FAR_ATTRIBUTE, FarMarks, nearArea, needsRemarking, placedBox, UNSTYLED, type Box } from './farElements';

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

  const surfaceOf = (...elements: HTMLElement[]) => {
    const surface = document.createElement('div');
    surface.append(...elements);
    document.body.replaceChildren(surface);
    return surface;
  };
  const marked = (elements: HTMLElement[]) => elements.map((e) => e.hasAttribute(FAR_ATTRIBUTE));

  it('marks only elements wholly outside the view and its margin, and unmarks those that come near', () => {
    const near = placed('left: 40500px; top: 40200px; width: 100px; height: 100px;');
    const edge = placed('left: 42900px; top: 40200px; width: 200px; height: 100px;');
    const far = placed('left: 10000px; top: 40200px; width: 100px; height: 100px;');
    const unsized = placed('left: 10000px; top: 10000px;');
    far.setAttribute(FAR_ATTRIBUTE, '');
    near.setAttribute(FAR_ATTRIBUTE, '');
    const marks = new FarMarks(surfaceOf(near, edge, far, unsized));
    marks.mark(nearArea(view, viewport));
    expect(marked([near, edge, far, unsized])).toEqual([false, false, true, false]);
    marks.mark(nearArea({ ...view, scrollLeft: 10000 }, viewport));
    expect(marked([near, edge, far, unsized])).toEqual([true, true, false, false]);
    marks.dispose();
  });

  it('follows elements that are added, placed anew, unsized or removed between markings', () => {
    const moved = placed('left: 40500px; top: 40200px; width: 100px; height: 100px;');
    const unsized = placed('left: 10000px; top: 10000px; width: 100px; height: 100px;');
    const removed = placed('left: 10000px; top: 20000px; width: 100px; height: 100px;');
    const surface = surfaceOf(moved, unsized, removed);
    const marks = new FarMarks(surface);
    const area = nearArea(view, viewport);
    marks.mark(area);
    expect(marked([moved, unsized, removed])).toEqual([false, true, true]);
    const added = placed('left: 70000px; top: 70000px; width: 100px; height: 100px;');
    surface.append(added);
    moved.style.left = '5000px';
    unsized.style.width = '';
    removed.remove();
    removed.removeAttribute(FAR_ATTRIBUTE);
    marks.mark(area);
    expect(marked([moved, unsized, added])).toEqual([true, false, true]);
    // An element that has gone is left as it is.
    expect(removed.hasAttribute(FAR_ATTRIBUTE)).toBe(false);
    marks.dispose();
  });

  it('leaves far elements unstyled while opening until they are styled a slice at a time, or come near', () => {
    const near = placed('left: 40500px; top: 40200px; width: 100px; height: 100px;');
    const far = [10000, 12000, 14000].map((left) => placed(`left: ${left}px; top: 40200px; width: 100px; height: 100px;`));
    // An element put back by an undo with the mark it had when its snapshot was taken.
    const restored = placed('left: 70000px; top: 40200px; width: 100px; height: 100px;');
    restored.setAttribute(FAR_ATTRIBUTE, UNSTYLED);
    const surface = surfaceOf(near, ...far);
    const marks = new FarMarks(surface);
    const values = (elements: HTMLElement[]) => elements.map((e) => e.getAttribute(FAR_ATTRIBUTE));
    marks.mark(nearArea(view, viewport, { tight: true }), { all: true, unstyled: true });
    expect(values([near, ...far])).toEqual([null, UNSTYLED, UNSTYLED, UNSTYLED]);
    // Later markings keep what is still unstyled, and an element that comes near is rendered whole.
    marks.mark(nearArea({ ...view, scrollLeft: 13500 }, viewport), { all: true });
    expect(values([near, ...far])).toEqual(['', UNSTYLED, null, null]);
    expect(marks.unstyledCount).toBe(1);
    surface.append(restored);
    marks.mark(nearArea(view, viewport), { all: true });
    expect(values([near, ...far, restored])).toEqual([null, UNSTYLED, '', '', '']);
    expect([marks.style(1), marks.style(1)]).toEqual([0, 0]);
    expect(values(far)).toEqual(['', '', '']);
    marks.dispose();
  });

  it('marks incrementally as a full marking would, through pans, zooms and moves', () => {
    const elements = Array.from({ length: 400 }, (_, i) =>
      placed(`left: ${30000 + (i % 20) * 900}px; top: ${30000 + Math.floor(i / 20) * 700}px; width: 400px; height: 300px;`),
    );
    const marks = new FarMarks(surfaceOf(...elements));
    const views = [
      view,
      { zoom: 1, scrollLeft: 43000, scrollTop: 36000 },
      { zoom: 0.2, scrollLeft: 6000, scrollTop: 6000 },
      { zoom: 0.02, scrollLeft: 0, scrollTop: 0 },
      { zoom: 2, scrollLeft: 90000, scrollTop: 80000 },
      { zoom: 1, scrollLeft: 30000, scrollTop: 44000 },
    ];
    const expected = (area: Box) =>
      elements.map((e) => {
        const box = placedBox(e)!;
        return box.right < area.left || box.left > area.right || box.bottom < area.top || box.top > area.bottom;
      });
    views.forEach((next, step) => {
      elements[(step * 37) % elements.length].style.left = `${31000 + step * 2500}px`;
      const area = nearArea(next, viewport);
      marks.mark(area);
      expect(marked(elements)).toEqual(expected(area));
    });
    marks.dispose();
  });

  it('counts the content an element was last drawn with for its extent, past its box', () => {
    // Boxes that end 2,900 pixels above the near area; one's content reaches 1,000 pixels into it.
    const overflowing = placed('left: 40200px; top: 35000px; width: 200px; height: 100px;');
    const plain = placed('left: 40600px; top: 35000px; width: 200px; height: 100px;');
    Object.defineProperty(overflowing, 'scrollHeight', { value: 4000 });
    Object.defineProperty(overflowing, 'scrollWidth', { value: 200 });
    const marks = new FarMarks(surfaceOf(overflowing, plain));
    const above = { ...view, scrollTop: 35000 };
    marks.mark(nearArea(above, viewport), { all: true });
    marks.mark(nearArea(view, viewport));
    expect(marked([overflowing, plain])).toEqual([false, true]);
    // Marked far away, and near again by its content alone.
    marks.mark(nearArea({ ...view, scrollTop: 60000 }, viewport));
    expect(marked([overflowing, plain])).toEqual([true, true]);
    marks.mark(nearArea(view, viewport));
    expect(marked([overflowing, plain])).toEqual([false, true]);
    marks.dispose();
  });

  it('renders whole a marked element that the engine finds near the view, and only that', () => {
    const brought = placed('left: 10000px; top: 40200px; width: 100px; height: 100px;');
    const still = placed('left: 12000px; top: 40200px; width: 100px; height: 100px;');
    const nested = document.createElement('div');
    still.append(nested);
    const marks = new FarMarks(surfaceOf(brought, still));
    marks.mark(nearArea(view, viewport, { tight: true }), { all: true, unstyled: true });
    const report = (target: HTMLElement, skipped: boolean) =>
      target.dispatchEvent(Object.assign(new Event('contentvisibilityautostatechange'), { skipped }));
    report(brought, false);
    report(still, true);
    report(nested, false);
    expect([brought, still].map((e) => e.getAttribute(FAR_ATTRIBUTE))).toEqual([null, UNSTYLED]);
    expect(marks.unstyledCount).toBe(1);
    marks.dispose();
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
