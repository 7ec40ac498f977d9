// The open canvas. `CanvasEditor` composes its parts and is the context element behaviour gets: the
// document with its history and saving (canvasDocument), the view (viewportController), the chrome
// (chromeState), the command bus with the quit handshake (commandBus) and the Workbench records
// (workbenchCache). The `Canvas` component holds the view and hands this controller its elements; the
// chrome shows its values and calls its operations. Kind and feature behaviour plugs in through kindHooks
// and resourceHooks, not here.
import { isMaximized } from '$lib/bridge';
import type { Idea } from '$lib/api/types';
import type { CanvasSettings, CanvasStroke, CanvasZone, ConnectedRegion } from '$lib/ideas/content';
import { isWindowMaximized } from '$lib/stores/shell.svelte';
import { catalogueEntry } from './catalogue';
import { CanvasChrome, type InsertPanel } from './chromeState.svelte';
import { connectCanvas, type PlannerCanvas } from './commandBus.svelte';
import { AfterFirstPaint } from './firstPaint';
import { CanvasDocument } from './canvasDocument.svelte';
import { INSERTED, mark, uuid } from './document';
import { canvasTakesHistoryKey, historyKey } from './history';
import type { Workbench } from '$lib/workbench/types';
import { confirmDiscardPanelEdits, hasUnsavedPanelEdits } from '$lib/workbench/mountedPanels';
import type { ConfirmRequest } from '$lib/utils/confirmation.svelte';
import { browserTileHost, wheelZoomsTilePage } from './resourceHooks';
import { connectWorkmate } from './planner/connect';
import { CanvasViewport } from './viewportController.svelte';
import { keptInside, type Placed, type Point, type ViewState } from './viewport';
import type { ZoomDirection } from './zoom';
import { keepsOwnKeys } from './ownKeys';
import { WorkbenchCache } from './workbenchCache';
import { SKIP_ZONE_DELETE_KEY } from './zones/zoneEditor.svelte';

export { SKIP_ZONE_DELETE_KEY } from './zones/zoneEditor.svelte';

export { QUIT_REQUESTED_EVENT } from './commandBus.svelte';
export type { InsertPanel } from './chromeState.svelte';

export interface CanvasEditorCallbacks {
  onReady: () => void;
  onClose: () => void;
  /** Resolves false when the user kept the canvas. */
  onDelete: (id: string) => Promise<boolean> | void;
  /** Asks the user; resolves true to go on. */
  confirm: (request: ConfirmRequest | string) => Promise<boolean>;
}

export class CanvasEditor implements PlannerCanvas {
  readonly ideaId: string;
  readonly workbenches = new WorkbenchCache();
  readonly doc: CanvasDocument;
  readonly viewControl: CanvasViewport;
  readonly chrome: CanvasChrome;
  closing = $state(false);
  /** Free view: the chrome hidden, every press pans (the share menu's "Free View"). */
  freeView = $state(false);
  /** Set by the share menu: Escape in free view leaves it. */
  onLeaveFreeView: (() => void) | null = null;
  skipZoneDeleteConfirm = false;

  private readonly firstPaint = new AfterFirstPaint();
  private insertionPoint: Point | null = null;
  private readonly cleanups: (() => void)[] = [];
  private readonly layoutListeners = new Set<() => void>();
  private readonly restoreListeners = new Set<() => void>();
  private destroyed = false;

  constructor(
    idea: () => Idea,
    private readonly callbacks: CanvasEditorCallbacks,
  ) {
    this.ideaId = idea().id;
    this.viewControl = new CanvasViewport(this.ideaId, {
      layoutChanged: () => this.layoutChanged(),
      // Over a browser tile's chrome the wheel zooms the tile's page instead.
      zoomWheelTaken: wheelZoomsTilePage,
      // Drawing the settled view anew is the gesture's last frame; an autosave would stall the steps.
      zoomGestureChanged: (scaling) => this.saving.setZooming(scaling),
      firstViewApplied: () => {
        mark('view');
        // Focused once the first view has laid the document out: focusing sooner lays it all out first.
        this.surface?.focus({ preventScroll: true });
        mark('focused');
        this.callbacks.onReady();
        this.firstPaint.viewApplied((measurable) => {
          mark('painted');
          this.viewControl.widenFarMarks();
          this.layoutChanged();
          this.viewControl.styleFarElements(() => {
            mark('styled');
            measurable();
          });
        });
      },
    });
    this.doc = new CanvasDocument(idea, {
      surface: () => this.surface,
      context: () => this,
      workbenches: this.workbenches,
      markFarElements: (size) => this.viewControl.markFarElements(this.view(), { size, always: true }),
      restored: () => {
        this.layoutChanged();
        for (const listener of this.restoreListeners) listener();
      },
      sidebarHidden: () => this.chrome.closeInsertPanels(),
    });
    this.chrome = new CanvasChrome({ undo: (steps) => this.undo(steps), redo: (steps) => this.redo(steps) });
  }

  // Mounting and removal ---------------------------------------------------------------------------

  /** Runs the mount steps once the component has its elements. */
  mount(surface: HTMLElement, viewport: HTMLElement): void {
    mark('mount');
    try {
      this.skipZoneDeleteConfirm = localStorage.getItem(SKIP_ZONE_DELETE_KEY) === 'true';
    } catch {
      this.skipZoneDeleteConfirm = false;
    }
    isMaximized().then(
      (maximized) => (isWindowMaximized.current = maximized),
      () => {},
    );
    browserTileHost()?.closeLeftovers();
    void this.workbenches.load(this.ideaId);
    // The view is worked out while the surface is still empty, so that reading the viewport's size lays
    // out nothing; far elements are then marked before anything lays out the document.
    this.viewControl.attach(surface, viewport);
    const size = this.viewportSize();
    const newRegion = this.doc.load(surface, size);
    if (newRegion) this.doc.addLoadedRegion(newRegion);
    // No snapshot of the loaded state: every change takes one before it, so the first change's snapshot is
    // where undoing to the start ends, and an unchanged canvas has no step that would put back nothing.
    this.chrome.openTiles = browserTileHost()?.openCount() ?? 0;

    const listen = this.listen.bind(this);
    // An input may act on any element and read its layout: the elements still unstyled get their style
    // before anything handles it.
    const styleAll = () => this.viewControl.styleFarElementsNow();
    listen(window, 'keydown', styleAll, { capture: true });
    listen(window, 'pointerdown', styleAll, { capture: true });
    this.viewControl.listen(listen);
    listen(surface, 'beforeinput', () => this.history.typingInput());
    listen(surface, 'input', () => this.markChanged());
    listen(surface, 'keydown', (event) => this.onSurfaceKeydown(event as KeyboardEvent));
    listen(window, 'keydown', (event) => this.onWindowKeydown(event as KeyboardEvent), { capture: true });
    listen(window, 'pointerdown', (event) => this.chrome.onAnyPress(event), { capture: true });
    listen(viewport, 'pointerdown', () => this.saving.setPressed(true), { capture: true });
    for (const name of ['pointerup', 'pointercancel', 'blur']) listen(window, name, () => this.saving.setPressed(false), { capture: true });
    listen(window, 'contextmenu', (event) => this.chrome.onAnyPress(event), { capture: true });
    listen(window, 'wheel', (event) => this.chrome.onAnyPress(event), { capture: true, passive: true });
    listen(window, 'resize', () => {
      isMaximized().then((maximized) => (isWindowMaximized.current = maximized), () => {});
    });
    this.cleanups.push(
      connectCanvas(this, {
        prepare: () => this.viewControl.styleFarElementsNow(),
        viewport: () => this.viewport,
        applyViewportCommand: (command) => this.viewControl.applyCommand(command),
        savesBeforeQuit: () => this.saving.savesBeforeQuit,
        flushBeforeQuit: () => this.saving.flush(),
        confirmQuit: () => confirmDiscardPanelEdits(this.callbacks.confirm, 'Quitting discards them.'),
      }),
      connectWorkmate(this),
    );
  }

  /** The component is going away: remember the view, save what is unsaved, tear everything down. */
  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.firstPaint.dispose();
    this.viewControl.rememberUnlessDone();
    this.viewControl.dispose();
    this.chrome.dispose();
    this.doc.saveAndStop();
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.teardownTiles();
    this.workbenches.unmountAll();
    this.doc.dispose();
  }

  private listen(target: EventTarget, name: string, handler: (event: Event) => void, options?: AddEventListenerOptions): void {
    target.addEventListener(name, handler, options);
    this.cleanups.push(() => target.removeEventListener(name, handler, options));
  }

  // The context that element behaviour uses ---------------------------------------------------------

  get surface(): HTMLElement | null {
    return this.viewControl.surface;
  }

  get viewport(): HTMLElement | null {
    return this.viewControl.element;
  }

  view(): ViewState {
    return this.viewControl.view();
  }

  viewportSize(): { width: number; height: number } {
    return this.viewControl.size();
  }

  clientToDocument(point: Point): Point {
    return this.viewControl.clientToDocument(point);
  }

  takeSnapshot(): void {
    this.history.takeSnapshot();
  }

  afterFirstPaint(work: () => void): void {
    this.firstPaint.run(work);
  }

  markChanged(): void {
    this.doc.markChanged();
  }

  setAssistantCommandRunning(running: boolean): void {
    this.saving.setAssistantCommandRunning(running);
  }

  strokes(): CanvasStroke[] {
    return this.doc.strokes();
  }

  zones(): CanvasZone[] {
    return this.doc.zones();
  }

  connectedRegions(): ConnectedRegion[] {
    return this.doc.connectedRegions();
  }

  setStrokes(strokes: CanvasStroke[]): void {
    this.doc.setStrokes(strokes);
  }

  setZones(zones: CanvasZone[]): void {
    this.doc.setZones(zones);
  }

  setConnectedRegions(regions: ConnectedRegion[]): void {
    this.doc.setConnectedRegions(regions);
  }

  layoutChanged(): void {
    browserTileHost()?.follow();
    for (const listener of this.layoutListeners) listener();
  }

  /** Called after every scroll, applied view and element move. */
  onLayoutChanged(listener: () => void): () => void {
    this.layoutListeners.add(listener);
    return () => this.layoutListeners.delete(listener);
  }

  /** Called after an undo or redo has put a snapshot back (the elements are new ones then). */
  onRestored(listener: () => void): () => void {
    this.restoreListeners.add(listener);
    return () => this.restoreListeners.delete(listener);
  }

  /** Where the next insertion goes (the last clicked or caret point); forgotten once used. */
  setInsertionPoint(point: Point | null): void {
    this.insertionPoint = point;
  }

  peekInsertionPoint(): Point | null {
    return this.insertionPoint;
  }

  /** The insertion point for an insertion that places its element itself; forgotten once taken. */
  takeInsertionPoint(): Point | null {
    const point = this.insertionPoint;
    this.insertionPoint = null;
    return point;
  }

  /** Set by the selection behaviour; called on the frame after an insertion that selects. */
  onSelectElement: ((element: HTMLElement) => void) | null = null;
  /** Set by the item editing behaviour: opens the inline editor on a text part of a structure. */
  editInline: ((part: HTMLElement) => void) | undefined = undefined;

  // Workbench records and views --------------------------------------------------------------------

  /** Brings one element up to date and binds it (an inserted copy, a Reset). */
  bindElement(element: HTMLElement): void {
    this.doc.bindElement(element);
  }

  workbenchRecord(id: string): Workbench | undefined {
    return this.workbenches.record(id);
  }

  rememberWorkbench(record: Workbench): void {
    this.workbenches.remember(record);
  }

  /** Destroys the Workbench view mounted in an element that goes away. */
  unmountWorkbenchView(element: HTMLElement): void {
    this.workbenches.unmountView(element);
  }

  // Insertion ----------------------------------------------------------------------------------------

  insertStructure = (
    kind: string,
    options: { autoSelect?: boolean; origin?: 'user' | 'planner'; at?: Point } = {},
  ): HTMLElement | null => {
    const entry = catalogueEntry(kind);
    const surface = this.surface;
    if (!entry || !surface) return null;
    this.history.takeSnapshot();
    const point = options.at ?? this.insertionPoint;
    this.insertionPoint = null;
    const centre = point ?? this.viewControl.centre();
    const left = point ? point.x : centre.x - entry.width / 2;
    const top = point ? point.y : centre.y - entry.height / 2;

    const element = surface.ownerDocument.createElement('div');
    element.className = INSERTED;
    element.style.position = 'absolute';
    element.style.left = `${Math.round(left)}px`;
    element.style.top = `${Math.round(top)}px`;
    element.style.width = `${entry.width}px`;
    element.style.height = `${entry.height}px`;
    element.dataset.structureId = uuid();
    element.dataset.structureType = kind;
    element.dataset.structureColor = '#6d66d3';
    if (options.origin === 'planner') element.dataset.plannerOrigin = 'planner';
    element.innerHTML = entry.html;
    surface.appendChild(element);
    this.doc.bindElement(element);
    this.keepInsideIfLaidOut(element, { left: Math.round(left), top: Math.round(top), width: entry.width, height: entry.height });
    this.markChanged();
    this.chrome.closeShapePanels();
    if (options.autoSelect !== false) requestAnimationFrame(() => this.onSelectElement?.(element));
    return element;
  };

  // A kind that lays itself out on binding (a mind map grows about its centre) may leave the place it was
  // put at and stick out of the view: it is moved back inside.
  private keepInsideIfLaidOut(element: HTMLElement, placed: Placed): void {
    const now = {
      left: Number.parseFloat(element.style.left) || 0,
      top: Number.parseFloat(element.style.top) || 0,
      width: Number.parseFloat(element.style.width) || placed.width,
      height: Number.parseFloat(element.style.height) || placed.height,
    };
    const same = (a: number, b: number) => Math.abs(a - b) < 1;
    if (same(now.left, placed.left) && same(now.top, placed.top) && same(now.width, placed.width) && same(now.height, placed.height)) return;
    const { start, end } = this.viewControl.shownRect();
    const at = keptInside(now, start, end);
    element.style.left = `${Math.round(at.x)}px`;
    element.style.top = `${Math.round(at.y)}px`;
  }

  // Keys ---------------------------------------------------------------------------------------------

  private onWindowKeydown(event: KeyboardEvent): void {
    // A part that keeps its keys (the Workbench panel) handles them alone.
    if (keepsOwnKeys(event.target)) return;
    // Free view takes Shift+Up and Shift+Down (zoom) and Escape (left to the Escape chain), outside the
    // zoom field; every other key does nothing.
    if (this.freeView && !(event.target as Element | null)?.closest?.('.zoom-pill')) {
      const zoomKey = event.shiftKey && (event.key === 'ArrowUp' || event.key === 'ArrowDown');
      if (zoomKey) this.viewControl.onWindowKeydown(event);
      else if (event.key !== 'Escape') event.preventDefault();
      return;
    }
    const action = historyKey(event);
    if (action && canvasTakesHistoryKey(event, this.surface)) {
      event.preventDefault();
      if (action === 'undo') this.undo();
      else this.redo();
      return;
    }
    // An Escape that closes the undo or redo menu is spent: nothing else in the canvas takes it.
    if (this.chrome.takeEscape(event)) return;
    this.viewControl.onWindowKeydown(event);
  }

  private onSurfaceKeydown(event: KeyboardEvent): void {
    if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 's') {
      event.preventDefault();
      void this.saving.saveContent();
      return;
    }
    // WebKit's Enter starts a new block; a canvas line takes a line break instead.
    if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
      event.preventDefault();
      this.history.typingInput();
      document.execCommand('insertLineBreak');
    }
  }

  // Closing and deleting -----------------------------------------------------------------------------

  close = async () => {
    if (this.closing) return;
    this.closing = true;
    try {
      // Unsaved edits in a Workbench panel's editor would go with the canvas.
      if (!(await confirmDiscardPanelEdits(this.callbacks.confirm))) return;
      const readiness = await this.doc.readyToClose(this.callbacks.confirm);
      if (readiness === 'save-failed') {
        this.showNotice('error', 'The canvas could not be saved, so it stays open. Try again or save a copy.', 8000);
      }
      if (readiness !== 'ready') return;
      this.teardownTiles();
      this.viewControl.remember();
      this.callbacks.onClose();
    } finally {
      this.closing = false;
    }
  };

  /** The tiles show still images while the user is asked, and are torn down only once deletion is confirmed. */
  handleDelete = async () => {
    const tiles = browserTileHost();
    await tiles?.freeze?.('confirmation')?.catch(() => {});
    let confirmed = false;
    try {
      confirmed = (await this.callbacks.onDelete(this.ideaId)) !== false;
    } finally {
      if (confirmed) this.teardownTiles();
      else tiles?.thaw?.('confirmation');
    }
  };

  private teardownTiles(): void {
    const tiles = browserTileHost();
    if (!tiles) return;
    try {
      tiles.hideAll();
      tiles.teardown();
    } catch {
      // Errors of moving and hiding native views are ignored.
    }
  }

  // The parts' values and operations, as the chrome and the element behaviour use them -------------

  get saving() {
    return this.doc.saving;
  }
  get history() {
    return this.doc.history;
  }
  get spaceName(): string {
    return this.doc.spaceName;
  }
  set spaceName(name: string) {
    this.doc.spaceName = name;
  }
  get settings(): CanvasSettings {
    return this.doc.settings;
  }
  set settings(settings: CanvasSettings) {
    this.doc.settings = settings;
  }
  get browserTilesTrusted(): boolean | undefined {
    return this.doc.browserTilesTrusted;
  }
  set browserTilesTrusted(trusted: boolean | undefined) {
    this.doc.browserTilesTrusted = trusted;
  }
  get remoteBlocked(): boolean {
    return this.doc.remoteBlocked;
  }
  get remoteImagesTrusted(): boolean | undefined {
    return this.doc.remoteImagesTrusted;
  }
  set remoteImagesTrusted(trusted: boolean | undefined) {
    this.doc.remoteImagesTrusted = trusted;
  }
  get undoLength(): number {
    return this.doc.undoLength;
  }
  get redoLength(): number {
    return this.doc.redoLength;
  }
  undo = (steps = 1) => this.move('undo', steps);
  redo = (steps = 1) => this.move('redo', steps);
  undoAll = () => this.move('undo', this.history.undoLength);
  redoAll = () => this.move('redo', this.history.redoLength);

  private asking = false;

  // A step that takes a Workbench element away destroys its panel: unsaved editor edits there are asked
  // about first. Without them the step runs at once.
  private async move(direction: 'undo' | 'redo', steps: number): Promise<void> {
    if (this.asking) return;
    const removed = hasUnsavedPanelEdits(this.workbenches.mountedIds())
      ? this.workbenches.removedBy(this.history.plannedMarkup(direction, steps))
      : [];
    if (hasUnsavedPanelEdits(removed)) {
      this.asking = true;
      try {
        const consequence = `${direction === 'undo' ? 'Undoing' : 'Redoing'} this removes its Workbench and discards them.`;
        if (!(await confirmDiscardPanelEdits(this.callbacks.confirm, consequence, removed))) return;
      } finally {
        this.asking = false;
      }
    }
    if (direction === 'undo') this.doc.undo(steps);
    else this.doc.redo(steps);
  }
  saveContent = () => this.doc.saveContent();
  setSetting: CanvasDocument['setSetting'] = (key, value) => this.doc.setSetting(key, value);
  markCanvasSettingsChanged = () => this.markChanged();
  setPrintHeaderEnabled = (enabled: boolean) => this.doc.setPrintHeaderEnabled(enabled);
  setAutoSaveMode = (mode: CanvasSettings['autoSaveMode']) => this.doc.setAutoSaveMode(mode);
  handleSpaceNameChange = () => this.markChanged();
  handleSpaceNameKeydown = (event: KeyboardEvent) => this.doc.handleSpaceNameKeydown(event);

  get zoom(): number {
    return this.viewControl.zoom;
  }
  get restingZoom(): number {
    return this.viewControl.restingZoom;
  }
  get drawnZoom(): number {
    return this.viewControl.drawnZoom;
  }
  scaledScroll(): { x: number; y: number } | null {
    return this.viewControl.scaledScroll();
  }
  get panning(): boolean {
    return this.viewControl.panning;
  }
  get zoomLevel(): number {
    return this.viewControl.zoomLevel;
  }
  setView(view: ViewState): void {
    this.viewControl.setView(view);
  }
  canStepZoom = (direction: ZoomDirection) => this.viewControl.canStepZoom(direction);
  stepZoom(direction: ZoomDirection): void {
    this.viewControl.stepZoom(direction);
  }
  handleZoomButtonClick = (direction: ZoomDirection) => this.viewControl.handleZoomButtonClick(direction);
  startZoomHold = (direction: ZoomDirection, event: PointerEvent) => this.viewControl.startZoomHold(direction, event);
  stopZoomHold = (direction?: ZoomDirection, event?: PointerEvent) => this.viewControl.stopZoomHold(direction, event);
  commitZoomText(text: string): void {
    this.viewControl.commitZoomText(text);
  }
  /** Ctrl, command-key or Shift wheel zoom about the pointer (also used by layers over the viewport). */
  onWheel(event: WheelEvent): void {
    this.viewControl.onWheel(event);
  }
  /** The click that the current release makes is ignored. */
  swallowNextClick(): void {
    this.viewControl.swallowNextClick();
  }

  get openPanel(): InsertPanel | null {
    return this.chrome.openPanel;
  }
  set openPanel(panel: InsertPanel | null) {
    this.chrome.openPanel = panel;
  }
  get resourcesView(): CanvasChrome['resourcesView'] {
    return this.chrome.resourcesView;
  }
  set resourcesView(view: CanvasChrome['resourcesView']) {
    this.chrome.resourcesView = view;
  }
  get mediaTab(): CanvasChrome['mediaTab'] {
    return this.chrome.mediaTab;
  }
  set mediaTab(tab: CanvasChrome['mediaTab']) {
    this.chrome.mediaTab = tab;
  }
  get showSettingsMenu(): boolean {
    return this.chrome.showSettingsMenu;
  }
  set showSettingsMenu(show: boolean) {
    this.chrome.showSettingsMenu = show;
  }
  get settingsPage(): CanvasChrome['settingsPage'] {
    return this.chrome.settingsPage;
  }
  set settingsPage(page: CanvasChrome['settingsPage']) {
    this.chrome.settingsPage = page;
  }
  get undoRedoMenu(): CanvasChrome['undoRedoMenu'] {
    return this.chrome.undoRedoMenu;
  }
  get undoRedoMenuX(): number {
    return this.chrome.undoRedoMenuX;
  }
  get showTrailCounter(): boolean {
    return this.chrome.showTrailCounter;
  }
  get batchCount(): number {
    return this.chrome.batchCount;
  }
  set batchCount(count: number) {
    this.chrome.batchCount = count;
  }
  get notice(): CanvasChrome['notice'] {
    return this.chrome.notice;
  }
  get openTiles(): number {
    return this.chrome.openTiles;
  }
  set openTiles(count: number) {
    this.chrome.openTiles = count;
  }
  get workmateButtonHidden(): boolean {
    return this.chrome.workmateButtonHidden;
  }
  set workmateButtonHidden(hidden: boolean) {
    this.chrome.workmateButtonHidden = hidden;
  }
  togglePanel = (panel: InsertPanel) => this.chrome.togglePanel(panel);
  closeInsertPanels = () => this.chrome.closeInsertPanels();
  toggleSettingsMenu = () => this.chrome.toggleSettingsMenu();
  showNotice = (kind: string, text: string, durationMs?: number) => this.chrome.showNotice(kind, text, durationMs);
  dismissNotice = () => this.chrome.dismissNotice();
  openUndoRedoMenu = (event: MouseEvent, direction: 'undo' | 'redo', footer: HTMLElement | null) =>
    this.chrome.openUndoRedoMenu(event, direction, footer);
  closeUndoRedoMenu = () => this.chrome.closeUndoRedoMenu();
  openTrailCounter = () => this.chrome.openTrailCounter();
  executeBatch = () => this.chrome.executeBatch();
}
