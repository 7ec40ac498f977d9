// The open canvas's share menu and free view. The menu runs the exchange actions; free view hides the
// chrome, freezes browser tiles, makes every primary press pan, and on leaving either restores the scroll
// held before it (Escape, "Cancel") or keeps the view (after an export from its footer).
import {
  copyImageToClipboard,
  deletePastedFile,
  exportCanvas,
  saveBase64ToPath,
  savePastedFile,
} from '$lib/api/commands';
import { saveDialog } from '$lib/bridge';
import type { CanvasEditor } from '$lib/canvas/canvasEditor.svelte';
import { browserTileHost } from '$lib/canvas/resourceHooks';
import type { ViewState } from '$lib/canvas/viewport';
import { printCanvas } from '$lib/printing';
import { captureCanvas } from './capture';
import { ShareActions, type ShareDeps } from './shareActions.svelte';

export type ShareItem = 'vsq' | 'image' | 'copy' | 'print' | 'free-view';
export type FreeViewAction = 'image' | 'copy' | 'print';

export interface SharingHooks {
  /** Closes every menu, panel, selection and mode of the canvas (entering free view). */
  closeEverything: () => void;
  /** The element the capture renders. */
  container: () => HTMLElement | null;
}

export class CanvasSharing {
  menuOpen = $state(false);
  readonly actions: ShareActions;
  private scrollBefore: ViewState | null = null;

  constructor(
    private readonly editor: CanvasEditor,
    private readonly hooks: SharingHooks,
    deps: Partial<ShareDeps> = {},
  ) {
    this.actions = new ShareActions({
      ideaId: () => editor.ideaId,
      spaceName: () => editor.spaceName,
      printHeaderEnabled: () => editor.settings.printHeaderEnabled,
      hasUnsavedChanges: () => editor.saving.hasUnsavedChanges,
      saveAll: () => editor.saving.flush(),
      capture: () => captureCanvas(hooks.container(), { zoom: editor.zoom }),
      saveDialog: (options) => saveDialog(options),
      exportCanvas,
      saveBase64ToPath,
      savePastedFile,
      copyImageToClipboard,
      deletePastedFile,
      print: printCanvas,
      notice: (kind, text) => editor.showNotice(kind, text),
      ...deps,
    });
    editor.onLeaveFreeView = () => this.leaveFreeView(true);
  }

  get busy(): boolean {
    return this.actions.busy;
  }

  get freeView(): boolean {
    return this.editor.freeView;
  }

  toggleMenu = () => {
    if (this.actions.busy) return;
    this.menuOpen = !this.menuOpen;
  };

  closeMenu = () => {
    this.menuOpen = false;
  };

  /** A share menu item: the menu closes as the action starts. */
  choose = (item: ShareItem) => {
    this.menuOpen = false;
    if (item === 'free-view') this.enterFreeView();
    else if (item === 'vsq') void this.actions.saveAsVsq();
    else void this.run(item);
  };

  private run(action: FreeViewAction): Promise<boolean> {
    if (action === 'image') return this.actions.saveAsImage();
    if (action === 'copy') return this.actions.copyAsImage();
    return this.actions.print();
  }

  enterFreeView(): void {
    if (this.actions.busy || this.editor.freeView) return;
    this.menuOpen = false;
    this.scrollBefore = this.editor.view();
    this.hooks.closeEverything();
    this.editor.freeView = true;
    this.editor.viewControl.panAnywhere = true;
    void browserTileHost()?.freeze?.('free-view');
  }

  /** Leaves free view; `restoreScroll` puts back the view held before it. */
  leaveFreeView(restoreScroll: boolean): void {
    if (!this.editor.freeView) return;
    this.editor.freeView = false;
    this.editor.viewControl.panAnywhere = false;
    const before = this.scrollBefore;
    this.scrollBefore = null;
    if (restoreScroll && before) this.editor.setView({ ...before, zoom: this.editor.view().zoom });
    browserTileHost()?.thaw?.('free-view');
  }

  /** The free-view footer's "Save Image", "Copy Image" and "Print": the action, then free view ends. */
  freeViewAction = async (action: FreeViewAction) => {
    if (this.actions.busy) return;
    const ran = await this.run(action);
    if (ran) this.leaveFreeView(false);
  };

  /** Any press, context menu or wheel outside the menu and its button closes it. */
  onAnyPress = (event: Event) => {
    const target = event.target as Element | null;
    if (this.menuOpen && !target?.closest?.('.share-menu, .share-btn')) this.menuOpen = false;
  };

  /** Escape closes the menu; true when it did, and the key is spent. */
  takeEscape = (event: KeyboardEvent): boolean => {
    if (event.key !== 'Escape' || !this.menuOpen) return false;
    event.preventDefault();
    event.stopImmediatePropagation();
    this.menuOpen = false;
    return true;
  };

  /** Registers the window listeners; answers their remover. */
  listen(): () => void {
    const press = (event: Event) => this.onAnyPress(event);
    const key = (event: KeyboardEvent) => this.takeEscape(event);
    const options = { capture: true } as const;
    window.addEventListener('pointerdown', press, options);
    window.addEventListener('contextmenu', press, options);
    window.addEventListener('wheel', press, { capture: true, passive: true });
    window.addEventListener('keydown', key, options);
    return () => {
      window.removeEventListener('pointerdown', press, options);
      window.removeEventListener('contextmenu', press, options);
      window.removeEventListener('wheel', press, { capture: true });
      window.removeEventListener('keydown', key, options);
    };
  }
}
