// The open canvas's view: zoom, scroll, panning, pinch and wheel zoom, the zoom buttons' hold, and the
// marking of far elements. A new view is kept as pending and written in the next frame, so a burst of
// input lays the document out once. While a zoom gesture goes on (wheel, pinch, a held button or key),
// what is drawn is scaled to the new zoom and drawn anew only once the zoom rests.
import { flushSync } from 'svelte';
import { INSERTED } from './document';
import { FarMarks, nearArea, needsRemarking } from './farElements';
import {
  centringOffsets,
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
import { canStepZoom, clampZoom, COARSE_STEP, committedZoom, GestureScale, PinchTracker, steppedZoom, wheelZoomDelta, zoomToLevel, type ZoomDirection } from './zoom';
import type { ViewportCommand } from './commandBus.svelte';

export const PAN_THRESHOLD = 5;
export const HOLD_DELAY_MS = 325;
export const HOLD_REPEAT_MS = 160;
export const ZOOM_REST_MS = 150;
/** A zoom gesture has ended once no step came for this long; its view is then drawn anew. */
export const GESTURE_REST_MS = 300;
/** The class of the layer around the document's layers that a zoom gesture scales. */
export const SCALED_LAYER = 'canvas-scaled';
/** Far elements whose parts are rendered per frame after the first view (frames of 35–70 ms on 1,000 elements). */
export const STYLE_SLICE = 50;

export interface ViewportHooks {
  /** After every scroll and applied view: overlays and native views follow. */
  layoutChanged(): void;
  /** Once, when the first view has been written. */
  firstViewApplied(): void;
  /** A zoom gesture began scaling what is drawn (true), or its view has been drawn anew (false). */
  zoomGestureChanged(scaling: boolean): void;
  /**
   * A Ctrl or command-key wheel step (+1 up, -1 down) over something that zooms itself, such as a browser
   * tile's chrome; true when it took the step and the canvas keeps its zoom.
   */
  zoomWheelTaken?(event: WheelEvent, direction: 1 | -1): boolean;
}

type Listen = (target: EventTarget, name: string, handler: (event: Event) => void, options?: AddEventListenerOptions) => void;

export class CanvasViewport {
  zoom = $state(0.7);
  /**
   * The zoom that the surface's --canvas-zoom carries: it follows the zoom once that rests, because changing
   * it restyles every element of the document.
   */
  restingZoom = $state(0.7);
  /** The zoom the document's layers are drawn at: during a zoom gesture it stays, and they are scaled. */
  drawnZoom = $state(0.7);
  /** A pan is moving: the component shows the grabbing cursor over the viewport. */
  panning = $state(false);
  /** Free view: a primary press anywhere pans, elements included. */
  panAnywhere = false;

  surface: HTMLElement | null = null;
  element: HTMLElement | null = null;
  private pending: ViewState | null = null;
  private pendingGesture = false;
  /** During a zoom gesture: the view shown, and the viewport's scroll when it was shown. */
  private scaled: { view: ViewState; left: number; top: number } | null = null;
  private settleTimer: ReturnType<typeof setTimeout> | null = null;
  private farMarks: FarMarks | null = null;
  private farMarkedFor: ViewState | null = null;
  private restTimer: ReturnType<typeof setTimeout> | null = null;
  private markedSize: Size = { width: 0, height: 0 };
  private frame = 0;
  private announcedReady = false;
  private widened = false;
  private stylingFrame = 0;
  private styled: (() => void) | null = null;
  private remembered = false;
  /** The view last shown while the viewport was in the page: one removed from it reads scroll 0. */
  private lastShown: ViewState | null = null;
  private hold: {
    direction: ZoomDirection;
    timer: ReturnType<typeof setTimeout> | null;
    repeated: boolean;
    pressedAt: number;
    zoomAtPress: number;
  } | null = null;
  private pan: {
    x: number;
    y: number;
    left: number;
    top: number;
    moving: boolean;
    pointerId: number;
    /** The caret the press placed, put back once the pan ends. */
    caret: Range | null;
  } | null = null;
  private readonly pinch = new PinchTracker();
  private readonly gesture = new GestureScale();

  constructor(
    private readonly ideaId: string,
    private readonly hooks: ViewportHooks,
  ) {}

  /** Takes the elements and works out the first view (from the remembered one, or the default). */
  attach(surface: HTMLElement, viewport: HTMLElement): void {
    this.surface = surface;
    this.element = viewport;
    this.restoreView();
  }

  /** Adds the viewport's wheel, touch, gesture, scroll and pan listeners. */
  listen(listen: Listen): void {
    const viewport = this.element;
    if (!viewport) return;
    listen(viewport, 'wheel', (event) => this.onWheel(event as WheelEvent), { passive: false });
    listen(viewport, 'touchstart', (event) => this.pinch.start((event as TouchEvent).touches), { passive: true });
    listen(viewport, 'touchmove', (event) => this.onTouchMove(event as TouchEvent), { passive: false });
    listen(viewport, 'touchend', (event) => this.pinch.end((event as TouchEvent).touches), { passive: true });
    listen(viewport, 'gesturestart', (event) => {
      event.preventDefault();
      this.gesture.start();
    }, { passive: false });
    listen(viewport, 'gesturechange', (event) => this.onGesture(event as Event & { scale: number }), { passive: false });
    listen(viewport, 'scroll', () => {
      this.noteShown();
      this.hooks.layoutChanged();
    });
    listen(viewport, 'pointerdown', (event) => this.onPointerDown(event as PointerEvent));
    // A press reads the drawn document: a zoom gesture ends first.
    listen(viewport, 'pointerdown', () => this.settleZoom(), { capture: true });
  }

  dispose(): void {
    cancelAnimationFrame(this.frame);
    cancelAnimationFrame(this.stylingFrame);
    this.styled = null;
    this.farMarks?.dispose();
    this.stopZoomHold();
    if (this.restTimer !== null) clearTimeout(this.restTimer);
    if (this.settleTimer !== null) clearTimeout(this.settleTimer);
  }

  // The view -------------------------------------------------------------------------------------------

  view(): ViewState {
    if (this.pending) return this.pending;
    const shown = this.scaledView();
    if (shown) return shown;
    return {
      zoom: this.zoom,
      scrollLeft: this.element?.scrollLeft ?? 0,
      scrollTop: this.element?.scrollTop ?? 0,
    };
  }

  /** The view's scroll while a zoom gesture scales the drawing; null when it is the viewport's own. */
  scaledScroll(): { x: number; y: number } | null {
    const shown = this.scaledView();
    return shown && { x: shown.scrollLeft, y: shown.scrollTop };
  }

  // The view a zoom gesture shows; the viewport may have scrolled under the scaled drawing since, and the
  // view moved with it.
  private scaledView(): ViewState | null {
    if (!this.scaled || !this.element) return null;
    const { view, left, top } = this.scaled;
    return { zoom: view.zoom, scrollLeft: view.scrollLeft + this.element.scrollLeft - left, scrollTop: view.scrollTop + this.element.scrollTop - top };
  }

  size(): Size {
    return { width: this.element?.clientWidth ?? 0, height: this.element?.clientHeight ?? 0 };
  }

  clientToDocument(point: Point): Point {
    const box = this.element?.getBoundingClientRect();
    return viewportToDocument({ x: point.x - (box?.left ?? 0), y: point.y - (box?.top ?? 0) }, this.view(), this.size());
  }

  /** The document rectangle the viewport shows, as its top-left and bottom-right points. */
  shownRect(): { start: Point; end: Point } {
    const size = this.size();
    const view = this.view();
    return { start: viewportToDocument({ x: 0, y: 0 }, view, size), end: viewportToDocument({ x: size.width, y: size.height }, view, size) };
  }

  /** The document point at the viewport's centre. */
  centre(): Point {
    const size = this.size();
    return viewportToDocument({ x: size.width / 2, y: size.height / 2 }, this.view(), size);
  }

  /**
   * Stores a view as pending and writes it in the next frame; a newer one replaces it. A step of a zoom
   * `gesture` scales what is drawn, and the view is drawn anew once the zoom rests.
   */
  setView(view: ViewState, { gesture = false }: { gesture?: boolean } = {}): void {
    this.pending = view;
    this.pendingGesture = gesture;
    if (gesture) this.restartSettleTimer();
    cancelAnimationFrame(this.frame);
    this.frame = requestAnimationFrame(() => this.applyPending());
  }

  /** A viewport command of the command bus: written at once, replacing any pending view. */
  applyCommand(command: ViewportCommand): void {
    cancelAnimationFrame(this.frame);
    this.pending = null;
    this.pending = viewForCommand(this.view(), command, this.size());
    this.applyPending();
  }

  /**
   * Stores the view for the next opening; once is enough when the canvas closes and then goes away. A
   * canvas removed without closing (replaced by another) has left the page by now: it stores the view it
   * last showed, or none when it never showed one.
   */
  remember(): void {
    this.remembered = true;
    const view = this.element?.isConnected ? this.view() : (this.pending ?? this.lastShown);
    if (view) rememberView(this.ideaId, view);
  }

  private noteShown(): void {
    if (this.element?.isConnected) this.lastShown = this.view();
  }

  rememberUnlessDone(): void {
    if (!this.remembered) this.remember();
  }

  private restoreView(): void {
    const remembered = readRememberedView(this.ideaId);
    if (remembered) {
      this.setView({ zoom: remembered.zoomLevel, scrollLeft: remembered.scrollLeft, scrollTop: remembered.scrollTop });
    } else {
      this.setView(defaultView(this.size()));
    }
  }

  private applyPending(): void {
    const view = this.pending;
    const gesture = this.pendingGesture;
    this.pending = null;
    this.pendingGesture = false;
    if (!view || !this.element) return;
    const layer = this.scaledLayer();
    if (gesture && layer && this.announcedReady && view.zoom !== this.drawnZoom) {
      this.showScaled(view, layer);
      return;
    }
    const settling = this.scaled !== null;
    this.endScaling(layer);
    if (view.zoom !== this.zoom || view.zoom !== this.drawnZoom) {
      this.zoom = view.zoom;
      this.drawnZoom = view.zoom;
      if (settling) this.restNow();
      else this.zoomChanged();
      flushSync();
    }
    this.element.scrollLeft = view.scrollLeft;
    this.element.scrollTop = view.scrollTop;
    // Writing the scroll has laid out the document: the size is read without cost now.
    this.markFarElements(view, { size: this.size() });
    this.noteShown();
    this.hooks.layoutChanged();
    if (!this.announcedReady) {
      this.announcedReady = true;
      this.hooks.firstViewApplied();
    }
  }

  private scaledLayer(): HTMLElement | null {
    const parent = this.surface?.parentElement;
    return parent?.classList.contains(SCALED_LAYER) ? parent : null;
  }

  // A step of a zoom gesture: the drawn layers keep their zoom and scroll and are scaled and moved, so
  // that every document point shows where the view puts it; nothing is laid out or drawn anew.
  private showScaled(view: ViewState, layer: HTMLElement): void {
    const element = this.element!;
    const size = this.size();
    const scale = view.zoom / this.drawnZoom;
    const from = centringOffsets(size, this.drawnZoom);
    const to = centringOffsets(size, view.zoom);
    const left = element.scrollLeft;
    const top = element.scrollTop;
    const x = to.x - view.scrollLeft + left - scale * from.x;
    const y = to.y - view.scrollTop + top - scale * from.y;
    layer.style.transform = `translate(${x}px, ${y}px) scale(${scale})`;
    if (!this.scaled) this.hooks.zoomGestureChanged(true);
    this.scaled = { view, left, top };
    this.zoom = view.zoom;
    this.noteShown();
    this.hooks.layoutChanged();
  }

  // Input comes slowly to a busy page: the gesture rests once no step came for a while, and a step still
  // waiting for its frame keeps it going.
  private restartSettleTimer(): void {
    if (this.settleTimer !== null) clearTimeout(this.settleTimer);
    this.settleTimer = setTimeout(() => {
      this.settleTimer = null;
      if (this.pending) this.restartSettleTimer();
      else this.settleZoom();
    }, GESTURE_REST_MS);
  }

  private endScaling(layer: HTMLElement | null): void {
    if (this.settleTimer !== null) clearTimeout(this.settleTimer);
    this.settleTimer = null;
    if (!this.scaled) return;
    this.scaled = null;
    if (layer) layer.style.transform = '';
    this.hooks.zoomGestureChanged(false);
  }

  /** Ends a zoom gesture: its view is drawn at once. */
  settleZoom(): void {
    if (!this.scaled && !(this.pending && this.pendingGesture)) return;
    cancelAnimationFrame(this.frame);
    this.pending = this.view();
    this.pendingGesture = false;
    this.applyPending();
  }

  private restNow(): void {
    if (this.restTimer !== null) clearTimeout(this.restTimer);
    this.restTimer = null;
    this.restingZoom = this.zoom;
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

  /**
   * Marks the elements far from a view, when it moved far enough from the one last marked for; `always`
   * marks at once and reads every element again (a load or an undo put new ones in).
   */
  // The viewport's size is passed in, or the one last read: reading it after the surface changed would lay
  // out the whole document before the marks are made.
  markFarElements(view: ViewState, { size = this.markedSize, always = false }: { size?: Size; always?: boolean } = {}): void {
    if (!this.surface) return;
    if (!always && !needsRemarking(this.farMarkedFor, view, size)) return;
    this.farMarkedFor = view;
    this.markedSize = size;
    this.farMarks ??= new FarMarks(this.surface);
    // Until the first view has painted, only the elements in it are near, and the parts of the others are
    // not rendered at all: the first frame is theirs alone.
    this.farMarks.mark(nearArea(view, size, { tight: !this.widened }), { all: always, unstyled: !this.widened });
  }

  /** After the first painted view: the elements around the view are near too. */
  widenFarMarks(): void {
    if (this.widened) return;
    this.widened = true;
    this.markFarElements(this.view(), { always: true });
  }

  /**
   * Gives the far elements left unstyled by the first view their style, a slice per frame, then calls
   * `done`; `styleFarElementsNow` ends it at once.
   */
  styleFarElements(done: () => void, slice = STYLE_SLICE): void {
    this.styled = done;
    const step = () => {
      this.stylingFrame = 0;
      if ((this.farMarks?.style(slice) ?? 0) > 0) this.stylingFrame = requestAnimationFrame(step);
      else this.finishStyling();
    };
    step();
  }

  /** Gives every element still unstyled its style at once, ending the slices: anything may read its layout now. */
  styleFarElementsNow(): void {
    if (!this.farMarks?.unstyledCount && !this.styled) return;
    cancelAnimationFrame(this.stylingFrame);
    this.stylingFrame = 0;
    this.farMarks?.style();
    this.finishStyling();
  }

  private finishStyling(): void {
    const done = this.styled;
    this.styled = null;
    done?.();
  }

  // Zoom -----------------------------------------------------------------------------------------------

  private zoomAbout(delta: number, at: Point): void {
    const next = zoomedAbout(this.view(), delta, at, this.size());
    if (next) this.setView(next, { gesture: true });
  }

  zoomToAboutCentre(zoom: number, { gesture = false }: { gesture?: boolean } = {}): void {
    const size = this.size();
    const next = zoomedTo(this.view(), zoom, { x: size.width / 2, y: size.height / 2 }, size);
    if (next) this.setView(next, { gesture });
  }

  canStepZoom = (direction: ZoomDirection) => canStepZoom(this.view().zoom, direction);

  get zoomLevel(): number {
    return zoomToLevel(this.zoom);
  }

  stepZoom(direction: ZoomDirection, { gesture = false }: { gesture?: boolean } = {}): void {
    const current = this.view().zoom;
    const next = steppedZoom(current, direction);
    if (next !== current) this.zoomToAboutCentre(next, { gesture });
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
    const hold = {
      direction,
      timer: null as ReturnType<typeof setTimeout> | null,
      repeated: false,
      pressedAt: event.timeStamp,
      zoomAtPress: this.view().zoom,
    };
    this.hold = hold;
    const repeat = (delay: number) => {
      hold.timer = setTimeout(() => {
        if (this.hold !== hold || !this.canStepZoom(direction)) return;
        hold.repeated = true;
        this.stepZoom(direction, { gesture: true });
        repeat(HOLD_REPEAT_MS);
      }, delay);
    };
    repeat(HOLD_DELAY_MS);
  };

  stopZoomHold = (_direction?: ZoomDirection, event?: PointerEvent) => {
    const hold = this.hold;
    if (!hold) return;
    if (hold.timer) clearTimeout(hold.timer);
    hold.timer = null;
    // A busy page can run the hold's timer before it handles a release that came in time: by the release's
    // own time the press was a click, so its repeats are taken back and its click takes the one step.
    if (hold.repeated && event && event.timeStamp - hold.pressedAt < HOLD_DELAY_MS) {
      hold.repeated = false;
      this.zoomToAboutCentre(hold.zoomAtPress);
    }
    // The click that ends a hold that repeated does nothing more; the flag is read there.
    if (!hold.repeated) this.hold = null;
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
    if (delta === 0 || !this.element) return;
    if ((event.ctrlKey || event.metaKey) && this.hooks.zoomWheelTaken?.(event, delta > 0 ? 1 : -1)) return;
    const box = this.element.getBoundingClientRect();
    this.zoomAbout(delta, { x: event.clientX - box.left, y: event.clientY - box.top });
  }

  /** Shift with the up or down arrow zooms a coarse step about the centre, outside fields and panels. */
  onWindowKeydown(event: KeyboardEvent): void {
    if (!event.shiftKey || event.ctrlKey || event.metaKey || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) return;
    const target = event.target as Element | null;
    if (target?.closest?.('input, textarea, select, .zoom-pill')) return;
    if (target?.closest?.('[contenteditable]:not([contenteditable="false"])') && target.closest('.canvas-surface') === null) return;
    event.preventDefault();
    this.zoomToAboutCentre(this.view().zoom + (event.key === 'ArrowUp' ? COARSE_STEP : -COARSE_STEP), { gesture: true });
  }

  private onTouchMove(event: TouchEvent): void {
    const change = this.pinch.move(event.touches);
    if (!change || !this.element) return;
    event.preventDefault();
    const box = this.element.getBoundingClientRect();
    this.zoomAbout(change.delta, { x: change.x - box.left, y: change.y - box.top });
  }

  private onGesture(event: Event & { scale: number }): void {
    event.preventDefault();
    this.zoomToAboutCentre(clampZoom(this.view().zoom * this.gesture.change(event.scale)), { gesture: true });
  }

  // Panning --------------------------------------------------------------------------------------------

  private onPointerDown(event: PointerEvent): void {
    const viewport = this.element;
    if (event.button !== 0 || !viewport) return;
    const box = viewport.getBoundingClientRect();
    // Presses on the viewport's own scrollbars are left to them.
    if (event.clientX - box.left >= viewport.clientWidth || event.clientY - box.top >= viewport.clientHeight) return;
    const target = event.target as Element | null;
    if (!target) return;
    if (this.panAnywhere) event.preventDefault();
    else if (target.closest(`.${INSERTED}, .zone-control, .zone-label, [data-canvas-control]`)) return;
    else if (target.closest('.editor-line, .initial-content') && this.pressIsOnText(event)) return;
    this.pan = { x: event.clientX, y: event.clientY, left: viewport.scrollLeft, top: viewport.scrollTop, moving: false, pointerId: event.pointerId, caret: null };
    const move = (e: PointerEvent) => this.onPanMove(e);
    // Before the surface's own release handlers, so that they see the caret back.
    const end = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('mousemove', keepSelection, true);
      document.removeEventListener('selectstart', keepSelection, true);
      window.removeEventListener('pointerup', end, true);
      window.removeEventListener('pointercancel', end, true);
      const pan = this.pan;
      this.pan = null;
      this.panning = false;
      if (!pan?.moving) return;
      restoreCaret(pan.caret);
      this.swallowNextClick();
    };
    window.addEventListener('pointermove', move);
    // The engine extends a mouse selection on every move of a press in the editable surface, past the
    // pan's cursor cover and across the document once that shows; a pan selects nothing.
    window.addEventListener('mousemove', keepSelection, true);
    // Nor does it start one in the app's chrome that the pointer passes over.
    document.addEventListener('selectstart', keepSelection, true);
    window.addEventListener('pointerup', end, true);
    window.addEventListener('pointercancel', end, true);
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
    if (!pan || !this.element || event.pointerId !== pan.pointerId) return;
    const dx = event.clientX - pan.x;
    const dy = event.clientY - pan.y;
    if (!pan.moving && Math.abs(dx) <= PAN_THRESHOLD && Math.abs(dy) <= PAN_THRESHOLD) return;
    if (!pan.moving) {
      pan.caret = takeSelection();
      // The pan's moves go to the viewport, not to the cursor cover under the pointer: moves that land on
      // the cover make every frame of the pan several times longer.
      this.element.setPointerCapture?.(pan.pointerId);
    }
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
}

const keepSelection = (event: Event) => event.preventDefault();

// A pan hides the caret while it moves, and takes any selection away; the caret the press placed comes back.
function takeSelection(): Range | null {
  const selection = window.getSelection();
  const range = selection && selection.rangeCount > 0 ? selection.getRangeAt(0) : null;
  selection?.removeAllRanges();
  return range?.collapsed ? range : null;
}

function restoreCaret(caret: Range | null): void {
  const selection = window.getSelection();
  if (!caret || !selection || selection.rangeCount > 0 || !caret.startContainer.isConnected) return;
  selection.addRange(caret);
}
