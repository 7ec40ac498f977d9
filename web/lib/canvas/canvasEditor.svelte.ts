// The open canvas: its document, view, history, saving and panels. The `Canvas` component holds the view
// and hands this controller its elements; the chrome shows its values and calls its operations.
import { flushSync } from 'svelte';
import { toPng } from 'html-to-image';
import { invoke, isMaximized, listen } from '$lib/bridge';
import type { Idea } from '$lib/api/types';
import {
  parseIdeaContent,
  type CanvasSettings,
  type CanvasStroke,
  type CanvasZone,
  type ConnectedRegion,
} from '$lib/ideas/content';
import { ideas } from '$lib/stores/ideas.svelte';
import { isWindowMaximized } from '$lib/stores/shell.svelte';
import { catalogueEntry } from './catalogue';
import {
  answerSnapshotRequest,
  plannerBus,
  runPlannerCommand,
  screenshotRequestStore,
  screenshotResponseStore,
  snapshotRequest,
  viewportCommand,
  type PlannerCanvas,
} from './commandBus.svelte';
import { carriedFields, fullSaveContent, settingsSaveContent, type CarriedFields } from './contentWriter';
import { bringElementUpToDate, bringUpToDate, cleanCanvasFragment, INSERTED, insertedElements, loadDocument, mark, serializeDocument, uuid, type UpToDateOptions } from './document';
import { markFarElements, nearArea, needsRemarking } from './farElements';
import { CanvasHistory, canvasTakesHistoryKey, historyKey, type CanvasState } from './history';
import { browserTileHost, type WorkbenchRecord } from './resourceHooks';
import { CanvasSaving } from './saving.svelte';
import {
  defaultView,
  readRememberedView,
  rememberView,
  viewForCommand,
  viewportToDocument,
  zoomedAbout,
  zoomedTo,
  type Point,
  type Size,
  type ViewState,
} from './viewport';
import { canStepZoom, clampZoom, COARSE_STEP, committedZoom, PinchTracker, steppedZoom, wheelZoomDelta, zoomToLevel, type ZoomDirection } from './zoom';

export const SKIP_ZONE_DELETE_KEY = 'elvora:canvas:skip-zone-delete-confirm';
const PAN_THRESHOLD = 5;
const HOLD_DELAY_MS = 325;
const HOLD_REPEAT_MS = 160;
const ZOOM_REST_MS = 150;
const NOTICE_MS = 4000;
export const QUIT_REQUESTED_EVENT = 'canvas-quit-requested';

export type InsertPanel = 'shapes' | 'connectors' | 'media' | 'resources';

export interface CanvasEditorCallbacks {
  onReady: () => void;
  onClose: () => void;
  onDelete: (id: string) => void;
  /** Asks the user; resolves true to go on. */
  confirm: (message: string) => Promise<boolean>;
}

export class CanvasEditor implements PlannerCanvas {
  readonly ideaId: string;
  spaceName = $state('');
  settings = $state<CanvasSettings>() as CanvasSettings;
  zoom = $state(0.7);
  /**
   * The zoom that the surface's --canvas-zoom carries: it follows the zoom once that rests, because changing
   * it restyles every element of the document.
   */
  restingZoom = $state(0.7);
  undoLength = $state(0);
  redoLength = $state(0);
  openPanel = $state<InsertPanel | null>(null);
  resourcesView = $state<'resources' | 'social_media'>('resources');
  mediaTab = $state<'new' | 'existing'>('new');
  showSettingsMenu = $state(false);
  settingsPage = $state<'main' | 'canvas-ui'>('main');
  undoRedoMenu = $state<'undo' | 'redo' | null>(null);
  undoRedoMenuX = $state(0);
  showTrailCounter = $state(false);
  batchCount = $state(1);
  notice = $state<{ id: number; kind: string; text: string } | null>(null);
  openTiles = $state(0);
  closing = $state(false);
  workmateButtonHidden = $state(false);
  /** A pan is moving: the component shows the grabbing cursor over the viewport. */
  panning = $state(false);

  readonly saving: CanvasSaving;
  readonly history: CanvasHistory;
  skipZoneDeleteConfirm = false;

  // Replaced, never changed in place, so views of them follow.
  private strokesValue = $state.raw<CanvasStroke[]>([]);
  private zonesValue = $state.raw<CanvasZone[]>([]);
  private regionsValue = $state.raw<ConnectedRegion[]>([]);
  browserTilesTrusted: boolean | undefined;
  remoteImagesTrusted: boolean | undefined;
  private readonly carried: CarriedFields;
  private readonly storedText: string;

  surface: HTMLElement | null = null;
  viewport: HTMLElement | null = null;
  private pending: ViewState | null = null;
  private farMarkedFor: ViewState | null = null;
  private restTimer: ReturnType<typeof setTimeout> | null = null;
  private markedSize: Size = { width: 0, height: 0 };
  private frame = 0;
  private insertionPoint: Point | null = null;
  private readonly workbenches = new Map<string, WorkbenchRecord>();
  private readonly mountedViews = new Map<HTMLElement, () => void>();
  private readonly cleanups: (() => void)[] = [];
  private readonly layoutListeners = new Set<() => void>();
  private readonly restoreListeners = new Set<() => void>();
  private viewRemembered = false;
  private announcedReady = false;
  private noticeTimer: ReturnType<typeof setTimeout> | null = null;
  private noticeId = 0;
  private hold: { direction: ZoomDirection; timer: ReturnType<typeof setTimeout> | null; repeated: boolean } | null = null;
  private pan: { x: number; y: number; left: number; top: number; moving: boolean; pointerId: number } | null = null;
  private readonly pinch = new PinchTracker();
  private destroyed = false;

  constructor(
    private idea: () => Idea,
    private readonly callbacks: CanvasEditorCallbacks,
  ) {
    const first = idea();
    this.ideaId = first.id;
    const content = parseIdeaContent(first.content);
    this.storedText = content.text;
    this.spaceName = content.spaceName;
    this.settings = { ...content.canvasSettings };
    this.strokesValue = structuredClone(content.strokes);
    this.zonesValue = structuredClone(content.zones);
    this.regionsValue = structuredClone(content.connectedRegions);
    this.browserTilesTrusted = content.browserTilesTrusted;
    this.remoteImagesTrusted = content.remoteImagesTrusted;
    this.carried = carriedFields(content);

    this.saving = new CanvasSaving(
      {
        serialize: () => this.contentToSave(),
        settingsContent: () => settingsSaveContent(this.idea().content, this.settings),
        write: (text) => ideas.updateIdea(this.ideaId, text),
      },
      { autoSaveMode: this.settings.autoSaveMode, lastSavedAt: first.updated_at },
    );
    this.history = new CanvasHistory({ capture: () => this.captureState(), restore: (state) => this.restoreState(state) });
    this.history.onChange = () => {
      this.undoLength = this.history.undoLength;
      this.redoLength = this.history.redoLength;
    };
  }

  // Mounting and removal ---------------------------------------------------------------------------

  /** Runs the mount steps once the component has its elements. */
  mount(surface: HTMLElement, viewport: HTMLElement): void {
    mark('mount');
    this.surface = surface;
    this.viewport = viewport;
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
    this.loadWorkbenches();
    // The view is worked out while the surface is still empty, so that reading the viewport's size lays
    // out nothing; far elements are then marked before anything lays out the document.
    const size = this.viewportSize();
    this.restoreView();

    const outcome = loadDocument(surface, {
      text: this.storedText,
      remoteImagesTrusted: this.remoteImagesTrusted,
      hasConnectedRegions: this.regionsValue.length > 0,
    });
    // Blocking ran (or there was nothing to block): the canvas is trusted from now on.
    if (this.remoteImagesTrusted === false) this.remoteImagesTrusted = true;
    this.markFarElements(this.view(), { size, always: true });
    bringUpToDate(surface, this.upToDateOptions());
    mark('bound');
    this.history.takeSnapshot();
    mark('snapshot');
    surface.focus({ preventScroll: true });
    mark('focused');
    if (outcome.newRegion) {
      this.regionsValue = [...this.regionsValue, outcome.newRegion];
      this.markChanged();
    }
    this.openTiles = browserTileHost()?.openCount() ?? 0;

    this.listen(viewport, 'wheel', (event) => this.onWheel(event as WheelEvent), { passive: false });
    this.listen(viewport, 'touchstart', (event) => this.pinch.start((event as TouchEvent).touches), { passive: true });
    this.listen(viewport, 'touchmove', (event) => this.onTouchMove(event as TouchEvent), { passive: false });
    this.listen(viewport, 'touchend', (event) => this.pinch.end((event as TouchEvent).touches), { passive: true });
    this.listen(viewport, 'gesturestart', (event) => event.preventDefault(), { passive: false });
    this.listen(viewport, 'gesturechange', (event) => this.onGesture(event as Event & { scale: number }), { passive: false });
    this.listen(viewport, 'scroll', () => this.onScroll());
    this.listen(viewport, 'pointerdown', (event) => this.onPointerDown(event as PointerEvent));
    this.listen(surface, 'beforeinput', () => this.history.typingInput());
    this.listen(surface, 'input', () => this.markChanged());
    this.listen(surface, 'keydown', (event) => this.onSurfaceKeydown(event as KeyboardEvent));
    this.listen(window, 'keydown', (event) => this.onWindowKeydown(event as KeyboardEvent), { capture: true });
    this.listen(window, 'pointerdown', (event) => this.onAnyPress(event), { capture: true });
    this.listen(window, 'contextmenu', (event) => this.onAnyPress(event), { capture: true });
    this.listen(window, 'wheel', (event) => this.onAnyPress(event), { capture: true, passive: true });
    this.listen(window, 'resize', () => {
      isMaximized().then((maximized) => (isWindowMaximized.current = maximized), () => {});
    });
    this.listenForBus();
    this.listenForQuit();
  }

  /** The component is going away: remember the view, save what is unsaved, tear everything down. */
  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    if (!this.viewRemembered) this.rememberCurrentView();
    cancelAnimationFrame(this.frame);
    this.stopZoomHold();
    if (this.restTimer !== null) clearTimeout(this.restTimer);
    if (this.noticeTimer !== null) clearTimeout(this.noticeTimer);
    // Serialised now, while the document is still whole; written after any save that runs.
    if (this.saving.hasUnsavedChanges && this.saving.autoSaveMode !== 'off') {
      const text = this.contentToSave();
      if (text !== null) this.saving.writeAfterRunning(text);
    }
    this.saving.dispose();
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.teardownTiles();
    for (const destroyView of this.mountedViews.values()) destroyView();
    this.mountedViews.clear();
    this.history.dispose();
    invoke('canvas_save_pending', { pending: false }).catch(() => {});
  }

  private listen(
    target: EventTarget,
    name: string,
    handler: (event: Event) => void,
    options?: AddEventListenerOptions,
  ): void {
    target.addEventListener(name, handler, options);
    this.cleanups.push(() => target.removeEventListener(name, handler, options));
  }

  private async loadWorkbenches(): Promise<void> {
    try {
      const list = await invoke<WorkbenchRecord[]>('get_workbenches', { ideaId: this.ideaId });
      for (const record of list ?? []) this.workbenches.set(record.id, record);
    } catch (error) {
      console.error('Failed to load workbenches:', error);
    }
  }

  /** Brings one element up to date and binds it (an inserted copy, a Reset). */
  bindElement(element: HTMLElement): void {
    bringElementUpToDate(element, this.upToDateOptions());
  }

  workbenchRecord(id: string): WorkbenchRecord | undefined {
    return this.workbenches.get(id);
  }

  rememberWorkbench(record: WorkbenchRecord): void {
    this.workbenches.set(record.id, record);
  }

  /** Destroys the Workbench view mounted in an element that goes away. */
  unmountWorkbenchView(element: HTMLElement): void {
    this.mountedViews.get(element)?.();
    this.mountedViews.delete(element);
  }

  private upToDateOptions(): UpToDateOptions {
    return {
      canvas: this,
      browserTilesTrusted: this.browserTilesTrusted !== false,
      workbenches: this.workbenches,
      mountedViews: this.mountedViews,
    };
  }

  // The context that element behaviour uses ---------------------------------------------------------

  view(): ViewState {
    if (this.pending) return this.pending;
    return {
      zoom: this.zoom,
      scrollLeft: this.viewport?.scrollLeft ?? 0,
      scrollTop: this.viewport?.scrollTop ?? 0,
    };
  }

  viewportSize(): { width: number; height: number } {
    return { width: this.viewport?.clientWidth ?? 0, height: this.viewport?.clientHeight ?? 0 };
  }

  clientToDocument(point: Point): Point {
    const box = this.viewport?.getBoundingClientRect();
    return viewportToDocument({ x: point.x - (box?.left ?? 0), y: point.y - (box?.top ?? 0) }, this.view(), this.viewportSize());
  }

  takeSnapshot(): void {
    this.history.takeSnapshot();
  }

  markChanged(): void {
    this.saving.markChanged();
  }

  setAssistantCommandRunning(running: boolean): void {
    this.saving.setAssistantCommandRunning(running);
  }

  strokes(): CanvasStroke[] {
    return this.strokesValue;
  }

  zones(): CanvasZone[] {
    return this.zonesValue;
  }

  connectedRegions(): ConnectedRegion[] {
    return this.regionsValue;
  }

  setStrokes(strokes: CanvasStroke[]): void {
    this.strokesValue = strokes;
  }

  setZones(zones: CanvasZone[]): void {
    this.zonesValue = zones;
  }

  setConnectedRegions(regions: ConnectedRegion[]): void {
    this.regionsValue = regions;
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

  // Document and history --------------------------------------------------------------------------

  private captureState(): CanvasState | null {
    if (!this.surface) return null;
    return {
      html: this.surface.innerHTML,
      strokes: this.strokesValue,
      zones: this.zonesValue,
      connectedRegions: this.regionsValue,
    };
  }

  private restoreState(state: CanvasState): void {
    if (!this.surface) return;
    for (const destroyView of this.mountedViews.values()) destroyView();
    this.mountedViews.clear();
    this.surface.replaceChildren(cleanCanvasFragment(state.html, false, this.surface.ownerDocument));
    for (const line of [...this.surface.querySelectorAll('.editor-line')]) {
      const html = line.innerHTML.trim();
      if ((line.textContent ?? '').trim() === '' && (html === '' || html === '<br>')) line.remove();
    }
    this.strokesValue = state.strokes;
    this.zonesValue = state.zones;
    this.regionsValue = state.connectedRegions;
    this.markChanged();
    this.markFarElements(this.view(), { always: true });
    bringUpToDate(this.surface, this.upToDateOptions());
    this.layoutChanged();
    for (const listener of this.restoreListeners) listener();
  }

  private caretLine(): Element | null {
    const node = window.getSelection()?.anchorNode ?? null;
    const element = node instanceof Element ? node : node?.parentElement ?? null;
    return element?.closest('.editor-line') ?? null;
  }

  private contentToSave(): string | null {
    const text = serializeDocument(this.surface, { caretLine: this.caretLine(), workbenches: this.workbenches });
    if (text === null) return null;
    return fullSaveContent(this.carried, {
      text,
      strokes: this.strokesValue,
      spaceName: this.spaceName,
      connectedRegions: this.regionsValue,
      zones: this.zonesValue,
      canvasSettings: this.settings,
      browserTilesTrusted: this.browserTilesTrusted,
      remoteImagesTrusted: this.remoteImagesTrusted,
    });
  }

  undo = (steps = 1) => this.history.undo(steps);
  redo = (steps = 1) => this.history.redo(steps);
  undoAll = () => this.history.undoAll();
  redoAll = () => this.history.redoAll();

  openUndoRedoMenu = (event: MouseEvent, direction: 'undo' | 'redo', footer: HTMLElement | null) => {
    const button = (event.currentTarget as HTMLElement | null)?.getBoundingClientRect();
    const base = footer?.getBoundingClientRect();
    this.undoRedoMenuX = Math.round((button?.left ?? 0) - (base?.left ?? 0));
    this.undoRedoMenu = direction;
    this.showTrailCounter = false;
    this.batchCount = 1;
  };

  closeUndoRedoMenu = () => {
    this.undoRedoMenu = null;
    this.showTrailCounter = false;
  };

  openTrailCounter = () => {
    this.showTrailCounter = true;
  };

  executeBatch = () => {
    if (this.undoRedoMenu === 'undo') this.undo(this.batchCount);
    else if (this.undoRedoMenu === 'redo') this.redo(this.batchCount);
    this.closeUndoRedoMenu();
  };

  // Insertion ----------------------------------------------------------------------------------------

  insertStructure = (
    kind: string,
    options: { autoSelect?: boolean; origin?: 'user' | 'planner'; at?: Point } = {},
  ): HTMLElement | null => {
    const entry = catalogueEntry(kind);
    if (!entry || !this.surface) return null;
    this.history.takeSnapshot();
    const point = options.at ?? this.insertionPoint;
    this.insertionPoint = null;
    const centre = point ?? this.viewportCentre();
    const left = point ? point.x : centre.x - entry.width / 2;
    const top = point ? point.y : centre.y - entry.height / 2;

    const element = this.surface.ownerDocument.createElement('div');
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
    this.surface.appendChild(element);
    bringElementUpToDate(element, this.upToDateOptions());
    this.markChanged();
    if (this.openPanel === 'shapes' || this.openPanel === 'connectors') this.openPanel = null;
    if (options.autoSelect !== false) requestAnimationFrame(() => this.onSelectElement?.(element));
    return element;
  };

  /** Set by the selection behaviour; called on the frame after an insertion that selects. */
  onSelectElement: ((element: HTMLElement) => void) | null = null;
  /** Set by the item editing behaviour: opens the inline editor on a text part of a structure. */
  editInline: ((part: HTMLElement) => void) | undefined = undefined;

  private viewportCentre(): Point {
    const size = this.viewportSize();
    return viewportToDocument({ x: size.width / 2, y: size.height / 2 }, this.view(), size);
  }

  // Panels -----------------------------------------------------------------------------------------

  togglePanel = (panel: InsertPanel) => {
    this.openPanel = this.openPanel === panel ? null : panel;
    if (this.openPanel === 'media') this.mediaTab = 'new';
    if (this.openPanel === 'resources') this.resourcesView = 'resources';
  };

  closeInsertPanels = () => {
    this.openPanel = null;
    this.resourcesView = 'resources';
  };

  toggleSettingsMenu = () => {
    this.showSettingsMenu = !this.showSettingsMenu;
    if (this.showSettingsMenu) this.settingsPage = 'main';
  };

  showNotice = (kind: string, text: string, durationMs = NOTICE_MS) => {
    this.noticeId += 1;
    this.notice = { id: this.noticeId, kind, text };
    if (this.noticeTimer !== null) clearTimeout(this.noticeTimer);
    this.noticeTimer = setTimeout(() => {
      this.noticeTimer = null;
      this.notice = null;
    }, durationMs);
  };

  dismissNotice = () => {
    if (this.noticeTimer !== null) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
    this.notice = null;
  };

  // Settings ---------------------------------------------------------------------------------------

  /** Sets one of the toggled settings; only a change is marked. */
  setSetting = <K extends 'showGridVisible' | 'showZonesVisible' | 'showMarkdownToolbar' | 'showCanvasScrollbars' | 'showStructureSidebar'>(
    key: K,
    value: boolean,
  ) => {
    if (this.settings[key] === value) return;
    this.settings = { ...this.settings, [key]: value };
    if (key === 'showStructureSidebar' && !value) this.closeInsertPanels();
    this.markChanged();
  };

  markCanvasSettingsChanged = () => this.markChanged();

  setPrintHeaderEnabled = (enabled: boolean) => {
    if (this.settings.printHeaderEnabled === enabled) return;
    this.settings = { ...this.settings, printHeaderEnabled: enabled };
    this.markChanged();
  };

  setAutoSaveMode = (mode: CanvasSettings['autoSaveMode']) => {
    if (this.settings.autoSaveMode === mode) return;
    this.settings = { ...this.settings, autoSaveMode: mode };
    void this.saving.setAutoSaveMode(mode);
  };

  saveContent = () => this.saving.saveContent();

  handleSpaceNameChange = () => this.markChanged();

  handleSpaceNameKeydown = (event: KeyboardEvent) => {
    event.stopPropagation();
    if (event.key !== 'Enter') return;
    event.preventDefault();
    (event.currentTarget as HTMLElement | null)?.blur();
    void this.saving.saveContent();
  };

  // Closing and deleting -----------------------------------------------------------------------------

  close = async () => {
    if (this.closing) return;
    this.closing = true;
    try {
      if (this.saving.hasUnsavedChanges) {
        if (this.saving.autoSaveMode === 'off') {
          if (!(await this.callbacks.confirm('You have unsaved changes. Close without saving?'))) return;
        } else if (!(await this.saving.flush())) {
          this.showNotice('error', 'The canvas could not be saved, so it stays open. Try again or save a copy.', 8000);
          return;
        }
      }
      this.teardownTiles();
      this.rememberCurrentView();
      this.callbacks.onClose();
    } finally {
      this.closing = false;
    }
  };

  handleDelete = () => {
    this.teardownTiles();
    this.callbacks.onDelete(this.ideaId);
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

  private rememberCurrentView(): void {
    this.viewRemembered = true;
    rememberView(this.ideaId, this.view());
  }

  // View ---------------------------------------------------------------------------------------------

  private restoreView(): void {
    const remembered = readRememberedView(this.ideaId);
    if (remembered) {
      this.setView({ zoom: remembered.zoomLevel, scrollLeft: remembered.scrollLeft, scrollTop: remembered.scrollTop });
    } else {
      this.setView(defaultView(this.viewportSize()));
    }
  }

  /** Stores a view as pending and writes it in the next frame; a newer one replaces it. */
  setView(view: ViewState): void {
    this.pending = view;
    cancelAnimationFrame(this.frame);
    this.frame = requestAnimationFrame(() => this.applyPending());
  }

  private applyPending(): void {
    const view = this.pending;
    this.pending = null;
    if (!view || !this.viewport) return;
    if (view.zoom !== this.zoom) {
      this.zoom = view.zoom;
      this.zoomChanged();
      flushSync();
    }
    this.viewport.scrollLeft = view.scrollLeft;
    this.viewport.scrollTop = view.scrollTop;
    // Writing the scroll has laid out the document: the size is read without cost now.
    this.markFarElements(view, { size: this.viewportSize() });
    this.layoutChanged();
    if (!this.announcedReady) {
      this.announcedReady = true;
      mark('view');
      this.callbacks.onReady();
    }
  }

  // The zoom rests once it has not changed for a moment; before the first view it rests at once.
  private zoomChanged(): void {
    if (this.restTimer !== null) clearTimeout(this.restTimer);
    this.restTimer = null;
    if (!this.announcedReady) {
      this.restingZoom = this.zoom;
      return;
    }
    this.restTimer = setTimeout(() => {
      this.restTimer = null;
      this.restingZoom = this.zoom;
    }, ZOOM_REST_MS);
  }

  /** Marks the elements far from a view, when it moved far enough from the one last marked for. */
  // The viewport's size is passed in, or the one last read: reading it after the surface changed would lay
  // out the whole document before the marks are made.
  private markFarElements(view: ViewState, { size = this.markedSize, always = false }: { size?: Size; always?: boolean } = {}): void {
    if (!this.surface) return;
    if (!always && !needsRemarking(this.farMarkedFor, view, size)) return;
    this.farMarkedFor = view;
    this.markedSize = size;
    markFarElements(insertedElements(this.surface), nearArea(view, size));
  }

  private zoomAbout(delta: number, at: Point): void {
    const next = zoomedAbout(this.view(), delta, at, this.viewportSize());
    if (next) this.setView(next);
  }

  private zoomToAboutCentre(zoom: number): void {
    const size = this.viewportSize();
    const next = zoomedTo(this.view(), zoom, { x: size.width / 2, y: size.height / 2 }, size);
    if (next) this.setView(next);
  }

  canStepZoom = (direction: ZoomDirection) => canStepZoom(this.view().zoom, direction);

  get zoomLevel(): number {
    return zoomToLevel(this.zoom);
  }

  stepZoom(direction: ZoomDirection): void {
    const current = this.view().zoom;
    const next = steppedZoom(current, direction);
    if (next !== current) this.zoomToAboutCentre(next);
  }

  handleZoomButtonClick = (direction: ZoomDirection) => {
    if (this.hold?.repeated) {
      this.hold = null;
      return;
    }
    this.stepZoom(direction);
  };

  startZoomHold = (direction: ZoomDirection, event: PointerEvent) => {
    if (event.button !== 0) return;
    (event.currentTarget as Element | null)?.setPointerCapture?.(event.pointerId);
    this.stopZoomHold();
    const hold = { direction, timer: null as ReturnType<typeof setTimeout> | null, repeated: false };
    this.hold = hold;
    const repeat = (delay: number) => {
      hold.timer = setTimeout(() => {
        if (this.hold !== hold || !this.canStepZoom(direction)) return;
        hold.repeated = true;
        this.stepZoom(direction);
        repeat(HOLD_REPEAT_MS);
      }, delay);
    };
    repeat(HOLD_DELAY_MS);
  };

  stopZoomHold = () => {
    if (this.hold?.timer) clearTimeout(this.hold.timer);
    // The click that ends a hold that repeated does nothing more; the flag is read there.
    if (this.hold && !this.hold.repeated) this.hold = null;
    else if (this.hold) this.hold.timer = null;
  };

  /** The zoom field's commit: a level number applied about the centre. */
  commitZoomText(text: string): void {
    const zoom = committedZoom(text, this.view().zoom);
    if (zoom !== null) this.zoomToAboutCentre(zoom);
  }

  /** Ctrl, command-key or Shift wheel zoom about the pointer (also used by layers over the viewport). */
  onWheel(event: WheelEvent): void {
    if (!(event.ctrlKey || event.metaKey || event.shiftKey)) return;
    event.preventDefault();
    const delta = wheelZoomDelta(event.deltaX, event.deltaY);
    if (delta === 0 || !this.viewport) return;
    const box = this.viewport.getBoundingClientRect();
    this.zoomAbout(delta, { x: event.clientX - box.left, y: event.clientY - box.top });
  }

  private onTouchMove(event: TouchEvent): void {
    const change = this.pinch.move(event.touches);
    if (!change || !this.viewport) return;
    event.preventDefault();
    const box = this.viewport.getBoundingClientRect();
    this.zoomAbout(change.delta, { x: change.x - box.left, y: change.y - box.top });
  }

  private onGesture(event: Event & { scale: number }): void {
    event.preventDefault();
    this.zoomToAboutCentre(clampZoom(this.view().zoom * (event.scale || 1)));
  }

  private onScroll(): void {
    this.layoutChanged();
  }

  private onPointerDown(event: PointerEvent): void {
    const viewport = this.viewport;
    if (event.button !== 0 || !viewport) return;
    const box = viewport.getBoundingClientRect();
    // Presses on the viewport's own scrollbars are left to them.
    if (event.clientX - box.left >= viewport.clientWidth || event.clientY - box.top >= viewport.clientHeight) return;
    const target = event.target as Element | null;
    if (!target || target.closest(`.${INSERTED}, .zone-control, .zone-label, [data-canvas-control]`)) return;
    if (target.closest('.editor-line, .initial-content') && this.pressIsOnText(event)) return;
    this.pan = { x: event.clientX, y: event.clientY, left: viewport.scrollLeft, top: viewport.scrollTop, moving: false, pointerId: event.pointerId };
    const move = (e: PointerEvent) => this.onPanMove(e);
    const end = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
      const panned = this.pan?.moving;
      this.pan = null;
      this.panning = false;
      if (panned) this.swallowNextClick();
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
  }

  private pressIsOnText(event: PointerEvent): boolean {
    const caret = document.caretRangeFromPoint?.(event.clientX, event.clientY);
    const node = caret?.startContainer;
    if (!node || node.nodeType !== Node.TEXT_NODE) return false;
    const range = document.createRange();
    range.selectNodeContents(node);
    return [...range.getClientRects()].some(
      (rect) => event.clientX >= rect.left && event.clientX <= rect.right && event.clientY >= rect.top && event.clientY <= rect.bottom,
    );
  }

  private onPanMove(event: PointerEvent): void {
    const pan = this.pan;
    if (!pan || !this.viewport || event.pointerId !== pan.pointerId) return;
    const dx = event.clientX - pan.x;
    const dy = event.clientY - pan.y;
    if (!pan.moving && Math.abs(dx) <= PAN_THRESHOLD && Math.abs(dy) <= PAN_THRESHOLD) return;
    if (!pan.moving) window.getSelection()?.removeAllRanges();
    pan.moving = true;
    this.panning = true;
    this.setView({ zoom: this.view().zoom, scrollLeft: pan.left - dx, scrollTop: pan.top - dy });
  }

  /** The click that the current release makes is ignored. */
  swallowNextClick(): void {
    // Only the click of this release: it comes at once, and a frame later nothing is swallowed.
    const swallow = (event: Event) => {
      event.stopImmediatePropagation();
      event.preventDefault();
      window.removeEventListener('click', swallow, true);
    };
    window.addEventListener('click', swallow, true);
    requestAnimationFrame(() => window.removeEventListener('click', swallow, true));
  }

  // Keys ---------------------------------------------------------------------------------------------

  private onWindowKeydown(event: KeyboardEvent): void {
    const action = historyKey(event);
    if (action && canvasTakesHistoryKey(event, this.surface)) {
      event.preventDefault();
      if (action === 'undo') this.undo();
      else this.redo();
      return;
    }
    if (event.key === 'Escape' && this.undoRedoMenu) {
      // This Escape is spent: nothing else in the canvas takes it.
      event.preventDefault();
      this.closeUndoRedoMenu();
      return;
    }
    if (event.shiftKey && !event.ctrlKey && !event.metaKey && (event.key === 'ArrowUp' || event.key === 'ArrowDown')) {
      const target = event.target as Element | null;
      if (target?.closest?.('input, textarea, select, .zoom-pill')) return;
      if (target?.closest?.('[contenteditable]:not([contenteditable="false"])') && target.closest('.canvas-surface') === null) return;
      event.preventDefault();
      this.zoomToAboutCentre(this.view().zoom + (event.key === 'ArrowUp' ? COARSE_STEP : -COARSE_STEP));
    }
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

  private onAnyPress(event: Event): void {
    const target = event.target as Element | null;
    if (this.undoRedoMenu && !target?.closest?.('.undo-redo-context-menu, .undo-redo-btn')) this.closeUndoRedoMenu();
  }

  // The command bus and quitting --------------------------------------------------------------------------

  private listenForBus(): void {
    const stop = $effect.root(() => {
      $effect(() => {
        const command = plannerBus.current;
        if (!command) return;
        plannerBus.current = null;
        void runPlannerCommand(command, this);
      });
      $effect(() => {
        const request = snapshotRequest.current;
        if (!request) return;
        snapshotRequest.current = null;
        answerSnapshotRequest(request, this);
      });
      $effect(() => {
        const command = viewportCommand.current;
        if (!command) return;
        viewportCommand.current = null;
        cancelAnimationFrame(this.frame);
        this.pending = null;
        const next = viewForCommand(this.view(), command, this.viewportSize());
        this.pending = next;
        this.applyPending();
      });
      $effect(() => {
        const request = screenshotRequestStore.current;
        if (!request) return;
        screenshotRequestStore.current = null;
        void this.answerScreenshot(request.id);
      });
      // The native side asks before quitting whether to wait for this canvas's save.
      $effect(() => {
        const pending = this.saving.savesBeforeQuit;
        invoke('canvas_save_pending', { pending }).catch(() => {});
      });
    });
    this.cleanups.push(stop);
  }

  private listenForQuit(): void {
    let stop: (() => void) | null = null;
    let gone = false;
    listen(QUIT_REQUESTED_EVENT, async () => {
      await this.saving.flush().catch(() => false);
      invoke('canvas_quit_ready', {}).catch(() => {});
    }).then(
      (unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      },
      (error: unknown) => console.error('Failed to listen for quitting:', error),
    );
    this.cleanups.push(() => {
      gone = true;
      stop?.();
    });
  }

  private async answerScreenshot(id: string): Promise<void> {
    let base64 = '';
    if (this.viewport) {
      try {
        const url = await toPng(this.viewport, { pixelRatio: 1, cacheBust: false, backgroundColor: undefined });
        base64 = url.slice(url.indexOf(',') + 1);
      } catch (error) {
        console.error('[Canvas] Screenshot capture failed:', error);
      }
    }
    screenshotResponseStore.current = { requestId: id, base64 };
  }
}
