// A plain tile's own controls: tabs, Back, Forward, Refresh, the address field with its suggestions, the
// tile menu, the tab menu, accelerators, the settings and confirmation cards, and the page actions. The
// menus, cards and suggestion rows are components (components/browser/tile) mounted here; what their
// choices do stays here.
import {
  browserClearData,
  browserDeleteProfileDir,
  browserEvalWithResult,
  browserListPermissions,
  browserPrint,
  browserPrintToPdf,
  browserSavePage,
  browserSetPermission,
  browserShowDownloads,
  browserShowFind,
  browserEval,
  type BrowserPermissionEntry,
  type BrowserProfileMode,
} from '$lib/api/browserCommands';
import { openDialog, readFile, saveDialog, setWebviewZoom } from '$lib/bridge';
import { IMAGE_FILTERS, SHARED_BACKGROUND_KEY, homeBackgroundScript, imageDataUrl, removeHomeBackgroundScript } from './homeBackground';
import {
  buildAddressSuggestions,
  buildSearchUrl,
  clearBrowserHistory,
  getBrowserHomeUrl,
  moveSelection,
  remoteSuggestions,
  resolveAddressInput,
  setBrowserDownloadFolder,
  suggestFromHistory,
  type AddressSuggestion,
} from '$lib/settings/browserDefaults';
import { flushSync, mount, unmount } from 'svelte';
import { isAcceleratorName } from './accelerators';
import { placeTabMenu, placeTileMenu, viewportMenuBox } from './menuPlacement';
import { decodeScriptText, isPdfPath, nextZoom, OUTER_HTML_SCRIPT, SAVE_FILTERS, suggestedPageName, withExtension } from './pageActions';
import { activeTab, browserTileLabel, cycleTab, historyProfileKey, reorderTabs, tabsToClose, type BrowserTileState } from './tileState';
import type { TileCanvas } from './tileCanvas';
import ConfirmCard from '$lib/components/browser/tile/ConfirmCard.svelte';
import TileSettingsCard from '$lib/components/browser/tile/TileSettingsCard.svelte';
import TabMenu from '$lib/components/browser/tile/TabMenu.svelte';
import TileMenu from '$lib/components/browser/tile/TileMenu.svelte';
import AddressSuggestions from '$lib/components/browser/tile/AddressSuggestions.svelte';
import { SuggestionRows } from '$lib/components/browser/tile/suggestionRows.svelte';
import { tabMenuItems, type TabMenuAction, type TabMenuItem, type ZoomChange } from '$lib/components/browser/tile/tileMenus';
import { clearDataMessage, PROFILE_CHANGE_QUESTION } from '$lib/components/browser/tile/tileSettings';

interface Suggestions {
  generation: number;
  rows: SuggestionRows;
  open: boolean;
  outside: ((event: PointerEvent) => void) | null;
  /** The rows' component and the list it was mounted in (the tile's markup may be rebuilt). */
  view: { list: HTMLElement; component: Record<string, unknown> } | null;
}

/** The tiles of the canvas as their controls reach them (BrowserTiles). */
export interface ControlledTiles {
  readonly states: ReadonlyMap<string, BrowserTileState>;
  readonly canvas: TileCanvas | null;
  element(tileId: string): HTMLElement | null;
  tabElementOf(tileId: string, tabId: string): HTMLElement | null;
  insertBrowserTile(canvas: TileCanvas, url: string | null, options: { profileMode: BrowserProfileMode }): unknown;
  addBrowserTabFn(tileId: string, url?: string | null): unknown;
  closeBrowserTab(tileId: string, tabId: string): void;
  switchBrowserTab(tileId: string, tabId: string): void;
  navigateBrowserTile(tileId: string, url: string, allowLocal?: boolean): Promise<void>;
  goBackInTile(tileId: string): Promise<void>;
  goForwardInTile(tileId: string): Promise<void>;
  reloadBrowserTile(tileId: string): Promise<void>;
  changeProfileMode(tileId: string, mode: BrowserProfileMode, deleteDir: (profileId: string) => Promise<unknown>): Promise<void>;
  zoomChanged(label: string): void;
  freezeForOverlay(tileId: string): Promise<boolean>;
  restoreAfterOverlay(tileId: string): void;
  parkTile(tileId: string): void;
}

export class TileControls {
  private readonly suggestions = new Map<string, Suggestions>();
  private menu: { tileId: string; view: Record<string, unknown>; inside: boolean; outside: (event: PointerEvent) => void } | null = null;
  private tabMenu: { element: () => HTMLElement | undefined } | null = null;
  /** How to close each open menu and card, the latest last: Escape closes the latest. */
  private readonly closers: { open: () => boolean; close: () => void }[] = [];
  /** How to take down each tile's settings card without closing it (a new one takes its place). */
  private readonly settingsCards = new Map<string, () => void>();
  /** The shared profile's home background, loaded from its stored path on first need. */
  private sharedBackground: string | null = null;

  constructor(private readonly tiles: ControlledTiles) {}

  private state(tileId: string): BrowserTileState | undefined {
    return this.tiles.states.get(tileId);
  }

  bind(element: HTMLElement, tileId: string): void {
    element.addEventListener('click', (event) => this.onClick(tileId, event));
    element.addEventListener('auxclick', (event) => {
      const tab = (event.target as Element).closest<HTMLElement>('.browser-tab');
      if (event.button === 1 && tab?.dataset.tabId) {
        event.preventDefault();
        this.tiles.closeBrowserTab(tileId, tab.dataset.tabId);
      }
    });
    element.addEventListener('contextmenu', (event) => {
      const tab = (event.target as Element).closest<HTMLElement>('.browser-tab');
      if (tab?.dataset.tabId && !this.state(tileId)?.lockedApp) {
        event.preventDefault();
        event.stopPropagation();
        this.openTabMenu(tileId, tab.dataset.tabId, event);
      } else if ((event.target as Element).closest('.browser-home-bg')) {
        event.preventDefault();
        event.stopPropagation();
        this.clearHomeBackground(tileId);
      }
    });
    element.addEventListener('pointerdown', (event) => this.onTabPress(tileId, event));
  }

  /** Binds the controls of the tile's current inner markup; the element's own listeners stay as bound once. */
  bindInner(element: HTMLElement, tileId: string): void {
    const input = element.querySelector<HTMLInputElement>('.browser-url-input');
    if (input) {
      const tab = this.state(tileId) && activeTab(this.state(tileId)!);
      if (tab) input.value = tab.url;
      input.addEventListener('input', () => void this.showAddressSuggestions(tileId, input.value));
      input.addEventListener('keydown', (event) => this.onAddressKey(tileId, input, event));
      input.addEventListener('focus', () => input.select());
      // A click that focuses the field keeps the whole address selected (its release would put the caret).
      let selectOnRelease = false;
      input.addEventListener('pointerdown', () => (selectOnRelease = document.activeElement !== input));
      input.addEventListener('mouseup', (event) => {
        if (selectOnRelease) {
          event.preventDefault();
          input.select();
        }
        selectOnRelease = false;
      });
    }
  }

  showAddress(tileId: string, url: string): void {
    const input = this.tiles.element(tileId)?.querySelector<HTMLInputElement>('.browser-url-input');
    if (input && document.activeElement !== input) input.value = url;
  }

  /** Closes the menu or card opened last; false when none is open. */
  escape(): boolean {
    for (let entry = this.closers.pop(); entry; entry = this.closers.pop()) {
      if (!entry.open()) continue;
      entry.close();
      return true;
    }
    return false;
  }

  /** Puts an opened menu or card on the Escape stack; those closed meanwhile by other routes leave it. */
  private closable(open: () => boolean, close: () => void): void {
    const kept = this.closers.filter((entry) => entry.open());
    this.closers.splice(0, this.closers.length, ...kept, { open, close });
    window.addEventListener('keydown', this.onEscapeKey, true);
  }

  /** Escape closes the tile's open menu or card before the canvas sees it, wherever the focus is. */
  private readonly onEscapeKey = (event: KeyboardEvent): void => {
    if (event.key !== 'Escape' || !this.escape()) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  };

  closeAll(): void {
    this.closeMenu();
    this.closeTabMenu();
    for (const id of [...this.suggestions.keys()]) this.closeSuggestions(id);
  }

  closeFor(tileId: string): void {
    if (this.menu?.tileId === tileId) this.closeMenu();
    this.closeSuggestions(tileId);
    const entry = this.suggestions.get(tileId);
    if (entry) this.unmountSuggestions(entry);
    this.suggestions.delete(tileId);
    this.settingsCards.get(tileId)?.();
  }

  private onClick(tileId: string, event: MouseEvent): void {
    const target = event.target as Element;
    const button = target.closest('button');
    // A header control keeps no focus: the tile's keys go on working after a click.
    if (button?.closest('.browser-header')) button.blur();
    if (!button) {
      const tab = target.closest<HTMLElement>('.browser-tab');
      if (tab?.dataset.tabId) this.tiles.switchBrowserTab(tileId, tab.dataset.tabId);
      return;
    }
    if (button.matches('.browser-tab-close')) {
      const tab = button.closest<HTMLElement>('.browser-tab');
      if (tab?.dataset.tabId) this.tiles.closeBrowserTab(tileId, tab.dataset.tabId);
    } else if (button.matches('.browser-tab-new')) {
      this.tiles.addBrowserTabFn(tileId, getBrowserHomeUrl());
    } else if (button.matches('.browser-back')) {
      void this.tiles.goBackInTile(tileId);
    } else if (button.matches('.browser-forward')) {
      void this.tiles.goForwardInTile(tileId);
    } else if (button.matches('.browser-refresh')) {
      void this.tiles.reloadBrowserTile(tileId);
    } else if (button.matches('.browser-home-bg')) {
      void this.setHomeBackground(tileId);
    } else if (button.matches('.browser-hamburger')) {
      event.stopPropagation();
      void this.toggleMenu(tileId, button);
    } else {
      return;
    }
    event.stopPropagation();
  }

  // Tab reordering: a press moved more than 5 px drags the tab along its bar.
  private onTabPress(tileId: string, press: PointerEvent): void {
    const tab = (press.target as Element).closest<HTMLElement>('.browser-tab');
    if (!tab || press.button !== 0 || (press.target as Element).closest('.browser-tab-close')) return;
    const bar = tab.parentElement;
    if (!bar) return;
    let dragging = false;
    const move = (event: PointerEvent) => {
      if (!dragging && Math.abs(event.clientX - press.clientX) <= 5) return;
      dragging = true;
      tab.classList.add('dragging');
      for (const other of bar.querySelectorAll<HTMLElement>('.browser-tab')) {
        if (other === tab) continue;
        const box = other.getBoundingClientRect();
        if (event.clientX < box.left || event.clientX > box.right) continue;
        if (event.clientX > box.left + box.width / 2) other.after(tab);
        else other.before(tab);
      }
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      if (!dragging) return;
      tab.classList.remove('dragging');
      const state = this.state(tileId);
      if (!state) return;
      reorderTabs(state, [...bar.querySelectorAll<HTMLElement>('.browser-tab')].map((el) => el.dataset.tabId ?? ''));
      this.tiles.canvas?.markChanged();
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  }

  // Address field ---------------------------------------------------------------------------------

  private entry(tileId: string): Suggestions {
    let entry = this.suggestions.get(tileId);
    if (!entry) {
      entry = { generation: 0, rows: new SuggestionRows(), open: false, outside: null, view: null };
      this.suggestions.set(tileId, entry);
    }
    return entry;
  }

  private onAddressKey(tileId: string, input: HTMLInputElement, event: KeyboardEvent): void {
    const entry = this.entry(tileId);
    const rows = entry.rows;
    if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && entry.open && rows.items.length) {
      event.preventDefault();
      rows.selected = moveSelection(rows.selected, rows.items.length, event.key === 'ArrowDown' ? 1 : -1);
      if (rows.selected >= 0) input.value = rows.items[rows.selected].target;
    } else if (event.key === 'Escape') {
      event.preventDefault();
      this.closeSuggestions(tileId);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const state = this.state(tileId);
      const url = resolveAddressInput(input.value, state?.searchEngineOverride);
      input.value = url;
      entry.generation += 1;
      this.closeSuggestions(tileId);
      input.blur();
      void this.tiles.navigateBrowserTile(tileId, url, true);
    } else if (event.ctrlKey || event.metaKey) {
      return;
    }
    event.stopPropagation();
  }

  async showAddressSuggestions(tileId: string, text: string): Promise<void> {
    const entry = this.entry(tileId);
    const generation = ++entry.generation;
    const typed = text.trim();
    if (!typed) {
      entry.rows.items = [];
      this.closeSuggestions(tileId);
      return;
    }
    const state = this.state(tileId);
    const key = state ? historyProfileKey(state) : null;
    const history = key ? suggestFromHistory(typed, 10, key) : [];
    const remote = await remoteSuggestions(typed, state ? browserTileLabel(state.structureId, state.activeTabId) : undefined);
    if (entry.generation !== generation || !this.state(tileId)) return;
    entry.rows.items = buildAddressSuggestions(typed, history, remote, (query) => buildSearchUrl(query));
    entry.rows.selected = -1;
    if (entry.rows.items.length === 0) {
      this.closeSuggestions(tileId);
      return;
    }
    this.mountSuggestions(tileId);
    if (!entry.open) {
      if (!(await this.tiles.freezeForOverlay(tileId))) {
        if (entry.generation === generation) this.hideSuggestionList(tileId);
        return;
      }
      const current = this.state(tileId);
      if (!current) return;
      current.urlAutocompleteOpen = true;
      entry.open = true;
      this.tiles.parkTile(tileId);
      if (entry.generation !== generation) {
        this.closeSuggestions(tileId);
        return;
      }
      if (!entry.outside) {
        entry.outside = (event: PointerEvent) => {
          const element = this.tiles.element(tileId);
          const target = event.target as Element;
          if (element && (target.closest('.browser-url-input') || target.closest('.browser-url-suggestions')) && element.contains(target)) return;
          this.closeSuggestions(tileId);
        };
        document.addEventListener('pointerdown', entry.outside, true);
      }
    }
    if (entry.generation === generation) this.showSuggestionList(tileId);
  }

  /** Mounts the rows in the tile's current list, once per list; rows saved with the markup are dropped. */
  private mountSuggestions(tileId: string): void {
    const list = this.tiles.element(tileId)?.querySelector<HTMLElement>('.browser-url-suggestions');
    const entry = this.entry(tileId);
    if (!list || entry.view?.list === list) return;
    this.unmountSuggestions(entry);
    list.replaceChildren();
    const component = mount(AddressSuggestions, { target: list, props: { rows: entry.rows, onPick: (item: AddressSuggestion) => this.pickSuggestion(tileId, item) } });
    entry.view = { list, component };
  }

  private unmountSuggestions(entry: Suggestions): void {
    if (entry.view) void unmount(entry.view.component);
    entry.view = null;
  }

  private pickSuggestion(tileId: string, item: AddressSuggestion): void {
    this.closeSuggestions(tileId);
    // The field shows the picked address, not what was typed.
    const input = this.tiles.element(tileId)?.querySelector<HTMLInputElement>('.browser-url-input');
    if (input) {
      input.value = item.target;
      input.blur();
    }
    void this.tiles.navigateBrowserTile(tileId, item.target, true);
  }

  private showSuggestionList(tileId: string): void {
    const element = this.tiles.element(tileId);
    element?.querySelector('.browser-url-suggestions')?.classList.add('open');
    element?.querySelector('.browser-url-suggestions-backdrop')?.classList.add('open');
  }

  private hideSuggestionList(tileId: string): void {
    const element = this.tiles.element(tileId);
    element?.querySelector('.browser-url-suggestions')?.classList.remove('open');
    element?.querySelector('.browser-url-suggestions-backdrop')?.classList.remove('open');
  }

  closeSuggestions(tileId: string): void {
    const entry = this.suggestions.get(tileId);
    this.hideSuggestionList(tileId);
    if (!entry) return;
    if (entry.outside) document.removeEventListener('pointerdown', entry.outside, true);
    entry.outside = null;
    if (entry.open) {
      entry.open = false;
      const state = this.state(tileId);
      if (state) {
        state.urlAutocompleteOpen = false;
        this.tiles.restoreAfterOverlay(tileId);
      }
    }
  }

  // Tile menu -------------------------------------------------------------------------------------

  private async toggleMenu(tileId: string, button: HTMLElement): Promise<void> {
    if (this.menu) {
      const same = this.menu.tileId === tileId;
      this.closeMenu();
      if (same) return;
    }
    const state = this.state(tileId);
    const element = this.tiles.element(tileId);
    if (!state || !element) return;
    const props = {
      zoom: () => this.tabZoom(tileId),
      onAction: (action: string) => {
        this.closeMenu();
        void this.runAction(tileId, action);
      },
      onZoom: (change: ZoomChange) => this.setTabZoom(tileId, change),
    };
    let view = mount(TileMenu, { target: document.body, props });
    flushSync();
    let menu = view.element();
    if (!menu) return;
    // Measured where it will open (a fixed box at its own size), not as a block of the body's width.
    Object.assign(menu.style, { visibility: 'hidden', position: 'fixed', left: '0px', top: '0px' });
    const size = { width: menu.offsetWidth, height: menu.offsetHeight };
    const box = (rect: DOMRect) => ({ left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom, width: rect.width, height: rect.height });
    const place = placeTileMenu(box(element.getBoundingClientRect()), box(button.getBoundingClientRect()), size, { width: window.innerWidth, height: window.innerHeight });
    let inside = false;
    if (place.placement === 'viewport') {
      void unmount(view);
      if (!(await this.tiles.freezeForOverlay(tileId))) return;
      const viewport = element.querySelector<HTMLElement>('.browser-viewport');
      if (!viewport || !this.state(tileId)) return;
      state.hamburgerMenuInsideViewport = true;
      this.tiles.parkTile(tileId);
      view = mount(TileMenu, { target: viewport, props });
      flushSync();
      menu = view.element();
      if (!menu) return;
      // The viewport is drawn at the canvas zoom; the menu keeps its own size on screen.
      const zoom = this.tiles.canvas?.view()?.zoom || 1;
      const spot = viewportMenuBox({ width: viewport.clientWidth * zoom, height: viewport.clientHeight * zoom }, size);
      menu.dataset.placement = 'viewport';
      Object.assign(menu.style, {
        left: `${spot.left / zoom}px`,
        top: `${spot.top / zoom}px`,
        maxHeight: `${spot.maxHeight}px`,
        overflowY: 'auto',
        position: 'absolute',
        transformOrigin: '0 0',
        transform: zoom === 1 ? '' : `scale(${1 / zoom})`,
      });
      inside = true;
    } else {
      menu.dataset.placement = place.placement;
      Object.assign(menu.style, { left: `${place.left}px`, top: `${place.top}px`, position: 'fixed' });
    }
    menu.style.visibility = '';
    const shown = menu;
    const outside = (event: PointerEvent) => {
      const target = event.target as Element;
      if (shown.contains(target) || button.contains(target)) return;
      this.closeMenu();
    };
    document.addEventListener('pointerdown', outside, true);
    this.menu = { tileId, view, inside, outside };
    const open = this.menu;
    this.closable(() => this.menu === open, () => this.closeMenu());
  }

  closeMenu(): void {
    const open = this.menu;
    if (!open) return;
    this.menu = null;
    document.removeEventListener('pointerdown', open.outside, true);
    void unmount(open.view);
    if (open.inside) {
      const state = this.state(open.tileId);
      if (state) {
        state.hamburgerMenuInsideViewport = false;
        this.tiles.restoreAfterOverlay(open.tileId);
      }
    }
  }

  private openTabMenu(tileId: string, tabId: string, event: MouseEvent): void {
    this.closeTabMenu();
    const state = this.state(tileId);
    if (!state) return;
    const menu = mount(TabMenu, {
      target: document.body,
      props: {
        items: tabMenuItems(state, tabId),
        onPick: (item: TabMenuItem) => {
          this.closeTabMenu();
          this.runTabAction(tileId, tabId, item.action);
        },
        onClose: () => this.closeTabMenu(),
      },
    });
    flushSync();
    const box = menu.element();
    if (box) {
      const spot = placeTabMenu({ x: event.clientX, y: event.clientY }, { width: box.offsetWidth, height: box.offsetHeight }, { width: window.innerWidth, height: window.innerHeight });
      box.style.left = `${spot.left}px`;
      box.style.top = `${spot.top}px`;
    }
    this.tabMenu = menu;
    this.closable(() => this.tabMenu === menu, () => this.closeTabMenu());
  }

  private runTabAction(tileId: string, tabId: string, action: TabMenuAction): void {
    const state = this.state(tileId);
    if (!state) return;
    switch (action) {
      case 'close':
        this.tiles.closeBrowserTab(tileId, tabId);
        return;
      case 'close-others':
      case 'close-right':
        for (const id of tabsToClose(state, tabId, action === 'close-others' ? 'others' : 'right')) this.tiles.closeBrowserTab(tileId, id);
        return;
      case 'duplicate':
        this.tiles.addBrowserTabFn(tileId, state.tabs.find((t) => t.id === tabId)?.url);
        return;
      case 'pin':
        this.togglePin(tileId, tabId);
        return;
      case 'reopen': {
        const closed = state.closedTabStack.pop();
        if (closed) this.tiles.addBrowserTabFn(tileId, closed.url);
        return;
      }
    }
  }

  private closeTabMenu(): void {
    const menu = this.tabMenu;
    this.tabMenu = null;
    if (menu) void unmount(menu);
  }

  private togglePin(tileId: string, tabId: string): void {
    const state = this.state(tileId);
    if (!state) return;
    state.tabPinned[tabId] = !state.tabPinned[tabId];
    this.tiles.tabElementOf(tileId, tabId)?.setAttribute('data-tab-pinned', String(state.tabPinned[tabId]));
    this.tiles.canvas?.markChanged();
  }

  // Actions and accelerators ----------------------------------------------------------------------

  private label(tileId: string): string | null {
    return this.state(tileId)?.activeWebviewLabel ?? null;
  }

  async runAction(tileId: string, action: string): Promise<void> {
    const state = this.state(tileId);
    if (!state || state.lockedApp) return;
    const label = this.label(tileId);
    switch (action) {
      case 'new-tab':
        this.tiles.addBrowserTabFn(tileId, getBrowserHomeUrl());
        return;
      case 'new-incognito':
        if (this.tiles.canvas) this.tiles.insertBrowserTile(this.tiles.canvas, null, { profileMode: 'incognito' });
        return;
      case 'tile-settings':
        void this.openTileSettings(tileId);
        return;
      case 'chrome-settings':
        void this.tiles.navigateBrowserTile(tileId, new URL('/preferences', getBrowserHomeUrl()).href);
        return;
    }
    if (!label) return;
    switch (action) {
      case 'find':
        await browserShowFind(label).catch((error: unknown) => console.warn('[Browser] find failed:', error));
        return;
      case 'print':
        await browserPrint(label).catch(() => {});
        return;
      case 'save-page':
        await this.savePageAs(tileId);
        return;
      case 'translate':
        await browserEval(label, TRANSLATE_SCRIPT).catch((error: unknown) => console.warn('[Browser] translate failed:', error));
        return;
      case 'reader':
        state.tabReadMode[state.activeTabId] = true;
        this.tiles.canvas?.markChanged();
        await browserEval(label, READER_SCRIPT).catch((error: unknown) => console.warn('[Browser] reader mode failed:', error));
        return;
      case 'downloads':
        await browserShowDownloads(label).catch((error: unknown) => console.warn('[Browser] downloads failed:', error));
        return;
      case 'clear-data':
        await this.clearDataAsked(tileId);
        return;
    }
  }

  /** Clearing from the menu or the keys asks first, as the settings card does. */
  private async clearDataAsked(tileId: string): Promise<void> {
    const state = this.state(tileId);
    const label = this.label(tileId);
    if (!state || !label) return;
    if (!(await this.confirmClear(tileId))) return;
    await browserClearData(label).catch((error: unknown) => console.warn('[Browser] clear data failed:', error));
    const key = historyProfileKey(state);
    if (key) clearBrowserHistory(key);
  }

  private confirmClear(tileId: string): Promise<boolean> {
    const state = this.state(tileId);
    const element = this.tiles.element(tileId);
    if (!state || !element) return Promise.resolve(false);
    return this.confirmInTile(tileId, clearDataMessage(state.profileMode), { title: 'Clear browsing data', okLabel: 'Clear data' });
  }

  runAccelerator(tileId: string, name: string): boolean {
    const state = this.state(tileId);
    if (!state || state.lockedApp || !isAcceleratorName(name)) return false;
    const label = this.label(tileId);
    switch (name) {
      case 'Ctrl+T':
        this.tiles.addBrowserTabFn(tileId, getBrowserHomeUrl());
        break;
      case 'Ctrl+W':
        this.tiles.closeBrowserTab(tileId, state.activeTabId);
        break;
      case 'Ctrl+L': {
        const input = this.tiles.element(tileId)?.querySelector<HTMLInputElement>('.browser-url-input');
        input?.focus();
        input?.select();
        break;
      }
      case 'Ctrl+R':
        void this.tiles.reloadBrowserTile(tileId);
        break;
      case 'Ctrl+P':
        if (label) browserPrint(label).catch((error: unknown) => console.warn('[Browser] print failed:', error));
        break;
      case 'Ctrl+Tab':
      case 'Ctrl+Shift+Tab': {
        const next = cycleTab(state, name === 'Ctrl+Tab' ? 1 : -1);
        if (next) this.tiles.switchBrowserTab(tileId, next);
        break;
      }
      case 'Ctrl+Shift+Del':
        void this.clearDataAsked(tileId);
        break;
      case 'Ctrl+Shift+N':
        if (this.tiles.canvas) this.tiles.insertBrowserTile(this.tiles.canvas, null, { profileMode: 'incognito' });
        break;
      case 'Ctrl+Plus':
        this.setTabZoom(tileId, { step: 0.1 });
        break;
      case 'Ctrl+Minus':
        this.setTabZoom(tileId, { step: -0.1 });
        break;
      case 'Ctrl+0':
        this.setTabZoom(tileId, { value: 1 });
        break;
      case 'Ctrl+S':
        void this.savePageAs(tileId);
        break;
      case 'F12':
        break;
    }
    return true;
  }

  private tabZoom(tileId: string): number {
    const state = this.state(tileId);
    return state ? (state.tabZoom[state.activeTabId] ?? 1) : 1;
  }

  setTabZoom(tileId: string, change: ZoomChange): void {
    const state = this.state(tileId);
    if (!state) return;
    const factor = nextZoom(this.tabZoom(tileId), change);
    state.tabZoom[state.activeTabId] = factor;
    const label = this.label(tileId);
    const canvasZoom = Math.max(0.01, this.tiles.canvas?.view().zoom ?? 1);
    if (label) {
      setWebviewZoom(label, canvasZoom * factor)
        .then(() => this.tiles.zoomChanged(label))
        .catch((error: unknown) => console.warn('[Browser] setZoom failed:', error));
    }
    this.tiles.canvas?.markChanged();
  }

  async savePageAs(tileId: string): Promise<void> {
    const state = this.state(tileId);
    const label = this.label(tileId);
    if (!state || !label || state.lockedApp) return;
    try {
      const chosen = await saveDialog({ defaultPath: suggestedPageName(activeTab(state)?.title ?? ''), filters: SAVE_FILTERS });
      if (!chosen) return;
      const path = withExtension(chosen);
      if (isPdfPath(path)) {
        await browserPrintToPdf(label, path);
        this.tiles.canvas?.showNotice?.('success', `PDF saved to ${path}`, 4000);
        return;
      }
      const html = decodeScriptText(await browserEvalWithResult(label, OUTER_HTML_SCRIPT));
      await browserSavePage(label, path, html);
      this.tiles.canvas?.showNotice?.('success', `Page saved to ${path}`, 4000);
    } catch (error) {
      console.warn('[Browser] save page failed:', error);
      this.tiles.canvas?.showNotice?.('error', 'Save failed', 4000);
    }
  }

  // Home page background ----------------------------------------------------------------------------

  private onHome(tileId: string): boolean {
    return this.tiles.element(tileId)?.querySelector<HTMLElement>('.structure-browser')?.dataset.onGoogleHome === 'true';
  }

  async setHomeBackground(tileId: string): Promise<void> {
    const state = this.state(tileId);
    if (!state || state.lockedApp) return;
    try {
      const picked = await openDialog({ filters: IMAGE_FILTERS, multiple: false });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (!path) return;
      const dataUrl = imageDataUrl(path, await readFile(path));
      if (state.profileMode === 'shared') {
        localStorage.setItem(SHARED_BACKGROUND_KEY, path);
        this.sharedBackground = dataUrl;
        for (const [id, other] of this.tiles.states) {
          if (!other.lockedApp && other.profileMode === 'shared' && other.activeWebviewLabel && this.onHome(id)) {
            await browserEval(other.activeWebviewLabel, homeBackgroundScript(dataUrl)).catch(() => {});
          }
        }
        return;
      }
      state.customHomeBackgroundPath = path;
      state.customHomeBackgroundDataUrl = dataUrl;
      this.tiles.element(tileId)?.querySelector('.structure-browser')?.setAttribute('data-browser-custom-home-background-path', path);
      if (state.activeWebviewLabel && this.onHome(tileId)) await browserEval(state.activeWebviewLabel, homeBackgroundScript(dataUrl));
      this.tiles.canvas?.markChanged();
    } catch (error) {
      console.warn('[Browser] failed to load custom home background:', error);
    }
  }

  clearHomeBackground(tileId: string): void {
    const state = this.state(tileId);
    if (!state || state.lockedApp) return;
    if (state.profileMode === 'shared') {
      localStorage.removeItem(SHARED_BACKGROUND_KEY);
      this.sharedBackground = null;
      for (const other of this.tiles.states.values()) {
        if (!other.lockedApp && other.profileMode === 'shared' && other.activeWebviewLabel) {
          browserEval(other.activeWebviewLabel, removeHomeBackgroundScript()).catch(() => {});
        }
      }
      return;
    }
    state.customHomeBackgroundPath = null;
    state.customHomeBackgroundDataUrl = null;
    this.tiles.element(tileId)?.querySelector('.structure-browser')?.removeAttribute('data-browser-custom-home-background-path');
    if (state.activeWebviewLabel) browserEval(state.activeWebviewLabel, removeHomeBackgroundScript()).catch(() => {});
    this.tiles.canvas?.markChanged();
  }

  /**
   * After the home page loaded: its background, read from the stored path when needed. Files are readable
   * only once picked in this run, so a path from an earlier run is forgotten like an unreadable file.
   */
  async applyHomeBackground(tileId: string, label: string): Promise<void> {
    const state = this.state(tileId);
    if (!state || state.lockedApp) return;
    let dataUrl: string | null = null;
    if (state.profileMode === 'shared') {
      const path = localStorage.getItem(SHARED_BACKGROUND_KEY);
      if (!path) return;
      if (!this.sharedBackground) {
        try {
          this.sharedBackground = imageDataUrl(path, await readFile(path));
        } catch {
          localStorage.removeItem(SHARED_BACKGROUND_KEY);
          return;
        }
      }
      dataUrl = this.sharedBackground;
    } else {
      const path = state.customHomeBackgroundPath;
      if (!path) return;
      if (!state.customHomeBackgroundDataUrl) {
        try {
          state.customHomeBackgroundDataUrl = imageDataUrl(path, await readFile(path));
        } catch {
          state.customHomeBackgroundPath = null;
          this.tiles.canvas?.markChanged();
          return;
        }
      }
      dataUrl = state.customHomeBackgroundDataUrl;
    }
    if (dataUrl) await browserEval(label, homeBackgroundScript(dataUrl)).catch(() => {});
  }

  // Cards inside the tile -------------------------------------------------------------------------

  confirmInTile(tileId: string, message: string, options: { title?: string; okLabel?: string; cancelLabel?: string } = {}): Promise<boolean> {
    const viewport = this.tiles.element(tileId)?.querySelector<HTMLElement>('.browser-viewport');
    if (!viewport) return Promise.resolve(false);
    return new Promise((resolve) => {
      void (async () => {
        const covered = await this.tiles.freezeForOverlay(tileId);
        const state = this.state(tileId);
        if (state && covered) {
          state.tileSettingsOpen = true;
          this.tiles.parkTile(tileId);
        }
        const wasSettings = viewport.querySelector('.browser-tile-settings-modal.open') !== null;
        let card: Record<string, unknown> | null = null;
        const answer = (value: boolean) => {
          if (!card) return;
          void unmount(card);
          card = null;
          const current = this.state(tileId);
          if (current && covered && !wasSettings) {
            current.tileSettingsOpen = false;
            this.tiles.restoreAfterOverlay(tileId);
          }
          resolve(value);
        };
        card = mount(ConfirmCard, {
          target: viewport,
          props: {
            title: options.title ?? 'Confirm',
            message,
            okLabel: options.okLabel ?? 'Continue',
            cancelLabel: options.cancelLabel ?? 'Cancel',
            onAnswer: answer,
          },
        });
        this.closable(() => card !== null && viewport.isConnected, () => answer(false));
      })();
    });
  }

  async openTileSettings(tileId: string): Promise<void> {
    const state = this.state(tileId);
    const viewport = this.tiles.element(tileId)?.querySelector<HTMLElement>('.browser-viewport');
    if (!state || !viewport) return;
    if (!(await this.tiles.freezeForOverlay(tileId))) return;
    if (this.state(tileId) !== state) return;
    state.tileSettingsOpen = true;
    this.tiles.parkTile(tileId);
    // A card opened again replaces the one shown, which leaves without undoing the cover the new one keeps.
    this.settingsCards.get(tileId)?.();
    viewport.querySelector('.browser-tile-settings-modal')?.remove();
    let card: Record<string, unknown> | null = null;
    const discard = () => {
      if (card) void unmount(card);
      card = null;
      if (this.settingsCards.get(tileId) === discard) this.settingsCards.delete(tileId);
    };
    const close = () => {
      if (!card) return;
      discard();
      state.tileSettingsOpen = false;
      this.tiles.restoreAfterOverlay(tileId);
    };
    this.closable(() => card !== null && viewport.isConnected, close);
    this.settingsCards.set(tileId, discard);
    card = mount(TileSettingsCard, {
      target: viewport,
      props: {
        tileId,
        profileMode: state.profileMode,
        searchEngine: state.searchEngineOverride,
        downloadFolder: state.downloadFolderOverride,
        onClose: close,
        onProfileMode: async (mode: BrowserProfileMode) => {
          const yes = await this.confirmInTile(tileId, PROFILE_CHANGE_QUESTION, { title: 'Change profile mode', okLabel: 'Reload tile' });
          if (!yes) return false;
          close();
          await this.changeProfileMode(tileId, mode);
          return true;
        },
        onSearchEngine: (override: string | null) => {
          state.searchEngineOverride = override;
          this.tiles.canvas?.markChanged();
        },
        onChooseFolder: async () => {
          try {
            const picked = await openDialog({ directory: true });
            const path = Array.isArray(picked) ? picked[0] : picked;
            if (!path) return null;
            state.downloadFolderOverride = path;
            setBrowserDownloadFolder(path);
            this.tiles.canvas?.markChanged();
            return path;
          } catch (error) {
            console.warn('[Browser] pick download folder failed:', error);
            return null;
          }
        },
        onClear: () => void this.clearFromSettings(tileId, close),
        listPermissions: async () => {
          const label = this.label(tileId);
          return label ? browserListPermissions(label) : null;
        },
        revokePermission: async (entry: BrowserPermissionEntry) => {
          const label = this.label(tileId);
          if (label) await browserSetPermission(label, entry.kind, entry.origin, 'default');
        },
      },
    });
  }

  /** The settings card's clearing: also every site permission, then the tile goes home. */
  private async clearFromSettings(tileId: string, close: () => void): Promise<void> {
    const state = this.state(tileId);
    if (!state || !(await this.confirmClear(tileId))) return;
    const label = this.label(tileId);
    if (!label) return;
    try {
      await browserClearData(label);
      const key = historyProfileKey(state);
      if (key) clearBrowserHistory(key);
      try {
        for (const entry of await browserListPermissions(label)) await browserSetPermission(label, entry.kind, entry.origin, 'default');
      } catch (error) {
        console.warn('[Browser] clear permissions failed:', error);
      }
      setTimeout(() => {
        close();
        void this.tiles.navigateBrowserTile(tileId, getBrowserHomeUrl());
      }, 300);
    } catch (error) {
      console.warn('[Browser] clear data failed:', error);
    }
  }

  /** A new profile mode: the old isolated folder goes once the tile's views are gone; the tab reloads. */
  async changeProfileMode(tileId: string, mode: BrowserProfileMode): Promise<void> {
    await this.tiles.changeProfileMode(tileId, mode, (id) => browserDeleteProfileDir(id).catch(() => {}));
  }
}

const TRANSLATE_SCRIPT = `(() => {
  if (window.__elvoraTranslateInjected) {
    const box = document.getElementById('google_translate_element');
    if (box) box.scrollIntoView();
    return;
  }
  window.__elvoraTranslateInjected = true;
  window.googleTranslateElementInit = () => {
    new google.translate.TranslateElement({ autoDisplay: true }, 'google_translate_element');
  };
  const box = document.createElement('div');
  box.id = 'google_translate_element';
  box.style.cssText = 'position:fixed;top:8px;right:8px;z-index:2147483647;background:#fff;padding:8px 10px;border-radius:8px;box-shadow:0 4px 16px rgba(0,0,0,.25);font-size:13px;color:#000';
  document.documentElement.appendChild(box);
  const script = document.createElement('script');
  script.async = true;
  script.src = 'https://translate.google.com/translate_a/element.js?cb=googleTranslateElementInit';
  document.documentElement.appendChild(script);
})();`;

const READER_SCRIPT = `(() => {
  if (window.__elvoraReaderOn) { location.reload(); return; }
  window.__elvoraReaderOn = true;
  const text = (el) => (el.innerText || '').length;
  let candidates = [...document.querySelectorAll('article, main, [role="main"]')];
  if (candidates.length === 0) {
    let best = document.body; let bar = text(document.body) / 4;
    for (const el of document.querySelectorAll('div, section')) { const n = text(el); if (n > bar) { best = el; bar = n; } }
    candidates = [best];
  }
  const content = candidates.reduce((a, b) => (text(b) > text(a) ? b : a));
  const html = content.innerHTML;
  document.querySelectorAll('head link[rel="stylesheet"], head style, style').forEach((el) => el.remove());
  const escape = (s) => s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
  const title = document.title ? '<h1>' + escape(document.title) + '</h1>' : '';
  document.body.innerHTML = '<div class="__elvora_reader_wrap" style="max-width:740px;margin:40px auto;padding:32px;font:19px/1.75 Georgia,serif;color:#222;background:#fbfaf7;border-radius:8px">'
    + '<button style="position:fixed;top:12px;right:12px" onclick="location.reload()">Exit Reader</button>' + title + html + '</div>';
  document.documentElement.style.background = '#eee';
  document.body.style.background = '#eee';
  document.querySelectorAll('.__elvora_reader_wrap img').forEach((img) => { img.style.maxWidth = '100%'; img.style.height = 'auto'; });
})();`;
