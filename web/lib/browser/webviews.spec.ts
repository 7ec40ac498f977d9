import { afterEach, describe, expect, it, vi } from 'vitest';
import { visibleViewportRect } from './webviews';

const boxes = new Map<Element, [number, number, number, number]>();
const place = <T extends Element>(element: T, x: number, y: number, w: number, h: number): T => {
  boxes.set(element, [x, y, w, h]);
  return element;
};

afterEach(() => {
  boxes.clear();
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

describe('where a tile page may show', () => {
  it('gives way to a tile in front of it and to floating parts anywhere in the window', () => {
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const [x, y, w, h] = boxes.get(this) ?? [0, 0, 0, 0];
      return { x, y, left: x, top: y, width: w, height: h, right: x + w, bottom: y + h, toJSON: () => ({}) } as DOMRect;
    });
    document.body.innerHTML = `<div class="canvas-view"><div class="canvas-viewport"><div class="canvas-surface">
      <div class="browser-structure" id="back"><div class="browser-viewport"></div></div>
      <div class="browser-structure" id="front"><div class="browser-viewport"></div></div>
      </div></div></div><aside class="workmate-panel" data-browser-occluder></aside>`;
    const scroller = place(document.querySelector<HTMLElement>('.canvas-viewport')!, 0, 0, 1000, 800);
    Object.defineProperty(scroller, 'clientWidth', { value: 1000 });
    Object.defineProperty(scroller, 'clientHeight', { value: 800 });
    const back = place(document.getElementById('back')!, 0, 0, 600, 400);
    place(back.querySelector('.browser-viewport')!, 0, 40, 600, 360);
    const front = place(document.getElementById('front')!, 400, 0, 400, 400);
    place(front.querySelector('.browser-viewport')!, 400, 40, 400, 360);
    place(document.querySelector('.workmate-panel')!, 700, 0, 300, 800);

    // The back tile keeps what the front tile leaves; the front tile what the panel leaves.
    expect(visibleViewportRect(back, scroller)).toEqual({ x: 0, y: 40, w: 400, h: 360, visible: true });
    expect(visibleViewportRect(front, scroller)).toEqual({ x: 400, y: 40, w: 300, h: 360, visible: true });
    // Brought to the front, the back tile covers the other instead.
    back.parentElement!.append(back);
    expect(visibleViewportRect(back, scroller)).toEqual({ x: 0, y: 40, w: 600, h: 360, visible: true });
  });

  it('gives way to canvas items in front of it, not to those behind it or to the surface\'s layers', () => {
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const [x, y, w, h] = boxes.get(this) ?? [0, 0, 0, 0];
      return { x, y, left: x, top: y, width: w, height: h, right: x + w, bottom: y + h, toJSON: () => ({}) } as DOMRect;
    });
    document.body.innerHTML = `<div class="canvas-viewport"><div class="canvas-surface">
      <div class="inserted-structure" id="behind"></div>
      <div class="inserted-structure browser-structure" id="tile"><div class="browser-viewport"></div></div>
      <div class="selection-layer"></div>
      <div class="inserted-structure" id="shape"></div>
      <div class="editor-line" id="line">typed</div>
      <div class="inserted-structure" id="elsewhere"></div>
      </div></div>`;
    const scroller = place(document.querySelector<HTMLElement>('.canvas-viewport')!, 0, 0, 1000, 800);
    Object.defineProperty(scroller, 'clientWidth', { value: 1000 });
    Object.defineProperty(scroller, 'clientHeight', { value: 800 });
    const tile = place(document.getElementById('tile')!, 0, 0, 800, 600);
    place(tile.querySelector('.browser-viewport')!, 0, 40, 800, 560);
    place(document.getElementById('behind')!, 0, 0, 400, 600);
    place(document.querySelector('.selection-layer')!, 0, 0, 1000, 800);
    place(document.getElementById('shape')!, 600, 40, 200, 100);
    place(document.getElementById('elsewhere')!, 900, 0, 100, 100);
    const line = place(document.getElementById('line')!, 0, 500, 200, 20);

    // The page keeps the largest piece left by the shape and the line in front; what is behind the tile,
    // the selection layer and an item beside the page change nothing.
    expect(visibleViewportRect(tile, scroller)).toEqual({ x: 0, y: 140, w: 800, h: 360, visible: true });
    line.remove();
    expect(visibleViewportRect(tile, scroller)).toEqual({ x: 0, y: 140, w: 800, h: 460, visible: true });
  });

  it('gives way to every dialog and menu of the app, however it was opened; a modal one takes the whole window', () => {
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const [x, y, w, h] = boxes.get(this) ?? [0, 0, 0, 0];
      return { x, y, left: x, top: y, width: w, height: h, right: x + w, bottom: y + h, toJSON: () => ({}) } as DOMRect;
    });
    document.body.innerHTML = `<div class="canvas-viewport"><div class="canvas-surface">
      <div class="browser-structure" id="tile"><div class="browser-viewport"></div></div>
      <div class="inserted-structure"><ul role="listbox" id="items"></ul></div>
      </div></div><div role="menu" id="menu"></div>`;
    const scroller = place(document.querySelector<HTMLElement>('.canvas-viewport')!, 0, 0, 1000, 800);
    Object.defineProperty(scroller, 'clientWidth', { value: 1000 });
    Object.defineProperty(scroller, 'clientHeight', { value: 800 });
    const tile = place(document.getElementById('tile')!, 0, 0, 800, 600);
    place(tile.querySelector('.browser-viewport')!, 0, 40, 800, 560);
    // A structure's own list box on the surface is no floating part; a menu over the page is.
    place(document.getElementById('items')!, 0, 40, 800, 100);
    place(document.getElementById('menu')!, 0, 40, 800, 60);
    expect(visibleViewportRect(tile, scroller)).toEqual({ x: 0, y: 100, w: 800, h: 500, visible: true });

    // A confirmation opened by anyone, drawn at the body with its dimmed backdrop: the page gives way whole.
    const overlay = document.createElement('div');
    overlay.className = 'overlay';
    overlay.innerHTML = '<div class="card" role="alertdialog" aria-modal="true"></div>';
    document.body.append(overlay);
    place(overlay.querySelector('.card')!, 300, 300, 200, 100);
    expect(visibleViewportRect(tile, scroller).visible).toBe(false);
    overlay.remove();
    expect(visibleViewportRect(tile, scroller).visible).toBe(true);
  });
});
