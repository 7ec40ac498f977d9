import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CanvasEditor } from '$lib/canvas/canvasEditor.svelte';
import { registerBrowserTileHost, type BrowserTileHost } from '$lib/canvas/resourceHooks';
import type { ViewState } from '$lib/canvas/viewport';
import { CanvasSharing } from './canvasSharing.svelte';

function fakeEditor() {
  let view: ViewState = { zoom: 0.7, scrollLeft: 100, scrollTop: 200 };
  return {
    ideaId: 'i1',
    spaceName: 'Plan',
    settings: { printHeaderEnabled: false },
    saving: { hasUnsavedChanges: false, flush: async () => true },
    zoom: 0.7,
    freeView: false,
    onLeaveFreeView: null as (() => void) | null,
    viewControl: { panAnywhere: false },
    view: () => view,
    setView: (next: ViewState) => (view = next),
    showNotice: vi.fn(),
    pan: (left: number, top: number) => (view = { ...view, scrollLeft: left, scrollTop: top }),
    zoomTo: (zoom: number) => (view = { ...view, zoom }),
  };
}

function harness() {
  const editor = fakeEditor();
  const closeEverything = vi.fn();
  let finishCapture!: (url: string | null) => void;
  const sharing = new CanvasSharing(editor as unknown as CanvasEditor, { closeEverything, container: () => null }, {
    capture: () => new Promise((resolve) => (finishCapture = resolve)),
    saveDialog: async () => null,
  });
  const tiles = { freeze: vi.fn(async () => {}), thaw: vi.fn() };
  registerBrowserTileHost(tiles as unknown as BrowserTileHost);
  return { editor, sharing, closeEverything, tiles, finishCapture: (url: string | null) => finishCapture(url) };
}

afterEach(() => registerBrowserTileHost(null));

describe('free view', () => {
  it('closes everything, freezes tiles, pans anywhere, and Escape gives back the scroll held before', () => {
    const { editor, sharing, closeEverything, tiles } = harness();
    sharing.menuOpen = true;
    sharing.choose('free-view');
    expect([sharing.menuOpen, editor.freeView, editor.viewControl.panAnywhere]).toEqual([false, true, true]);
    expect(closeEverything).toHaveBeenCalled();
    expect(tiles.freeze).toHaveBeenCalledWith('free-view');

    editor.pan(900, 900);
    editor.zoomTo(1.2);
    editor.onLeaveFreeView!();
    expect(editor.view()).toEqual({ zoom: 1.2, scrollLeft: 100, scrollTop: 200 });
    expect([editor.freeView, editor.viewControl.panAnywhere]).toEqual([false, false]);
    expect(tiles.thaw).toHaveBeenCalledWith('free-view');
  });

  it("runs its footer's export and then leaves without restoring the scroll; a second press waits", async () => {
    const { editor, sharing, finishCapture } = harness();
    sharing.enterFreeView();
    editor.pan(500, 600);
    const first = sharing.freeViewAction('image');
    const second = sharing.freeViewAction('copy');
    expect(sharing.busy).toBe(true);
    sharing.enterFreeView();
    finishCapture(null);
    await Promise.all([first, second]);
    expect(editor.showNotice).toHaveBeenCalledTimes(1);
    expect(editor.freeView).toBe(false);
    expect(editor.view()).toMatchObject({ scrollLeft: 500, scrollTop: 600 });
  });
});

describe('share menu', () => {
  it('opens only while no export runs and closes on a press outside or on Escape', () => {
    const { sharing } = harness();
    sharing.toggleMenu();
    expect(sharing.menuOpen).toBe(true);
    const inside = document.createElement('div');
    inside.className = 'share-menu';
    document.body.append(inside);
    sharing.onAnyPress({ target: inside } as unknown as Event);
    expect(sharing.menuOpen).toBe(true);
    sharing.onAnyPress({ target: document.body } as unknown as Event);
    expect(sharing.menuOpen).toBe(false);

    sharing.toggleMenu();
    const escape = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true });
    expect(sharing.takeEscape(escape)).toBe(true);
    expect(sharing.menuOpen).toBe(false);
    expect(sharing.takeEscape(new KeyboardEvent('keydown', { key: 'Escape' }))).toBe(false);

    void sharing.actions.saveAsImage();
    sharing.toggleMenu();
    expect(sharing.menuOpen).toBe(false);
  });
});
