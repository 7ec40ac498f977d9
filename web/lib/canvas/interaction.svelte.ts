// Everything the user does inside an open canvas beyond viewing it: selecting and transforming
// elements, text and its formatting, drawing, blocks and zones, the settings panel, item editing, and the
// keys and pointer gestures in their order. The `Canvas` component creates it with the editor and mounts
// it just before the editor, so its surface handlers run first.
import { readClipboardText } from '$lib/api/commands';
import type { CanvasEditor } from './canvasEditor.svelte';
import { INSERTED } from './document';
import { registerInteractionBinders } from './interactionBinders';
import { escapeAction, surfaceKeyAction, type EscapeAction } from './keys';
import { allStructureKindHooks } from './kindHooks';
import { browserTileHost } from './resourceHooks';
import { DrawingLayer } from './drawing/drawing.svelte';
import { ElementGestures, EDITABLE_PARTS, within } from './selection/gestures';
import { KIND_CONTROLS } from './selection/edgeBands';
import { onSurfaceDragOver, onSurfaceDragStart, onSurfaceDrop } from './selection/markupDrags';
import { ElementSelection } from './selection/selection.svelte';
import { edgeOf, isBrowserTile, isShape, pressedElement } from './selection/visualRect';
import { edgeCursor } from './selection/geometry';
import { beginInlineEdit, type InlineEditSession } from './structures/inlineEdit';
import { ItemMenu } from './structures/itemMenu.svelte';
import { SettingsPanel } from './structures/settingsPanel.svelte';
import { TextEditing } from './text/textEditing.svelte';
import { ZoneEditor } from './zones/zoneEditor.svelte';
import { keepsOwnKeys } from './ownKeys';
import { escapeClosedLayer } from '$lib/utils/escapeLayers';

export class CanvasInteraction {
  readonly selection: ElementSelection;
  readonly gestures: ElementGestures;
  readonly text: TextEditing;
  readonly drawing: DrawingLayer;
  readonly zones: ZoneEditor;
  readonly panel: SettingsPanel;
  readonly items: ItemMenu;
  inline = $state.raw<InlineEditSession | null>(null);

  private readonly cleanups: (() => void)[] = [];
  private changedFrame = 0;
  private keyChanged = false;

  constructor(private readonly editor: CanvasEditor) {
    registerInteractionBinders();
    const zoom = () => editor.view().zoom;
    this.selection = new ElementSelection({
      surface: () => editor.surface,
      zoom,
      onSelect: (element, suppressPanel) => {
        if (!suppressPanel) this.panel.openFor(element);
      },
      onDeselect: () => this.panel.close(),
      onSelectionStarts: () => this.zones.clearActiveLabel(),
    });
    this.gestures = new ElementGestures({
      canvas: editor,
      selection: this.selection,
      captureSnapshot: () => editor.history.captureSnapshot(),
      pushSnapshot: (snapshot) => editor.history.pushSnapshot(snapshot),
      discardSnapshot: (snapshot) => editor.history.discardSnapshot(snapshot),
      swallowNextClick: () => editor.swallowNextClick(),
      clearSelection: () => this.selection.deselect(),
    });
    this.text = new TextEditing({
      surface: () => editor.surface,
      viewport: () => editor.viewport,
      zoom,
      takeSnapshot: () => editor.takeSnapshot(),
      markChanged: () => editor.markChanged(),
      setInsertionPoint: (point) => editor.setInsertionPoint(point),
      insertionPoint: () => editor.peekInsertionPoint(),
      clicksIgnored: () => this.drawing.showDrawing,
      closeSettingsMenu: () => (editor.showSettingsMenu = false),
      selectTextBox: (block) => this.selection.selectTextBox(block),
      textBox: () => this.selection.textBox,
      deselectTextBoxIf: (block) => {
        if (this.selection.textBox === block) this.selection.deselectTextBox();
      },
      deselect: () => {
        this.selection.deselect();
        this.selection.deselectTextBox();
      },
      textBoxChanged: () => this.selection.measureTextBox(),
      clearZoneHover: () => this.zones.clearHover(),
    });
    this.drawing = new DrawingLayer({
      viewport: () => editor.viewport,
      zoom,
      scroll: () => editor.scaledScroll(),
      strokes: () => editor.strokes(),
      setStrokes: (strokes) => editor.setStrokes(strokes),
      takeSnapshot: () => editor.takeSnapshot(),
      markChanged: () => editor.markChanged(),
    });
    this.zones = new ZoneEditor({
      zones: () => editor.zones(),
      setZones: (zones) => editor.setZones(zones),
      connectedRegions: () => editor.connectedRegions(),
      setConnectedRegions: (regions) => editor.setConnectedRegions(regions),
      takeSnapshot: () => editor.takeSnapshot(),
      markChanged: () => editor.markChanged(),
      toDocument: (x, y) => this.toDocument(x, y),
      zonesVisible: () => editor.settings.showZonesVisible,
      freeView: () => editor.freeView,
      closeMenus: () => {
        editor.showSettingsMenu = false;
        editor.closeUndoRedoMenu();
      },
      insertText: (text) => {
        editor.surface?.focus({ preventScroll: true });
        document.execCommand('insertText', false, text);
      },
      readClipboardText: () => readClipboardText(),
      onLabelActivated: () => {
        this.selection.deselect();
        this.selection.deselectTextBox();
      },
    });
    this.panel = new SettingsPanel({
      canvas: editor,
      select: (element, options) => this.selection.select(element, options),
      deselect: () => this.selection.deselect(),
      resizing: () => this.selection.resizing,
    });
    this.items = new ItemMenu(editor);
    editor.onSelectElement = (element) => this.selection.select(element);
    editor.editInline = (part) => this.editInline(part);
    editor.skipZoneDeleteConfirm = this.zones.skipDeleteConfirm;
  }

  toDocument(x: number, y: number): { x: number; y: number } {
    const surface = this.editor.surface;
    const zoom = this.editor.view().zoom;
    const box = surface?.getBoundingClientRect();
    return { x: (x - (box?.left ?? 0)) / zoom, y: (y - (box?.top ?? 0)) / zoom };
  }

  editInline(part: HTMLElement): void {
    this.inline?.commit();
    beginInlineEdit(part, {
      canvas: this.editor,
      onOpen: (session) => (this.inline = session),
      onClose: () => (this.inline = null),
    });
  }

  // Mounting -----------------------------------------------------------------------------------------

  mount(surface: HTMLElement, viewport: HTMLElement): void {
    const on = <K extends keyof HTMLElementEventMap | string>(
      target: EventTarget,
      name: K,
      handler: (event: never) => void,
      options?: AddEventListenerOptions,
    ) => {
      target.addEventListener(name, handler as EventListener, options);
      this.cleanups.push(() => target.removeEventListener(name, handler as EventListener, options));
    };
    on(surface, 'keydown', (event: KeyboardEvent) => this.onSurfaceKeydown(event));
    on(surface, 'keyup', () => {
      this.text.caretToInsertionPoint();
      this.text.refreshStyle();
    });
    on(surface, 'beforeinput', (event: InputEvent) => this.text.onBeforeInput(event));
    on(surface, 'input', () => this.text.afterInput());
    on(surface, 'focusout', (event: FocusEvent) => {
      if (!surface.contains(event.relatedTarget as Node | null)) this.text.onBlur();
    });
    on(surface, 'pointerdown', (event: PointerEvent) => this.onSurfacePress(event));
    on(surface, 'pointerup', (event: PointerEvent) => this.text.onRelease(event));
    on(surface, 'click', (event: MouseEvent) => this.onSurfaceClick(event));
    on(surface, 'dblclick', (event: MouseEvent) => this.onSurfaceDoubleClick(event));
    on(surface, 'dragstart', (event: DragEvent) => onSurfaceDragStart(event, surface));
    on(surface, 'dragover', (event: DragEvent) => onSurfaceDragOver(event, surface));
    on(surface, 'drop', (event: DragEvent) => onSurfaceDrop(event, surface));
    on(viewport, 'pointerdown', (event: PointerEvent) => this.onViewportPress(event));
    on(viewport, 'contextmenu', (event: MouseEvent) => this.onContextMenu(event));
    on(viewport, 'pointermove', (event: PointerEvent) => this.onPointerMove(event));
    on(viewport, 'pointerleave', () => this.zones.clearHover());
    on(document, 'selectionchange', () => this.text.onSelectionChange());
    on(window, 'keydown', (event: KeyboardEvent) => this.onWindowKeydownFirst(event), { capture: true });
    on(window, 'keydown', (event: KeyboardEvent) => this.onWindowKeydown(event));
    on(window, 'keyup', (event: KeyboardEvent) => this.onWindowKeyup(event));
    on(window, 'pointerdown', (event: PointerEvent) => this.items.onPress(event), { capture: true });
    this.cleanups.push(
      this.editor.onLayoutChanged(() => {
        this.drawing.follow();
        this.selection.refresh();
        this.items.placeHandle();
      }),
      this.editor.onRestored(() => {
        this.selection.forgetDetached();
        if (this.panel.element && !this.panel.element.isConnected) this.panel.close();
        this.items.forget();
        this.drawing.repaint();
        this.text.refreshStyle();
      }),
    );
    const stop = $effect.root(() => {
      // Hiding the format toolbar ends drawing; new strokes and zoom changes repaint the layer.
      $effect(() => {
        if (!this.editor.settings.showMarkdownToolbar) this.drawing.setDrawingMode(false);
      });
      $effect(() => {
        void this.editor.strokes();
        void this.editor.zoom;
        this.drawing.repaint();
      });
    });
    this.cleanups.push(stop);
  }

  destroy(): void {
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.inline?.commit();
    this.selection.dispose();
    this.drawing.dispose();
    this.zones.dispose();
    cancelAnimationFrame(this.changedFrame);
  }

  // Pointer ------------------------------------------------------------------------------------------

  private onSurfacePress(event: PointerEvent): void {
    // In free view presses pan (the viewport's handler) and nothing else.
    if (this.editor.freeView) {
      event.preventDefault();
      return;
    }
    if (event.button !== 0) return;
    if (this.gestures.onPrimaryPress(event)) return;
    this.text.onPress(event);
  }

  private onViewportPress(event: PointerEvent): void {
    const target = event.target as Element | null;
    if (event.button === 2 && event.shiftKey && !target?.closest('.structure-fishbone')) {
      this.zones.startBlockSelection(event);
    }
  }

  private onSurfaceClick(event: MouseEvent): void {
    if (this.editor.freeView) return;
    const target = event.target as Element | null;
    const surface = this.editor.surface;
    if (!target || !surface) return;
    const element = target.closest<HTMLElement>(`.${INSERTED}`);
    if (element) {
      const part = target.closest<HTMLElement>(EDITABLE_PARTS);
      if (part && element.contains(part) && !within(element, target, '.inline-edit-input') && !isShape(element)) this.editInline(part);
      return;
    }
    if (this.zones.onManageClick(event)) return;
    this.text.onClick(event);
  }

  private onSurfaceDoubleClick(event: MouseEvent): void {
    if (this.editor.freeView) return;
    const target = event.target as Element | null;
    const element = target?.closest<HTMLElement>(`.${INSERTED}`);
    if (!target || !element) {
      this.text.onDoubleClick(event);
      return;
    }
    if (isShape(element)) {
      const text = element.querySelector<HTMLElement>('.shape-text');
      if (text && !target.closest('.inline-edit-input')) this.editInline(text);
      return;
    }
    const editable = target.closest<HTMLElement>('[contenteditable="true"]');
    if (editable && element.contains(editable) && !element.querySelector('.structure-mindmap, .structure-fishbone')) {
      const range = document.createRange();
      range.selectNodeContents(editable);
      const selection = window.getSelection();
      selection?.removeAllRanges();
      selection?.addRange(range);
      this.editor.markChanged();
    }
  }

  private onContextMenu(event: MouseEvent): void {
    if (this.editor.freeView) {
      event.preventDefault();
      return;
    }
    const target = event.target as Element | null;
    const surface = this.editor.surface;
    if (!target || !surface) return;
    if (event.shiftKey) {
      event.preventDefault();
      return;
    }
    if (this.items.onContextMenu(event)) return;
    const element = pressedElement(target, surface, event.clientX, event.clientY);
    if (element) {
      if (isBrowserTile(element) && (browserTileHost()?.pressRegion?.(element, target) ?? 'header') === 'content') return;
      event.preventDefault();
      this.selection.select(element, { panelColor: this.panel.color });
      return;
    }
    if (target === surface || target.closest('.zone-block, .zone-label, .zone-label-box')) this.zones.onSecondaryPress(event);
  }

  private onPointerMove(event: PointerEvent): void {
    this.zones.onPointerMove(event);
    if (event.buttons !== 0 || this.gestures.active || this.editor.freeView) return;
    const surface = this.editor.surface;
    const target = event.target as Element | null;
    const element = target && surface ? pressedElement(target, surface, event.clientX, event.clientY) : null;
    if (!element || within(element, target!, `button, input, textarea, select, a, ${KIND_CONTROLS}, ${EDITABLE_PARTS}`)) return;
    element.style.cursor = edgeCursor(edgeOf(element, event.clientX, event.clientY));
  }

  /** Closes every menu, panel, selection and mode (entering free view). */
  closeEverything(): void {
    this.inline?.commit();
    this.items.closeMenu();
    this.items.clearMark();
    this.selection.deselect();
    this.selection.deselectTextBox();
    this.panel.close();
    this.zones.clearHover();
    this.zones.clearActiveLabel();
    this.zones.closeOpen();
    if (this.zones.manage) this.zones.leaveManage();
    this.drawing.setDrawingMode(false);
    this.editor.showSettingsMenu = false;
    this.editor.closeUndoRedoMenu();
    this.editor.closeInsertPanels();
    (document.activeElement as HTMLElement | null)?.blur?.();
    window.getSelection()?.removeAllRanges();
  }

  // Keys ---------------------------------------------------------------------------------------------

  private openState() {
    return {
      freeView: this.editor.freeView,
      inlineEditor: this.inline !== null,
      itemMenu: this.items.menu !== null,
      swapMark: this.items.marked !== null,
      selectedElement: this.selection.element !== null,
      activeZoneLabel: this.zones.activeLabel !== null,
      textBox: this.selection.textBox !== null,
      drawing: this.drawing.showDrawing,
      blockedPrompt: false,
      manageZones: this.zones.manage,
      zoneUi: this.zones.menu !== null || this.zones.panel !== null || this.zones.showBar || this.panel.open,
      documentViewer: false,
    };
  }

  /** Runs Escape's chain; false when nothing in the canvas took it. */
  runEscape(): boolean {
    const action: EscapeAction = escapeAction(this.openState());
    switch (action) {
      case 'close-item-menu':
        this.items.closeMenu();
        return true;
      case 'clear-swap-mark':
        this.items.clearMark();
        return true;
      case 'deselect-element':
        this.selection.deselect();
        return true;
      case 'clear-zone-label':
        this.zones.clearActiveLabel();
        return true;
      case 'deselect-text-box':
        this.selection.deselectTextBox();
        return true;
      case 'drawing-off':
        this.drawing.setDrawingMode(false);
        return true;
      case 'leave-free-view':
        this.editor.onLeaveFreeView?.();
        return true;
      case 'none':
        return true;
      default:
        break;
    }
    // A tile's blocked-navigation prompt, manage mode and open zone editing come before closing the canvas.
    if (browserTileHost()?.dismissBlockedPrompt?.()) return true;
    if (action === 'leave-manage-zones') {
      this.zones.leaveManage();
      return true;
    }
    if (action === 'close-zone-ui') {
      if (!this.zones.closeOpen()) this.panel.close();
      return true;
    }
    void this.editor.close();
    return true;
  }

  private onSurfaceKeydown(event: KeyboardEvent): void {
    if (event.defaultPrevented) return;
    const action = surfaceKeyAction(
      { key: event.key, mod: event.ctrlKey || event.metaKey, shift: event.shiftKey, alt: event.altKey },
      { freeView: this.editor.freeView, inlineEditor: this.inline !== null },
    );
    switch (action) {
      case 'escape':
        event.preventDefault();
        event.stopImmediatePropagation();
        this.runEscape();
        return;
      case 'blocked':
        event.preventDefault();
        event.stopImmediatePropagation();
        return;
      case 'editor':
      case 'core':
        return;
      case 'bold':
        event.preventDefault();
        this.text.toggleBold();
        return;
      case 'italic':
        event.preventDefault();
        this.text.toggleItalic();
        return;
      case 'underline':
        event.preventDefault();
        this.text.toggleUnderline();
        return;
      case 'changed':
      case 'none':
        // A key that cannot change the document refreshes the style only; one that may is still
        // counted when a later key of the same frame replaces its frame.
        this.keyChanged ||= action === 'changed';
        cancelAnimationFrame(this.changedFrame);
        this.changedFrame = requestAnimationFrame(() => {
          if (this.keyChanged) this.editor.markChanged();
          this.keyChanged = false;
          this.text.refreshStyle();
        });
    }
  }

  /** An open menu, popover, card or dialog takes Escape first, wherever the focus is; then move mode its keys. */
  private onWindowKeydownFirst(event: KeyboardEvent): void {
    if (escapeClosedLayer(event)) return;
    if (keepsOwnKeys(event.target)) return;
    if (this.items.onKey(event)) event.stopImmediatePropagation();
  }

  private onWindowKeydown(event: KeyboardEvent): void {
    if (event.defaultPrevented) return;
    // An open tile menu or card takes Escape before the canvas does.
    if (event.key === 'Escape' && browserTileHost()?.dismissOverlay?.()) {
      event.preventDefault();
      event.stopImmediatePropagation();
      return;
    }
    const target = event.target as Element | null;
    const surface = this.editor.surface;
    if (surface && target && surface.contains(target)) return;
    if (target?.closest?.('input, textarea, select, [contenteditable="true"], .overlay')) return;
    if (event.key === 'Escape') {
      // Outside the surface (a chrome button has the focus) the same chain applies.
      if (!target || target === document.body || target.closest('.canvas-overlay')) {
        event.preventDefault();
        this.runEscape();
      }
      return;
    }
    const selected = this.selection.element;
    if (selected && isBrowserTile(selected) && !browserTileHost()?.isLocked?.(selected)) {
      if (browserTileHost()?.handleKey?.(selected, event)) event.preventDefault();
    }
  }

  private onWindowKeyup(event: KeyboardEvent): void {
    for (const hooks of allStructureKindHooks()) hooks.onKeyUp?.(event, this.editor);
  }
}
