import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { GESTURE_REST_MS, HOLD_DELAY_MS, HOLD_REPEAT_MS, PAN_THRESHOLD, SCALED_LAYER, ZOOM_REST_MS, CanvasViewport } from './viewportController.svelte';
import { INSERTED } from './document';
import { FAR_ATTRIBUTE, UNSTYLED } from './farElements';
import { viewportToDocument, zoomedAbout } from './viewport';
import { steppedZoom } from './zoom';

function mounted({ scaledLayer = false, zoomWheelTaken }: { scaledLayer?: boolean; zoomWheelTaken?: (event: WheelEvent, direction: 1 | -1) => boolean } = {}) {
  const surface = document.createElement('div');
  const viewport = document.createElement('div');
  Object.defineProperty(viewport, 'clientWidth', { value: 1600 });
  Object.defineProperty(viewport, 'clientHeight', { value: 900 });
  document.body.append(viewport);
  if (scaledLayer) {
    const layer = document.createElement('div');
    layer.className = SCALED_LAYER;
    viewport.append(layer);
    layer.append(surface);
  } else {
    viewport.append(surface);
  }
  const hooks = { layoutChanged: vi.fn(), firstViewApplied: vi.fn(), zoomGestureChanged: vi.fn(), zoomWheelTaken };
  const view = new CanvasViewport('idea', hooks);
  const removers: (() => void)[] = [];
  view.attach(surface, viewport);
  view.listen((target, name, handler, options) => {
    target.addEventListener(name, handler, options);
    removers.push(() => target.removeEventListener(name, handler, options));
  });
  vi.advanceTimersToNextFrame();
  return { view, viewport, hooks, stop: () => removers.forEach((remove) => remove()) };
}

const press = { button: 0, pointerId: 1, currentTarget: null } as unknown as PointerEvent;
const stepsFrom = (zoom: number, steps: number) => Array.from({ length: steps }).reduce<number>((z) => steppedZoom(z, 'in'), zoom);

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

describe('the zoom buttons', () => {
  // Each step: a press held for the given time then released, or 'click'.
  it.each([
    ['a click', 1, ['click']],
    ['a press released before the hold starts, and its click,', 1, [HOLD_DELAY_MS - 1, 'click']],
    ['a hold of three repeats, whose click does nothing more,', 3, [HOLD_DELAY_MS + 2 * HOLD_REPEAT_MS, 'click']],
    ['a hold, its click, then another click,', 2, [HOLD_DELAY_MS, 'click', 'click']],
  ] as const)('%s steps the zoom %i times', (_name, steps, actions) => {
    const { view } = mounted();
    const start = view.zoom;
    for (const action of actions) {
      if (action === 'click') {
        view.handleZoomButtonClick('in');
      } else {
        view.startZoomHold('in', press);
        vi.advanceTimersByTime(action);
        view.stopZoomHold();
      }
    }
    vi.advanceTimersToNextFrame();
    expect(view.zoom).toBeCloseTo(stepsFrom(start, steps), 10);
  });

  it('a short press whose release a busy page handles after the hold\'s timer steps once with its click', () => {
    const { view } = mounted();
    const start = view.zoom;
    view.startZoomHold('in', { ...press, timeStamp: 1000 } as PointerEvent);
    // The page was busy: the timer ran twice before the release, which happened 80 ms after the press.
    vi.advanceTimersByTime(HOLD_DELAY_MS + HOLD_REPEAT_MS);
    vi.advanceTimersToNextFrame();
    view.stopZoomHold('in', { timeStamp: 1080 } as PointerEvent);
    view.handleZoomButtonClick('in');
    vi.advanceTimersToNextFrame();
    expect(view.zoom).toBeCloseTo(stepsFrom(start, 1), 10);
  });
});

describe('the view', () => {
  it('announces the first view once, rests the zoom at once before it and a moment after changes later', () => {
    const { view, hooks } = mounted();
    expect(hooks.firstViewApplied).toHaveBeenCalledTimes(1);
    expect(view.restingZoom).toBe(0.7);
    view.stepZoom('in');
    view.stepZoom('in');
    vi.advanceTimersToNextFrame();
    expect(view.zoom).toBeCloseTo(stepsFrom(0.7, 2), 10);
    expect(view.restingZoom).toBe(0.7);
    vi.advanceTimersByTime(ZOOM_REST_MS);
    expect(view.restingZoom).toBe(view.zoom);
    expect(hooks.firstViewApplied).toHaveBeenCalledTimes(1);
  });

  it('counts only the elements in the view as near, the others unstyled, until the marks are widened after the first paint', () => {
    const { view, viewport } = mounted();
    const surface = viewport.firstElementChild as HTMLElement;
    const corner = viewportToDocument({ x: 0, y: 0 }, view.view(), { width: 1600, height: 900 });
    const width = 1600 / view.zoom;
    const place = (dx: number) => {
      const element = document.createElement('div');
      element.className = INSERTED;
      Object.assign(element.style, { left: `${corner.x + dx}px`, top: `${corner.y + 100}px`, width: '100px', height: '100px' });
      surface.append(element);
      return element;
    };
    const inView = place(100);
    const beside = place(width + 500);
    const far = Array.from({ length: 5 }, (_, i) => place(-20000 - i * 200));
    const values = () => [inView, beside, ...far].map((e) => e.getAttribute(FAR_ATTRIBUTE));
    view.markFarElements(view.view(), { always: true });
    expect(values()).toEqual([null, ...Array(6).fill(UNSTYLED)]);
    view.widenFarMarks();
    expect(values()).toEqual([null, null, ...Array(5).fill(UNSTYLED)]);

    // Styled two a frame, then the work that measures runs; styling at once ends it early, once.
    const done = vi.fn();
    view.styleFarElements(done, 2);
    expect(values().filter((v) => v === UNSTYLED)).toHaveLength(3);
    vi.advanceTimersToNextFrame();
    expect(values().filter((v) => v === UNSTYLED)).toHaveLength(1);
    expect(done).not.toHaveBeenCalled();
    view.styleFarElementsNow();
    expect(values()).toEqual([null, null, ...Array(5).fill('')]);
    vi.advanceTimersToNextFrame();
    view.styleFarElementsNow();
    expect(done).toHaveBeenCalledTimes(1);
  });

  it('keeps only the newest pending view, and a bus command replaces it at once', () => {
    const { view, viewport, hooks } = mounted();
    view.setView({ zoom: 0.5, scrollLeft: 100, scrollTop: 200 });
    view.setView({ zoom: 0.6, scrollLeft: 300, scrollTop: 400 });
    expect(view.view()).toEqual({ zoom: 0.6, scrollLeft: 300, scrollTop: 400 });
    const calls = hooks.layoutChanged.mock.calls.length;
    vi.advanceTimersToNextFrame();
    expect(hooks.layoutChanged).toHaveBeenCalledTimes(calls + 1);
    expect([view.zoom, viewport.scrollLeft, viewport.scrollTop]).toEqual([0.6, 300, 400]);

    view.setView({ zoom: 2, scrollLeft: 0, scrollTop: 0 });
    view.applyCommand({ x: 1000, y: 2000, targetZoom: 0.4 });
    expect(view.zoom).toBe(0.4);
    vi.advanceTimersToNextFrame();
    expect(view.zoom).toBe(0.4);
    expect(view.centre().x).toBeCloseTo(1000, 6);
  });

  it('remembers the view for the next opening', () => {
    const first = mounted();
    first.view.setView({ zoom: 0.9, scrollLeft: 10, scrollTop: 20 });
    first.view.remember();
    first.stop();
    const second = mounted();
    expect(second.view.view()).toEqual({ zoom: 0.9, scrollLeft: 10, scrollTop: 20 });
  });

  it('remembers the view it showed when its viewport has left the page (a replaced canvas), and none when it showed none', () => {
    // A viewport out of the page reads scroll 0, as a browser's does.
    const removed = (viewport: HTMLElement) => {
      viewport.remove();
      Object.defineProperty(viewport, 'scrollLeft', { get: () => 0, set: () => {} });
      Object.defineProperty(viewport, 'scrollTop', { get: () => 0, set: () => {} });
    };
    const first = mounted();
    first.view.setView({ zoom: 0.9, scrollLeft: 10, scrollTop: 20 });
    vi.advanceTimersToNextFrame();
    first.viewport.scrollLeft = 500;
    first.viewport.dispatchEvent(new Event('scroll'));
    removed(first.viewport);
    first.view.rememberUnlessDone();
    first.stop();
    expect(mounted().view.view()).toEqual({ zoom: 0.9, scrollLeft: 500, scrollTop: 20 });

    localStorage.clear();
    const surface = document.createElement('div');
    const viewport = document.createElement('div');
    viewport.append(surface);
    const never = new CanvasViewport('idea', { layoutChanged: vi.fn(), firstViewApplied: vi.fn(), zoomGestureChanged: vi.fn() });
    never.attach(surface, viewport);
    removed(viewport);
    vi.advanceTimersToNextFrame();
    never.rememberUnlessDone();
    expect(localStorage.getItem('elvora-viewport-idea')).toBeNull();
  });
});

describe('a zoom gesture', () => {
  const wheel = (deltaY: number, x: number, y: number) => new WheelEvent('wheel', { ctrlKey: true, deltaY, clientX: x, clientY: y, cancelable: true });

  it('scales what is drawn so that each document point shows where the view puts it, and draws the view once it rests', () => {
    const { view, viewport, hooks } = mounted({ scaledLayer: true });
    const layer = viewport.querySelector<HTMLElement>(`.${SCALED_LAYER}`)!;
    const drawn = { ...view.view() };
    const size = { width: 1600, height: 900 };
    let expected = drawn;
    for (const [deltaY, x, y] of [[100, 400, 300], [100, 1200, 700], [-100, 20, 880]] as const) {
      expected = zoomedAbout(expected, deltaY > 0 ? -0.0175 : 0.0175, { x, y }, size)!;
      viewport.dispatchEvent(wheel(deltaY, x, y));
      vi.advanceTimersToNextFrame();
    }
    expect(view.view().zoom).toBeCloseTo(expected.zoom, 10);
    expect(view.view().scrollLeft).toBeCloseTo(expected.scrollLeft, 6);
    expect(view.drawnZoom).toBe(drawn.zoom);
    expect([viewport.scrollLeft, viewport.scrollTop]).toEqual([drawn.scrollLeft, drawn.scrollTop]);
    expect(hooks.zoomGestureChanged.mock.calls).toEqual([[true]]);
    // The transform maps each drawn point to where the new view shows it.
    const [, tx, ty, k] = /translate\(([-\d.e]+)px, ([-\d.e]+)px\) scale\(([-\d.e]+)\)/.exec(layer.style.transform)!.map(Number);
    for (const point of [{ x: 0, y: 0 }, { x: 1600, y: 900 }, { x: 700, y: 100 }]) {
      const doc = viewportToDocument(point, expected, size);
      const drawnAt = { x: doc.x * drawn.zoom - drawn.scrollLeft, y: doc.y * drawn.zoom - drawn.scrollTop };
      expect(k * (drawnAt.x + drawn.scrollLeft) + tx - drawn.scrollLeft).toBeCloseTo(point.x, 6);
      expect(k * (drawnAt.y + drawn.scrollTop) + ty - drawn.scrollTop).toBeCloseTo(point.y, 6);
    }
    // A native scroll under the scaled drawing moves the view with it.
    viewport.scrollLeft += 40;
    expect(view.view().scrollLeft).toBeCloseTo(expected.scrollLeft + 40, 6);

    const calls = hooks.layoutChanged.mock.calls.length;
    // The rest counts from the last step's input, a frame before.
    vi.advanceTimersByTime(GESTURE_REST_MS - 20);
    expect(view.drawnZoom).toBe(drawn.zoom);
    vi.advanceTimersByTime(20);
    expect([view.drawnZoom, view.restingZoom, view.zoom]).toEqual([expected.zoom, expected.zoom, expected.zoom]);
    expect(viewport.scrollLeft).toBeCloseTo(expected.scrollLeft + 40, 6);
    expect(viewport.scrollTop).toBeCloseTo(expected.scrollTop, 6);
    expect(layer.style.transform).toBe('');
    expect(hooks.layoutChanged).toHaveBeenCalledTimes(calls + 1);
    expect(hooks.zoomGestureChanged.mock.calls).toEqual([[true], [false]]);
  });

  it('leaves a Ctrl+wheel step to what zooms itself under the pointer, and a Shift+wheel step to the canvas', () => {
    const taken = vi.fn((event: WheelEvent, _direction: 1 | -1) => (event.target as Element).classList.contains('own-zoom'));
    const { view, viewport } = mounted({ zoomWheelTaken: taken });
    const own = document.createElement('div');
    own.className = 'own-zoom';
    viewport.append(own);
    const start = view.view().zoom;
    const up = new WheelEvent('wheel', { ctrlKey: true, deltaY: -100, cancelable: true, bubbles: true });
    own.dispatchEvent(up);
    own.dispatchEvent(new WheelEvent('wheel', { metaKey: true, deltaY: 100, cancelable: true, bubbles: true }));
    vi.advanceTimersToNextFrame();
    expect(up.defaultPrevented).toBe(true);
    expect(taken.mock.calls.map(([, direction]) => direction)).toEqual([1, -1]);
    expect(view.view().zoom).toBe(start);
    own.dispatchEvent(new WheelEvent('wheel', { shiftKey: true, deltaY: -100, cancelable: true, bubbles: true }));
    viewport.dispatchEvent(new WheelEvent('wheel', { ctrlKey: true, deltaY: -100, cancelable: true }));
    vi.advanceTimersToNextFrame();
    expect(taken).toHaveBeenCalledTimes(3);
    expect(view.view().zoom).toBeCloseTo(start + 2 * 0.0175, 10);
  });

  it('ends at a press, with a step still waiting for its frame, before the press reads the view', () => {
    const { view, viewport } = mounted({ scaledLayer: true });
    viewport.dispatchEvent(wheel(100, 400, 300));
    vi.advanceTimersToNextFrame();
    viewport.dispatchEvent(wheel(100, 400, 300));
    const expected = view.view();
    viewport.dispatchEvent(new PointerEvent('pointerdown', { button: 0, pointerId: 3, clientX: 10, clientY: 10, bubbles: true }));
    expect([view.drawnZoom, viewport.scrollLeft, viewport.scrollTop]).toEqual([expected.zoom, expected.scrollLeft, expected.scrollTop]);
    expect(view.view()).toEqual(expected);
  });

  it('is not one for a click of a zoom button: that view is drawn in its frame', () => {
    const { view, viewport } = mounted({ scaledLayer: true });
    view.handleZoomButtonClick('in');
    vi.advanceTimersToNextFrame();
    expect(view.drawnZoom).toBe(view.zoom);
    expect(viewport.scrollLeft).toBe(view.view().scrollLeft);
  });
});

describe('panning', () => {
  const pointer = (type: string, x: number, y: number) => new PointerEvent(type, { button: 0, pointerId: 7, clientX: x, clientY: y, bubbles: true });

  it.each([
    ['a press that moves no further than the threshold', PAN_THRESHOLD, false],
    ['a press that moves past the threshold', PAN_THRESHOLD + 1, true],
  ])('%s (%i pixels) pans: %s', (_name, distance, pans) => {
    const { view, viewport } = mounted();
    const before = { left: viewport.scrollLeft, top: viewport.scrollTop };
    viewport.dispatchEvent(pointer('pointerdown', 100, 100));
    window.dispatchEvent(pointer('pointermove', 100 + distance, 100));
    expect(view.panning).toBe(pans);
    vi.advanceTimersToNextFrame();
    expect(viewport.scrollLeft).toBe(pans ? before.left - distance : before.left);
    window.dispatchEvent(pointer('pointerup', 100 + distance, 100));
    expect(view.panning).toBe(false);
    const clicked = vi.fn();
    viewport.addEventListener('click', clicked);
    viewport.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(clicked).toHaveBeenCalledTimes(pans ? 0 : 1);
  });

  // The press placed a caret, or a text selection was there; the pan hides and takes either.
  it.each([
    ['a caret', 2, 2, [2, 2]],
    ['a selected range', 0, 3, null],
  ] as const)('a pan takes no selection with it: %s before it leaves %j', (_name, start, end, after) => {
    const { viewport } = mounted();
    const line = document.createElement('div');
    line.textContent = 'bench';
    viewport.append(line);
    const selection = window.getSelection()!;
    selection.setBaseAndExtent(line.firstChild!, start, line.firstChild!, end);
    const capture = vi.fn();
    viewport.setPointerCapture = capture;
    viewport.dispatchEvent(pointer('pointerdown', 100, 100));
    window.dispatchEvent(pointer('pointermove', 120, 100));
    expect(selection.rangeCount).toBe(0);
    expect(capture).toHaveBeenCalledWith(7);
    // The engine's own mouse selection follows none of the pan's moves.
    const mouseMove = () => new MouseEvent('mousemove', { cancelable: true, bubbles: true });
    const during = mouseMove();
    window.dispatchEvent(during);
    window.dispatchEvent(pointer('pointerup', 120, 100));
    const later = mouseMove();
    window.dispatchEvent(later);
    expect([during.defaultPrevented, later.defaultPrevented]).toEqual([true, false]);
    expect(selection.rangeCount === 0 ? null : [selection.anchorOffset, selection.focusOffset]).toEqual(after);
  });

  it('leaves presses on the viewport\'s scrollbars and on elements alone', () => {
    const { view, viewport } = mounted();
    const element = document.createElement('div');
    element.className = INSERTED;
    viewport.append(element);
    viewport.dispatchEvent(pointer('pointerdown', 1600, 100));
    element.dispatchEvent(pointer('pointerdown', 100, 100));
    window.dispatchEvent(pointer('pointermove', 200, 200));
    expect(view.panning).toBe(false);
  });
});

describe('scale gestures', () => {
  it('apply the change since the last event, not the scale since the gesture began', () => {
    const { view, viewport } = mounted();
    const start = view.zoom;
    const gesture = (type: string, scale?: number) => {
      const event = new Event(type, { cancelable: true });
      if (scale !== undefined) Object.assign(event, { scale });
      viewport.dispatchEvent(event);
      vi.advanceTimersToNextFrame();
    };
    gesture('gesturestart');
    gesture('gesturechange', 1.1);
    gesture('gesturechange', 1.2);
    expect(view.zoom).toBeCloseTo(start * 1.2, 10);
    gesture('gesturestart');
    gesture('gesturechange', 0.5);
    expect(view.zoom).toBeCloseTo(start * 0.6, 10);
  });
});
