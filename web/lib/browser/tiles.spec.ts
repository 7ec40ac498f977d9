import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, HostError, type HostRequest } from '../../tests/fakeHost';
import type { CanvasContext } from '$lib/canvas/kindHooks';
import { BrowserTiles } from './tiles.svelte';
import { sanitizeRichHtml } from '$lib/utils/html';

let host: FakeHost;
let views: Set<string>;
let live: Map<string, number>;
let tiles: BrowserTiles;
let canvas: CanvasContext;

const args = (request: HostRequest) => request.args as Record<string, unknown>;
const calls = (cmd: string) => host.requests.filter((r) => r.cmd === cmd).map(args);
const settle = async (ms = 200) => {
  for (let i = 0; i < 5; i++) await new Promise((ok) => setTimeout(ok, ms / 5));
};

/** The tile saved as the canvas stores it (cleaned markup), its tiles torn down, and the markup put back in its place. */
async function savedAndReplaced(element: HTMLElement): Promise<{ html: string; fresh: HTMLElement }> {
  tiles.writeState(canvas.surface!);
  const html = sanitizeRichHtml(element.outerHTML);
  tiles.teardown();
  await settle();
  const holder = document.createElement('div');
  holder.innerHTML = html;
  const fresh = holder.firstElementChild as HTMLElement;
  canvas.surface!.replaceChildren(fresh);
  return { html, fresh };
}

beforeEach(() => {
  host = new FakeHost();
  views = new Set();
  live = new Map();
  let listener = 1;
  const ids = new Map<number, string>();
  host.handle('plugin:event|listen', (r) => {
    const event = args(r).event as string;
    ids.set(listener, event);
    live.set(event, (live.get(event) ?? 0) + 1);
    return listener++;
  });
  host.handle('plugin:event|unlisten', (r) => {
    const event = ids.get(args(r).id as number) ?? '';
    live.set(event, (live.get(event) ?? 0) - 1);
    return null;
  });
  host.handle('browser_create_webview', (r) => void views.add(args(r).label as string));
  host.handle('plugin:webview|get_all_webviews', () => [...views].map((label) => ({ label, windowLabel: 'main' })));
  host.handle('plugin:webview|webview_close', (r) => void views.delete(args(r).label as string));
  host.handle('browser_destroy_webview', (r) => void views.delete(args(r).label as string));
  for (const cmd of [
    'plugin:webview|set_webview_position',
    'plugin:webview|set_webview_size',
    'plugin:webview|set_webview_zoom',
    'plugin:webview|webview_show',
    'plugin:webview|webview_hide',
    'browser_register_accelerator_keys',
    'browser_raise_webview',
    'browser_set_rounded_corners',
    'browser_delete_profile_dir',
    'browser_navigate',
    'browser_clear_data',
  ]) {
    host.handle(cmd, () => null);
  }
  host.handle('browser_capture_preview', () => 'data:image/png;base64,AAAA');
  host.handle('browser_place_webviews', (r) => ({ missing: (args(r).places as { label: string }[]).map((p) => p.label).filter((label) => !views.has(label)) }));
  const surface = document.createElement('div');
  const viewport = document.createElement('div');
  viewport.append(surface);
  document.body.append(viewport);
  canvas = {
    surface,
    viewport,
    view: () => ({ zoom: 1, scrollLeft: 0, scrollTop: 0 }),
    clientToDocument: (p) => p,
    takeSnapshot: () => {},
    markChanged: () => {},
    strokes: () => [],
    zones: () => [],
    connectedRegions: () => [],
    layoutChanged: () => {},
    setStrokes: () => {},
    setZones: () => {},
    setConnectedRegions: () => {},
  };
  tiles = new BrowserTiles();
});

afterEach(() => {
  tiles.teardown();
  host.dispose();
  document.body.replaceChildren();
});

/** The tile saved, the tiles ended, and the markup restored as a canvas imported from a file. */
async function importedCopy(element: HTMLElement): Promise<HTMLElement> {
  tiles.writeState(canvas.surface!);
  const html = element.outerHTML;
  tiles.teardown();
  await settle();
  const holder = document.createElement('div');
  holder.innerHTML = html;
  const fresh = holder.firstElementChild as HTMLElement;
  canvas.surface!.replaceChildren(fresh);
  (canvas as CanvasContext & { browserTilesTrusted?: boolean }).browserTilesTrusted = false;
  tiles.restore(fresh, canvas, false);
  await settle();
  return fresh;
}

const listening = (label: string) => ['browser-navigated:', 'browser-loaded:', 'browser-nav-blocked:', 'browser-new-window-requested:', 'browser-accelerator:'].map((p) => live.get(p + label) ?? 0);

describe('browser tiles', () => {
  it('creates a new tile off-screen until its page loads, with five subscriptions', async () => {
    const element = tiles.insertBrowserTile(canvas, 'https://a.test/')!;
    await settle();
    const [created] = calls('browser_create_webview');
    const id = element.dataset.structureId!;
    expect(created).toMatchObject({ url: 'https://a.test/', x: -9999, y: -9999, allowLocal: false, profileMode: 'shared', profileId: null });
    expect(created.label).toMatch(new RegExp(`^bw-${id.slice(0, 8)}-[0-9a-f]{8}$`));
    expect(created.initializationScript).toContain('__elvora_browser_trim_chrome');
    expect(listening(created.label as string)).toEqual([1, 1, 1, 1, 1]);
    expect(calls('browser_register_accelerator_keys')).toHaveLength(1);
  });

  it('a new tile takes the insertion point as its top-left corner, its header clear of the canvas\'s floating bars', () => {
    const box = (element: Element, x: number, y: number, w: number, h: number) =>
      vi.spyOn(element, 'getBoundingClientRect').mockReturnValue({ x, y, left: x, top: y, width: w, height: h, right: x + w, bottom: y + h } as DOMRect);
    const overlay = document.createElement('div');
    overlay.className = 'canvas-overlay';
    const toolbar = document.createElement('div');
    toolbar.className = 'toolbar';
    const sidebar = document.createElement('div');
    sidebar.className = 'insert-toolbar';
    overlay.append(canvas.viewport!, toolbar, sidebar);
    document.body.append(overlay);
    box(canvas.viewport!, 0, 0, 3200, 1800);
    box(toolbar, 1300, 12, 600, 40);
    box(sidebar, 12, 700, 50, 400);
    const place = (point: { x: number; y: number } | null) => {
      const element = tiles.insertBrowserTile({ ...canvas, takeInsertionPoint: () => point } as CanvasContext, 'https://a.test/')!;
      const spot = [Number.parseFloat(element.style.left), Number.parseFloat(element.style.top)];
      element.remove();
      return spot;
    };
    expect(place({ x: 620, y: 120 })).toEqual([620, 120]);
    // Under the toolbar it goes down below it; beside the sidebar, right of it.
    expect(place({ x: 620, y: 30 })).toEqual([620, 64]);
    expect(place({ x: 20, y: 900 })).toEqual([74, 900]);
    // Without a point it goes in view near the middle, its header clear of the toolbar.
    const [x, y] = place(null);
    expect(x).toBeGreaterThanOrEqual(62);
    expect(y).toBeGreaterThanOrEqual(52);
    expect([x + 720, y + 450].map(Math.round)).toEqual([1600, 900]);
  });

  it('a view change asks the host for its web views only when a tile left the document, whose view then goes', async () => {
    const element = tiles.insertBrowserTile(canvas, 'https://a.test/')!;
    await settle();
    tiles.follow();
    await settle();
    const asked = calls('plugin:webview|get_all_webviews').length;
    for (let i = 0; i < 5; i++) tiles.follow();
    await settle();
    expect(calls('plugin:webview|get_all_webviews')).toHaveLength(asked);
    element.remove();
    tiles.follow();
    await settle();
    expect(calls('plugin:webview|get_all_webviews').length).toBeGreaterThan(asked);
    expect([...views]).toEqual([]);
  });

  it('restoring a tile again (undo, redo) leaves one subscription per event', async () => {
    const element = tiles.insertBrowserTile(canvas, 'https://a.test/')!;
    await settle();
    tiles.writeState(canvas.surface!);
    const html = element.outerHTML;
    for (let i = 0; i < 2; i++) {
      const holder = document.createElement('div');
      holder.innerHTML = html;
      const fresh = holder.firstElementChild as HTMLElement;
      canvas.surface!.replaceChildren(fresh);
      tiles.restore(fresh, canvas, true);
      await settle();
    }
    const label = calls('browser_create_webview')[0].label as string;
    expect(listening(label)).toEqual([1, 1, 1, 1, 1]);
    expect([...views]).toEqual([label]);
  });

  it('a new-window request opens one tab; a navigation of an inactive tab leaves its history', async () => {
    const element = tiles.insertBrowserTile(canvas, 'https://a.test/')!;
    await settle();
    const id = element.dataset.structureId!;
    const first = calls('browser_create_webview')[0].label as string;
    host.emit(`browser-new-window-requested:${first}`, 'https://b.test/');
    await settle();
    const state = tiles.states.get(id)!;
    expect(state.tabs.map((t) => t.url)).toEqual(['https://a.test/', 'https://b.test/']);
    host.emit(`browser-navigated:${first}`, 'https://a.test/next');
    host.emit(`browser-loaded:${first}`, 'https://a.test/next');
    await settle();
    expect(state.tabs[0]).toMatchObject({ url: 'https://a.test/next', title: 'a.test' });
    expect(state.history[0]).toEqual(['https://a.test/']);
  });

  it('closing the only tab removes the tile and deletes an isolated profile once its views are gone', async () => {
    const element = tiles.insertBrowserTile(canvas, 'https://a.test/', { profileMode: 'isolated' })!;
    await settle();
    const id = element.dataset.structureId!;
    const profileId = tiles.states.get(id)!.profileId;
    tiles.closeBrowserTab(id, tiles.states.get(id)!.activeTabId);
    await settle(600);
    expect(element.isConnected).toBe(false);
    const order = host.commands().filter((c) => c === 'browser_destroy_webview' || c === 'browser_delete_profile_dir');
    expect(order.at(-1)).toBe('browser_delete_profile_dir');
    expect(calls('browser_delete_profile_dir')).toEqual([{ profileId }]);
  });

  it('keeps a profile folder another tile still uses', async () => {
    const a = tiles.insertBrowserTile(canvas, 'https://a.test/', { profileMode: 'isolated', profileId: 'same' })!;
    tiles.insertBrowserTile(canvas, 'https://b.test/', { profileMode: 'isolated', profileId: 'same' });
    await settle();
    await tiles.closeBrowserTile(a.dataset.structureId!);
    expect(calls('browser_delete_profile_dir')).toEqual([]);
  });

  it('a locked tile is created with its lock in the app profile and takes no tabs', async () => {
    const element = tiles.insertBrowserTile(canvas, null, {
      lockedApp: { platformId: 'youtube', label: 'YouTube', launchUrl: 'https://www.youtube.com/', allowedDomains: ['*.youtube.com'] },
    })!;
    await settle();
    const [created] = calls('browser_create_webview');
    expect(created).toMatchObject({ profileMode: 'isolated', profileId: 'locked-youtube', siteLock: { platformId: 'youtube', blockNewWindows: true } });
    expect(created.initializationScript).toBeUndefined();
    expect(tiles.addBrowserTabFn(element.dataset.structureId!, 'https://www.youtube.com/x')).toBeNull();
    await tiles.navigateBrowserTile(element.dataset.structureId!, 'https://evil.test/');
    expect(calls('browser_navigate')).toEqual([]);
  });

  it('Ctrl+wheel over a plain tile\'s chrome steps its active tab\'s page zoom; the page area, a locked tile and a stranger do not', async () => {
    const plain = tiles.insertBrowserTile(canvas, 'https://a.test/')!;
    const locked = tiles.insertBrowserTile(canvas, null, {
      lockedApp: { platformId: 'youtube', label: 'YouTube', launchUrl: 'https://www.youtube.com/', allowedDomains: ['*.youtube.com'] },
    })!;
    await settle();
    const id = plain.dataset.structureId!;
    const state = tiles.states.get(id)!;
    state.activeWebviewLabel = calls('browser_create_webview')[0].label as string;
    const header = plain.querySelector('.browser-header')!;
    const stranger = plain.cloneNode(true) as HTMLElement;
    const cases: [HTMLElement, Element, number, boolean][] = [
      [plain, header, 0.1, true],
      [plain, header, 0.1, true],
      [plain, header, -0.1, true],
      [plain, plain.querySelector('.browser-viewport')!, 0.1, false],
      [plain, plain.querySelector('.browser-webview-placeholder')!, 0.1, false],
      [locked, locked.querySelector('.browser-header')!, 0.1, false],
      [stranger, stranger.querySelector('.browser-header')!, 0.1, false],
    ];
    expect(cases.map(([element, target, step]) => tiles.zoomPage(element, target, step))).toEqual(cases.map((c) => c[3]));
    expect(state.tabZoom[state.activeTabId]).toBe(1.1);
    await settle();
    expect(calls('plugin:webview|set_webview_zoom').at(-1)).toMatchObject({ label: state.activeWebviewLabel, value: 1.1 });
  });

  it('"Clear browsing data" asks first and clears nothing when cancelled', async () => {
    const element = tiles.insertBrowserTile(canvas, 'https://a.test/')!;
    await settle();
    const id = element.dataset.structureId!;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const run = tiles.controls.runAction(id, 'clear-data');
    await vi.waitFor(() => expect(element.querySelector('.browser-confirm-card')).not.toBeNull());
    expect(element.querySelector('.browser-confirm-message')?.textContent).toContain('for the shared profile?');
    (element.querySelector('.browser-confirm-cancel') as HTMLButtonElement).click();
    await run;
    expect(calls('browser_clear_data')).toEqual([]);
    const again = tiles.controls.runAction(id, 'clear-data');
    await vi.waitFor(() => expect(element.querySelector('.browser-confirm-ok')).not.toBeNull());
    (element.querySelector('.browser-confirm-ok') as HTMLButtonElement).click();
    await again;
    expect(calls('browser_clear_data')).toHaveLength(1);
    warn.mockRestore();
  });

  it('an imported canvas keeps its tiles paused until "Load browser tile"', async () => {
    const element = tiles.insertBrowserTile(canvas, 'https://a.test/')!;
    await settle();
    const before = calls('browser_create_webview').length;
    const fresh = await importedCopy(element);
    expect(fresh.dataset.browserTrustPending).toBe('true');
    expect(fresh.querySelector('.browser-webview-placeholder')?.textContent).toContain('Browser tile paused from imported canvas.');
    expect(calls('browser_create_webview')).toHaveLength(before);
    // Reset keeps it paused, and the snapshot of the file grants no local access.
    tiles.rebuild(fresh, { kind: 'browser', version: 1, allowLocal: true, tabs: [{ id: 't', title: 'T', url: 'http://127.0.0.1:9/' }], activeTabId: 't' });
    await settle();
    expect(calls('browser_create_webview')).toHaveLength(before);
    expect(fresh.dataset.browserTrustPending).toBe('true');
    expect(tiles.states.get(fresh.dataset.structureId!)?.allowLocal).toBe(false);
    (fresh.querySelector('.browser-trust-load') as HTMLButtonElement).click();
    await settle();
    expect(calls('browser_create_webview')).toHaveLength(before + 1);
    expect(fresh.dataset.browserTrustPending).toBeUndefined();
  });

  it('an imported tile whose page is local says it was not loaded and how to allow it; Enter in its address bar loads it', async () => {
    const refused = 'Browser navigation to local or private network addresses is blocked.';
    host.handle('browser_create_webview', (r) => {
      if (!args(r).allowLocal && new URL(args(r).url as string).hostname === '127.0.0.1') throw new HostError(refused);
      return null;
    });
    const element = tiles.insertBrowserTile(canvas, 'http://127.0.0.1:9/', { allowLocal: true })!;
    await settle();
    const fresh = await importedCopy(element);
    (fresh.querySelector('.browser-trust-load') as HTMLButtonElement).click();
    await settle();
    const placeholder = fresh.querySelector<HTMLElement>('.browser-webview-placeholder')!;
    expect(calls('browser_create_webview').at(-1)).toMatchObject({ url: 'http://127.0.0.1:9/', allowLocal: false });
    expect(placeholder.dataset.placeholderState).toBe('local-withheld');
    expect(placeholder.textContent).toContain('The local page http://127.0.0.1:9/ was not loaded');
    expect(placeholder.textContent).toContain('click the address bar and press Enter');

    const input = fresh.querySelector<HTMLInputElement>('.browser-url-input')!;
    expect(input.value).toBe('http://127.0.0.1:9/');
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    await settle();
    expect(calls('browser_create_webview').at(-1)).toMatchObject({ url: 'http://127.0.0.1:9/', allowLocal: true });
    expect(placeholder.dataset.placeholderState).toBe('loading');
  });

  it('a tile restored from cleaned markup (save, undo, reopen) gets its controls back, bound once, also after Reset', async () => {
    const element = tiles.insertBrowserTile(canvas, 'https://a.test/')!;
    await settle();
    const { html, fresh } = await savedAndReplaced(element);
    expect(html).not.toContain('<input');
    tiles.restore(fresh, canvas, true);
    await settle();
    const input = fresh.querySelector<HTMLInputElement>('.browser-url-input');
    expect(input?.value).toBe('https://a.test/');
    const id = fresh.dataset.structureId!;
    const plus = () => fresh.querySelector<HTMLButtonElement>('.browser-tab-new')!.click();
    plus();
    expect(tiles.states.get(id)?.tabs).toHaveLength(2);
    fresh.dataset.structureColor = '#ff0000';
    tiles.rebuild(fresh, { kind: 'browser', version: 1, tabs: [{ id: 'r', title: 'R', url: 'https://r.test/' }], activeTabId: 'r' });
    await settle();
    expect(fresh.querySelector<HTMLInputElement>('.browser-url-input')?.value).toBe('https://r.test/');
    plus();
    expect(tiles.states.get(id)?.tabs).toHaveLength(2);
  });

  it('a reopened tile reloading its stored page is no change and saves the same attributes; a new address is a change', async () => {
    const element = tiles.insertBrowserTile(canvas, 'https://a.test/')!;
    await settle();
    const id = element.dataset.structureId!;
    await tiles.navigateBrowserTile(id, 'http://127.0.0.1:5173/', true);
    await settle();
    const { html, fresh } = await savedAndReplaced(element);
    const marked = vi.fn();
    canvas.markChanged = marked;
    tiles.restore(fresh, canvas, true);
    await settle();
    const label = calls('browser_create_webview').at(-1)!.label as string;
    host.emit(`browser-navigated:${label}`, 'http://127.0.0.1:5173/');
    host.emit(`browser-loaded:${label}`, 'http://127.0.0.1:5173/');
    await settle();
    expect(marked).not.toHaveBeenCalled();
    tiles.writeState(canvas.surface!);
    const attributes = (root: ParentNode) =>
      [root.querySelector('.browser-structure'), root.querySelector('.structure-browser')].map((e) => e?.getAttributeNames().filter((n) => n.startsWith('data-')));
    expect(attributes(canvas.surface!)).toEqual(attributes(document.createRange().createContextualFragment(html)));
    host.emit(`browser-navigated:${label}`, 'http://127.0.0.1:5173/next');
    await settle();
    expect(marked).toHaveBeenCalled();
  });

  it('an address adds one history entry, also when it cuts a load short or fails; a reopened page that does not load adds none, and Back loads the stored entry', async () => {
    const element = tiles.insertBrowserTile(canvas, 'https://a.test/')!;
    await settle();
    const id = element.dataset.structureId!;
    const state = tiles.states.get(id)!;
    const label = calls('browser_create_webview')[0].label as string;
    const report = async (...events: [string, string][]) => {
      for (const [name, url] of events) host.emit(`browser-${name}:${label}`, url);
      await settle();
    };
    // The first page is still loading when the address is typed: its cut load ends where it was.
    await tiles.navigateBrowserTile(id, 'https://b.test/', true);
    await report(['loaded', 'https://a.test/'], ['navigated', 'https://b.test/'], ['loaded', 'https://b.test/']);
    expect(state.history[0]).toEqual(['https://a.test/', 'https://b.test/']);
    // A failed address: the engine reports an empty address and the page left before its error page.
    await tiles.navigateBrowserTile(id, 'https://gone.test/', true);
    await report(['loaded', ''], ['loaded', 'https://b.test/'], ['navigated', 'https://gone.test/'], ['loaded', 'https://gone.test/']);
    const stored = ['https://a.test/', 'https://b.test/', 'https://gone.test/'];
    expect([state.history[0], state.historyIndex[0]]).toEqual([stored, 2]);

    // Reopened: the stored page does not load, and the engine shows its own blank page first.
    const { fresh } = await savedAndReplaced(element);
    const marked = vi.fn();
    canvas.markChanged = marked;
    tiles.restore(fresh, canvas, true);
    await settle();
    const reopened = calls('browser_create_webview').at(-1)!.label as string;
    for (const [name, url] of [['navigated', 'about:blank'], ['loaded', 'about:blank'], ['loaded', '']]) host.emit(`browser-${name}:${reopened}`, url);
    await settle();
    const again = tiles.states.get(id)!;
    expect([again.history[0], again.historyIndex[0]]).toEqual([stored, 2]);
    expect(marked).not.toHaveBeenCalled();
    // The new view has no history of its own: Back loads the stored entry before it, and Forward the next.
    again.activeWebviewLabel = reopened;
    await tiles.goBackInTile(id);
    expect(calls('browser_navigate').at(-1)).toMatchObject({ label: reopened, url: 'https://b.test/' });
    expect(again.historyIndex[0]).toBe(1);
    await tiles.goForwardInTile(id);
    expect(calls('browser_navigate').at(-1)).toMatchObject({ label: reopened, url: 'https://gone.test/' });
    expect([again.history[0], again.historyIndex[0]]).toEqual([stored, 2]);
    expect(calls('browser_go_back').length + calls('browser_go_forward').length).toBe(0);
  });

  it('a typed local address moves the tab to a view with local access, subscribed once', async () => {
    tiles.insertBrowserTile(canvas, 'https://a.test/');
    await settle();
    const id = [...tiles.states.keys()][0];
    await tiles.navigateBrowserTile(id, 'http://127.0.0.1:5173/', true);
    await settle();
    const created = calls('browser_create_webview');
    expect(created.map((c) => [c.url, c.allowLocal])).toEqual([['https://a.test/', false], ['http://127.0.0.1:5173/', true]]);
    expect(created[1].label).toBe(created[0].label);
    expect(listening(created[0].label as string)).toEqual([1, 1, 1, 1, 1]);
    expect(calls('browser_navigate')).toHaveLength(0);
  });

  it('Refresh parks the page behind its spinner and reloads even when no picture can be taken', async () => {
    host.handle('browser_capture_preview', () => 'not a picture');
    host.handle('browser_reload', () => null);
    const element = tiles.insertBrowserTile(canvas, 'https://a.test/')!;
    await settle();
    const id = element.dataset.structureId!;
    tiles.states.get(id)!.activeWebviewLabel = calls('browser_create_webview')[0].label as string;
    await tiles.reloadBrowserTile(id);
    expect(calls('browser_reload')).toHaveLength(1);
    expect(element.querySelector<HTMLElement>('.browser-refresh-loading')?.dataset.refreshState).toBe('loading');
    expect(calls('browser_place_webviews').at(-1)?.places).toEqual([{ label: tiles.states.get(id)!.activeWebviewLabel, x: -10000, y: -10000 }]);
  });

  it('Escape closes the tile menu, then nothing more is open', async () => {
    const element = tiles.insertBrowserTile(canvas, 'https://a.test/')!;
    await settle();
    element.querySelector<HTMLButtonElement>('.browser-hamburger')!.click();
    await settle();
    expect(document.querySelector('.browser-hamburger-menu')).not.toBeNull();
    expect(tiles.dismissOverlay()).toBe(true);
    expect(document.querySelector('.browser-hamburger-menu')).toBeNull();
    expect(tiles.dismissOverlay()).toBe(false);
  });

  it('Escape with a tab menu open closes the menu before the focused canvas takes the key', async () => {
    const element = tiles.insertBrowserTile(canvas, 'https://a.test/')!;
    await settle();
    // The canvas surface has the focus and runs its own Escape chain (deselect, then close the canvas).
    const canvasEscapes = vi.fn();
    canvas.surface!.tabIndex = 0;
    canvas.surface!.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') canvasEscapes();
    });
    canvas.surface!.focus();
    element.querySelector('.browser-tab')!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 40 }));
    expect(document.querySelector('.browser-tab-menu')).not.toBeNull();
    const escape = () => canvas.surface!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    escape();
    expect(document.querySelector('.browser-tab-menu')).toBeNull();
    expect(canvasEscapes).not.toHaveBeenCalled();
    escape();
    expect(canvasEscapes).toHaveBeenCalledTimes(1);
  });

  it('a menu with no room outside the tile opens in its viewport at screen size, and leaves it on Escape', async () => {
    canvas.view = () => ({ zoom: 2, scrollLeft: 0, scrollTop: 0 });
    const element = tiles.insertBrowserTile(canvas, 'https://a.test/')!;
    await settle();
    const id = element.dataset.structureId!;
    tiles.states.get(id)!.activeWebviewLabel = calls('browser_create_webview')[0].label as string;
    // The page is covered by its picture first; jsdom decodes none.
    Object.defineProperty(HTMLImageElement.prototype, 'decode', { configurable: true, value: () => Promise.resolve() });
    const width = window.innerWidth;
    window.innerWidth = 8;
    try {
      element.querySelector<HTMLButtonElement>('.browser-hamburger')!.click();
      await settle();
    } finally {
      window.innerWidth = width;
      delete (HTMLImageElement.prototype as Partial<HTMLImageElement>).decode;
    }
    const menus = document.querySelectorAll<HTMLElement>('.browser-hamburger-menu');
    expect(menus).toHaveLength(1);
    expect(menus[0].parentElement?.matches('.browser-viewport')).toBe(true);
    expect([menus[0].dataset.placement, menus[0].style.transform, menus[0].style.visibility]).toEqual(['viewport', 'scale(0.5)', '']);
    expect(tiles.states.get(id)?.hamburgerMenuInsideViewport).toBe(true);
    expect(tiles.dismissOverlay()).toBe(true);
    expect(document.querySelector('.browser-hamburger-menu')).toBeNull();
    expect(tiles.states.get(id)?.hamburgerMenuInsideViewport).toBe(false);
  });

  it('a frozen tile shows its picture with the zoom it was taken at, for the stylesheet to draw it pixel for pixel', async () => {
    canvas.view = () => ({ zoom: 1.5, scrollLeft: 0, scrollTop: 0 });
    const element = tiles.insertBrowserTile(canvas, 'https://a.test/')!;
    await settle();
    await tiles.freeze('share-menu');
    await settle();
    const overlay = element.querySelector<HTMLElement>('.browser-freeze-overlay')!;
    expect(overlay.dataset.freezeState).toBe('image');
    expect(overlay.style.getPropertyValue('--freeze-zoom')).toBe('1.5');
  });

  it('stays frozen while any reason to cover the canvas is left, and a thaw for a reason never given does nothing', async () => {
    const element = tiles.insertBrowserTile(canvas, 'https://a.test/')!;
    await settle();
    const id = element.dataset.structureId!;
    await tiles.freeze('share-menu');
    await tiles.freeze('free-view');
    expect(tiles.isFrozen(id)).toBe(true);
    tiles.thaw('confirmation');
    tiles.thaw('share-menu');
    expect(tiles.isFrozen(id)).toBe(true);
    tiles.thaw('free-view');
    expect(tiles.isFrozen(id)).toBe(false);
  });
});
