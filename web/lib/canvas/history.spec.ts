import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CanvasHistory, canvasTakesHistoryKey, historyKey, splitLargeValues, type CanvasState } from './history';

function harness(initial = 'v0') {
  let state: CanvasState = { html: initial, strokes: [], zones: [], connectedRegions: [] };
  const history = new CanvasHistory({ capture: () => structuredClone(state), restore: (s) => (state = s) });
  return {
    history,
    get html() {
      return state.html;
    },
    change(html: string) {
      history.takeSnapshot();
      state = { ...state, html };
    },
    set(next: Partial<CanvasState>) {
      state = { ...state, ...next };
    },
  };
}

describe('undo and redo', () => {
  it('keeps 50 steps of 60 changes', () => {
    const h = harness();
    for (let i = 1; i <= 60; i++) h.change(`v${i}`);
    h.history.undo(100);
    expect(h.html).toBe('v10');
    expect(h.history.undoLength).toBe(0);
    h.history.undo();
    expect(h.html).toBe('v10');
    h.history.redoAll();
    expect(h.html).toBe('v60');
  });

  it('passes over steps that would change nothing on screen', () => {
    const h = harness();
    h.change('a');
    // Snapshots before changes that changed nothing (the loaded state twice, a press that moved nothing).
    h.history.takeSnapshot();
    h.history.takeSnapshot();
    h.history.undo();
    expect(h.html).toBe('v0');
    expect([h.history.undoLength, h.history.redoLength]).toEqual([0, 1]);
    h.history.redo();
    expect(h.html).toBe('a');
  });

  it('restores strokes, zones and regions, and a new change empties redo', () => {
    const h = harness();
    h.history.takeSnapshot();
    h.set({ html: 'b', strokes: [{ points: [{ x: 1, y: 2 }], color: '#fff', width: 4, isEraser: false }] });
    h.history.undo();
    expect(h.html).toBe('v0');
    h.history.redo();
    expect(h.html).toBe('b');
    h.history.undo();
    h.change('c');
    expect(h.history.redoLength).toBe(0);
    h.history.redo();
    expect(h.html).toBe('c');
  });

  it('does nothing while suppressed and answers assistant snapshots as one step', () => {
    const h = harness();
    const before = h.history.captureSnapshot()!;
    h.history.setSuppressed(true);
    h.change('x');
    h.change('y');
    h.history.setSuppressed(false);
    expect(h.history.undoLength).toBe(0);
    h.history.pushSnapshot(before);
    h.history.undo();
    expect(h.html).toBe('v0');
  });

  it('tells the markup each step would put back before any step is taken, as the steps go', () => {
    const h = harness();
    h.change('a');
    h.history.takeSnapshot();
    h.change('b');
    h.change('c');
    const held = h.history.heldCharacters();
    // The step from "b" to "a" passes over the snapshot that changed nothing, as undo does.
    expect(h.history.plannedMarkup('undo', 3)).toEqual(['b', 'a', 'v0']);
    expect(h.history.plannedMarkup('undo', 99)).toEqual(['b', 'a', 'v0']);
    expect([h.history.plannedMarkup('redo', 1), h.history.heldCharacters(), h.html]).toEqual([[], held, 'c']);
    h.history.undo(2);
    expect(h.html).toBe('a');
    expect(h.history.plannedMarkup('redo', 2)).toEqual(['b', 'c']);
  });

  it.each([
    ['its markup', (html: string) => ({ html })],
    ['markup cut before', (html: string) => ({ html, htmlPieces: splitLargeValues(html) })],
  ])('keeps one copy of a large image shared by fifty snapshots of %s', (_, markup) => {
    const image = `data:image/png;base64,${'A'.repeat(100_000)}`;
    const h = harness(`<img src="${image}"><div>0</div>`);
    h.set(markup(`<img src="${image}"><div>0</div>`));
    for (let i = 1; i <= 50; i++) {
      h.history.takeSnapshot();
      h.set(markup(`<img src="${image}"><div>${i}</div>`));
    }
    expect(h.history.undoLength).toBe(50);
    expect(h.history.heldCharacters()).toBeLessThan(image.length * 2);
    h.history.undo(50);
    expect(h.html).toBe(`<img src="${image}"><div>0</div>`);
  });
});

describe('typing bursts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('makes one step per burst; a pause over 500 ms starts the next', () => {
    const h = harness();
    h.history.typingInput();
    h.set({ html: 'h' });
    vi.advanceTimersByTime(200);
    h.history.typingInput();
    h.set({ html: 'hello' });
    vi.advanceTimersByTime(501);
    h.history.typingInput();
    h.set({ html: 'hello world' });
    expect(h.history.undoLength).toBe(2);
    h.history.undo();
    expect(h.html).toBe('hello');
  });
});

describe('keys', () => {
  const key = (k: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey', boolean>> = {}) => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    altKey: false,
    ...mods,
  });

  it.each([
    [key('z', { ctrlKey: true }), 'undo'],
    [key('Z', { ctrlKey: true, shiftKey: true }), 'redo'],
    [key('y', { metaKey: true }), 'redo'],
    [key('z', { ctrlKey: true, altKey: true }), null],
    [key('z'), null],
  ])('%j is %s', (event, action) => {
    expect(historyKey(event)).toBe(action);
  });

  it('leaves fields and inline editors their own undo', () => {
    document.body.innerHTML =
      '<input id="name"><div id="surface" contenteditable="true"><div id="line"></div><div contenteditable="false"><span id="card"></span><div contenteditable="true" id="inline"></div></div></div>';
    const surface = document.getElementById('surface');
    const at = (id: string, defaultPrevented = false) =>
      canvasTakesHistoryKey({ defaultPrevented, target: document.getElementById(id) }, surface);
    expect(at('line')).toBe(true);
    expect(at('card')).toBe(true);
    expect(at('name')).toBe(false);
    expect(at('inline')).toBe(false);
    expect(at('line', true)).toBe(false);
  });
});
