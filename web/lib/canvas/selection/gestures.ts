// Moving, resizing and rotating elements and text boxes with the pointer. Each gesture is one undo step:
// the snapshot is captured at the press and pushed once the element really changes.
import type { Snapshot } from '../history';
import type { CanvasContext } from '../kindHooks';
import { structureKindHooks } from '../kindHooks';
import { browserTileHost, workbenchViewHost, type PressRegion } from '../resourceHooks';
import { panelKindOf } from '../structures/panelKind';
import {
  angleTo,
  minimumSize,
  MOVE_THRESHOLD,
  rotatedBy,
  scaleResize,
  sizedResize,
  textBoxResize,
  VIDEO_MOVE_THRESHOLD,
  type Edge,
} from './geometry';
import { KIND_CONTROLS } from './edgeBands';
import { blockTextSelection, capturePointer, trackPointer } from './pointerTracking';
import type { ElementSelection } from './selection.svelte';
import {
  boxToDocument,
  edgeOf,
  isBrowserTile,
  isConnector,
  isMedia,
  isShape,
  isWorkbench,
  pressedElement,
  rootOf,
  visualRect,
} from './visualRect';

export interface GestureHost {
  canvas: CanvasContext;
  selection: ElementSelection;
  captureSnapshot(): Snapshot | null;
  pushSnapshot(snapshot: Snapshot): void;
  discardSnapshot(snapshot: Snapshot): void;
  swallowNextClick(): void;
  /** A press on an element's own content (a tile's page): the canvas selection goes. */
  clearSelection(): void;
}

/** Controls inside elements that handle presses themselves. */
const CONTROL = `button, input, textarea, select, a, [contenteditable="true"], .inline-edit-input, ${KIND_CONTROLS}`;
const EDITABLE_PARTS =
  '.flow-node, .flow-branch, .timeline-label, .matrix-cell, .hier-node, .shape-text, .frame-content, .frame-num, .dt-node, .dt-label, ' +
  '.dt-sub-label, .fishbone-head, .bone, .bone-child, .kanban-header, .kanban-card > span, .gantt-label, .check-text, .venn-label, ' +
  '.mind-center, .mind-central-idea, .mind-branch';
export { EDITABLE_PARTS };

const px = (value: string) => Number.parseFloat(value) || 0;
const num = (value: string | undefined, fallback: number) => {
  const n = Number(value);
  return value !== undefined && value !== '' && Number.isFinite(n) ? n : fallback;
};
const round = (n: number) => Math.round(n * 100) / 100;

/** A snapshot taken at the press, pushed when the gesture changes something. */
class PendingStep {
  private snapshot: Snapshot | null;
  private pushed = false;
  constructor(private readonly host: GestureHost) {
    this.snapshot = host.captureSnapshot();
  }
  changed(): void {
    if (this.pushed || !this.snapshot) return;
    this.pushed = true;
    this.host.pushSnapshot(this.snapshot);
  }
  end(): void {
    if (!this.pushed && this.snapshot) this.host.discardSnapshot(this.snapshot);
    this.snapshot = null;
  }
}

export class ElementGestures {
  /** True from a press until the gesture ends. */
  active = false;

  constructor(private readonly host: GestureHost) {}

  private zoom(): number {
    return this.host.canvas.view().zoom;
  }

  private documentPoint(event: { clientX: number; clientY: number }) {
    const surface = this.host.canvas.surface!;
    const box = surface.getBoundingClientRect();
    return { x: (event.clientX - box.left) / this.zoom(), y: (event.clientY - box.top) / this.zoom() };
  }

  /** A primary press on the surface: true when an element took it. */
  onPrimaryPress(event: PointerEvent): boolean {
    const surface = this.host.canvas.surface;
    const target = event.target as Element | null;
    if (!surface || !target) return false;
    const element = pressedElement(target, surface, event.clientX, event.clientY);
    if (!element) return false;
    const edge = edgeOf(element, event.clientX, event.clientY);

    if (isBrowserTile(element) || isWorkbench(element)) {
      const region: PressRegion =
        (isBrowserTile(element) ? browserTileHost()?.pressRegion?.(element, target) : workbenchViewHost()?.pressRegion?.(element, target)) ??
        defaultRegion(element, target);
      // The frame's own edge resizes even where a control or the page reaches it (a corner of the page).
      if (region === 'control' && isBrowserTile(element)) {
        const atFrame = this.frameEdge(element, event);
        if (atFrame) {
          event.preventDefault();
          this.startResize(element, atFrame, event, { fromOwnFrame: true });
        }
        return true;
      }
      if (region === 'control') return true;
      if (region === 'content') {
        this.host.clearSelection();
        return true;
      }
      const frameEdge = region === 'frame' ? this.frameEdge(element, event) : edge;
      event.preventDefault();
      // A tile selects itself from its header; a Workbench element is selected by a press on its toolbar.
      if (isWorkbench(element) && this.host.selection.element !== element) this.host.selection.select(element);
      if (frameEdge) this.startResize(element, frameEdge, event, { fromOwnFrame: true });
      else this.startPendingMove(element, event, MOVE_THRESHOLD);
      return true;
    }
    if (isShape(element)) {
      if (within(element, target, '.inline-edit-input')) return true;
      event.preventDefault();
      // The whole body moves the shape; its text is edited by a double click.
      if (edge) this.startResize(element, edge, event);
      else this.startPendingMove(element, event, MOVE_THRESHOLD);
      return true;
    }
    if (within(element, target, CONTROL)) return true;
    if (within(element, target, EDITABLE_PARTS)) {
      // A click edits the part inline; a drag from it would select text across the structure in the
      // editable surface, and that selection could be dragged, markup and all, into the structure.
      event.preventDefault();
      return true;
    }
    if (isMedia(element) && within(element, target, 'video')) {
      event.preventDefault();
      this.startPendingMove(element, event, VIDEO_MOVE_THRESHOLD, true);
      return true;
    }
    event.preventDefault();
    if (edge) this.startResize(element, edge, event);
    else this.startPendingMove(element, event, MOVE_THRESHOLD);
    return true;
  }

  /**
   * The resize edge of a press within 4 pixels of a tile's frame edge. Where the canvas zoom draws a side
   * of the frame thinner than 12 pixels, its outer third resizes, so that the rest still takes the tile.
   */
  private frameEdge(element: HTMLElement, event: PointerEvent): Edge | null {
    const box = element.getBoundingClientRect();
    const page = element.querySelector('.browser-viewport')?.getBoundingClientRect();
    const near = (strip: number | undefined) => (strip !== undefined && strip > 0 ? Math.min(4, strip / 3) : 4);
    const v =
      event.clientY - box.top <= near(page && page.top - box.top) ? 'n' : box.bottom - event.clientY <= near(page && box.bottom - page.bottom) ? 's' : '';
    const h =
      event.clientX - box.left <= near(page && page.left - box.left) ? 'w' : box.right - event.clientX <= near(page && box.right - page.right) ? 'e' : '';
    return ((v + h) || null) as Edge | null;
  }

  /** A press that becomes a move once the pointer has travelled the threshold. */
  startPendingMove(element: HTMLElement, press: PointerEvent, threshold: number, swallowClick = false): void {
    const step = new PendingStep(this.host);
    const grab = this.documentPoint(press);
    const start = { left: px(element.style.left), top: px(element.style.top) };
    let moving = false;
    this.active = true;
    const tile = isBrowserTile(element) ? browserTileHost() : null;
    trackPointer(
      press,
      (event) => {
        if (!moving) {
          if (Math.hypot(event.clientX - press.clientX, event.clientY - press.clientY) < threshold) return;
          moving = true;
          step.changed();
          tile?.setDragging?.(element, true);
          window.getSelection()?.removeAllRanges();
          capturePointer(press);
        }
        const point = this.documentPoint(event);
        element.style.left = `${round(start.left + point.x - grab.x)}px`;
        element.style.top = `${round(start.top + point.y - grab.y)}px`;
        if (this.host.selection.element === element) this.host.selection.refresh();
        this.host.canvas.markChanged();
        this.host.canvas.layoutChanged();
      },
      () => {
        this.active = false;
        step.end();
        if (moving) {
          tile?.setDragging?.(element, false);
          this.host.swallowNextClick();
          this.host.canvas.layoutChanged();
        } else if (swallowClick) {
          this.host.swallowNextClick();
        }
      },
    );
  }

  startResize(element: HTMLElement, edge: Edge, press: PointerEvent | MouseEvent, options: { fromOwnFrame?: boolean } = {}): void {
    const step = new PendingStep(this.host);
    step.changed();
    const selection = this.host.selection;
    if (selection.element !== element) selection.select(element, { suppressPanel: !options.fromOwnFrame });
    selection.resizing = true;
    const unblock = blockTextSelection();
    const surface = this.host.canvas.surface!;
    const zoom = this.zoom();
    const rect = boxToDocument(surface, zoom, visualRect(element));
    const root = rootOf(element);
    const start = {
      left: px(element.style.left),
      top: px(element.style.top),
      scaleX: num(root?.dataset.scaleX, 1),
      scaleY: num(root?.dataset.scaleY, 1),
      rotation: num(root?.dataset.rotation, 0),
    };
    const sized = isBrowserTile(element) || isWorkbench(element) || isMedia(element);
    const tile = isBrowserTile(element) ? browserTileHost() : null;
    const minimum = isWorkbench(element)
      ? minimumSize('workbench')
      : tile
        ? minimumSize(tile.isLocked?.(element) ? 'locked-tile' : 'tile')
        : minimumSize('media');
    const kindHooks = structureKindHooks(panelKindOf(element));
    let resized = false;
    tile?.setDragging?.(element, true);
    if (!sized && root) pinRootSize(element, root);
    this.active = true;
    capturePointer(press);

    trackPointer(
      press,
      (event) => {
        const dx = (event.clientX - press.clientX) / zoom;
        const dy = (event.clientY - press.clientY) / zoom;
        resized ||= dx !== 0 || dy !== 0;
        if (sized) {
          const next = sizedResize(
            { left: start.left, top: start.top, rect, inlineWidth: inline(element.style.width), inlineHeight: inline(element.style.height) },
            edge,
            dx,
            dy,
            minimum,
          );
          element.style.left = `${round(next.left)}px`;
          element.style.top = `${round(next.top)}px`;
          element.style.width = `${round(next.width)}px`;
          element.style.height = `${round(next.height)}px`;
          if (!isMedia(element) && root) {
            root.style.transform = '';
            delete root.dataset.scaleX;
            delete root.dataset.scaleY;
          }
        } else if (root) {
          const next = scaleResize({ ...start, rect }, edge, dx, dy);
          element.style.left = `${round(next.left)}px`;
          element.style.top = `${round(next.top)}px`;
          element.style.width = '';
          element.style.height = '';
          setRootTransform(root, start.rotation, next.scaleX, next.scaleY);
        }
        kindHooks.afterResize?.(element, this.host.canvas);
        selection.refresh();
        this.host.canvas.markChanged();
        this.host.canvas.layoutChanged();
      },
      () => {
        this.active = false;
        step.end();
        unblock();
        tile?.setDragging?.(element, false);
        selection.resizing = false;
        this.host.swallowNextClick();
        // A click on a tile's own frame edge that resized nothing keeps the tile selected, as it took it.
        if (selection.element === element && (resized || !options.fromOwnFrame)) selection.deselect();
        this.host.canvas.layoutChanged();
      },
    );
  }

  startRotate(element: HTMLElement, press: PointerEvent | MouseEvent): void {
    if (isBrowserTile(element)) return;
    const step = new PendingStep(this.host);
    step.changed();
    const box = visualRect(element);
    const centre = { x: (box.left + box.right) / 2, y: (box.top + box.bottom) / 2 };
    const startAngle = angleTo(centre, { x: press.clientX, y: press.clientY });
    const connector = isConnector(element);
    const stack = connector ? element.querySelector<HTMLElement>(':scope > .connector-stack') ?? rootOf(element) : null;
    const root = rootOf(element);
    const holder = connector ? stack : isWorkbench(element) || isMedia(element) ? element : root;
    const startRotation = num(holder?.dataset.rotation, 0);
    const selection = this.host.selection;
    selection.rotatingConnector = connector;
    const unblock = blockTextSelection();
    this.active = true;
    trackPointer(
      press,
      (event) => {
        if (!holder) return;
        const rotation = round(rotatedBy(startRotation, startAngle, angleTo(centre, { x: event.clientX, y: event.clientY })));
        if (connector) {
          setTransform(holder, rotation, num(holder.dataset.scaleX, 1), num(holder.dataset.scaleY, 1), 'center center');
          if (selection.geometry && selection.element === element) selection.geometry = { ...selection.geometry, rotation };
        } else if (isWorkbench(element) || isMedia(element)) {
          const before = centreOf(element);
          if (rotation === 0 && isWorkbench(element)) {
            delete element.dataset.rotation;
            element.style.transform = '';
          } else {
            element.dataset.rotation = String(rotation);
            element.style.transformOrigin = 'center center';
            element.style.transform = `rotate(${rotation}deg)`;
          }
          if (isMedia(element)) this.keepCentre(element, before);
          selection.refresh();
        } else {
          const before = centreOf(element);
          setRootTransform(holder, rotation, num(holder.dataset.scaleX, 1), num(holder.dataset.scaleY, 1));
          this.keepCentre(element, before);
          selection.refresh();
        }
        this.host.canvas.markChanged();
        this.host.canvas.layoutChanged();
      },
      () => {
        this.active = false;
        step.end();
        unblock();
        selection.rotatingConnector = false;
        selection.refresh();
        this.host.swallowNextClick();
      },
    );
  }

  /** Moves the element so that its visual centre returns to a client point. */
  private keepCentre(element: HTMLElement, before: { x: number; y: number }): void {
    const after = centreOf(element);
    const zoom = this.zoom();
    element.style.left = `${round(px(element.style.left) - (after.x - before.x) / zoom)}px`;
    element.style.top = `${round(px(element.style.top) - (after.y - before.y) / zoom)}px`;
  }

  // Text boxes ---------------------------------------------------------------------------------------

  /** A press on one of the text box's border strips moves the block. */
  startTextBoxMove(block: HTMLElement, press: PointerEvent): void {
    press.preventDefault();
    const step = new PendingStep(this.host);
    const grab = this.documentPoint(press);
    const start = { left: px(block.style.left), top: px(block.style.top) };
    this.active = true;
    trackPointer(
      press,
      (event) => {
        step.changed();
        const point = this.documentPoint(event);
        block.style.left = `${round(start.left + point.x - grab.x)}px`;
        block.style.top = `${round(start.top + point.y - grab.y)}px`;
        this.host.selection.measureTextBox();
        this.host.canvas.markChanged();
      },
      () => {
        this.active = false;
        step.end();
        this.host.swallowNextClick();
      },
    );
  }

  startTextBoxResize(block: HTMLElement, edge: Edge, press: PointerEvent): void {
    press.preventDefault();
    const step = new PendingStep(this.host);
    step.changed();
    const zoom = this.zoom();
    const sx = num(block.dataset.scaleX, 1);
    const sy = num(block.dataset.scaleY, 1);
    if (block.dataset.originalWidth === undefined || block.dataset.originalHeight === undefined) {
      const box = block.getBoundingClientRect();
      block.dataset.originalWidth = String(round(box.width / zoom / sx));
      block.dataset.originalHeight = String(round(box.height / zoom / sy));
    }
    const width = num(block.dataset.originalWidth, 1) || 1;
    const height = num(block.dataset.originalHeight, 1) || 1;
    const rotation = num(block.dataset.rotation, 0);
    const left = px(block.style.left);
    const top = px(block.style.top);
    // The visual box of a block scaled about its centre.
    const rect = { x: left + (width - width * sx) / 2, y: top + (height - height * sy) / 2, width: width * sx, height: height * sy };
    const unblock = blockTextSelection();
    this.active = true;
    trackPointer(
      press,
      (event) => {
        const next = textBoxResize(rect, edge, (event.clientX - press.clientX) / zoom, (event.clientY - press.clientY) / zoom);
        const scaleX = next.width / width;
        const scaleY = next.height / height;
        block.style.left = `${round(next.x + next.width / 2 - width / 2)}px`;
        block.style.top = `${round(next.y + next.height / 2 - height / 2)}px`;
        block.dataset.scaleX = String(round(scaleX * 1000) / 1000);
        block.dataset.scaleY = String(round(scaleY * 1000) / 1000);
        setTransform(block, rotation, scaleX, scaleY, 'center center', false);
        this.host.selection.measureTextBox();
        this.host.canvas.markChanged();
      },
      () => {
        this.active = false;
        step.end();
        unblock();
        this.host.swallowNextClick();
      },
    );
  }

  startTextBoxRotate(block: HTMLElement, press: PointerEvent): void {
    press.preventDefault();
    const step = new PendingStep(this.host);
    step.changed();
    const box = block.getBoundingClientRect();
    const centre = { x: (box.left + box.right) / 2, y: (box.top + box.bottom) / 2 };
    const startAngle = angleTo(centre, { x: press.clientX, y: press.clientY });
    const startRotation = num(block.dataset.rotation, 0);
    const unblock = blockTextSelection();
    this.active = true;
    trackPointer(
      press,
      (event) => {
        const rotation = round(rotatedBy(startRotation, startAngle, angleTo(centre, { x: event.clientX, y: event.clientY })));
        setTransform(block, rotation, num(block.dataset.scaleX, 1), num(block.dataset.scaleY, 1), 'center center');
        this.host.selection.measureTextBox();
        this.host.canvas.markChanged();
      },
      () => {
        this.active = false;
        step.end();
        unblock();
        this.host.swallowNextClick();
      },
    );
  }
}

const inline = (value: string) => (value ? px(value) : null);

/** Whether the target is inside a part of the element matching the selector (the surface itself is editable). */
export function within(element: HTMLElement, target: Element, selector: string): boolean {
  const found = target.closest(selector);
  return !!found && element.contains(found) && found !== element;
}

function centreOf(element: HTMLElement) {
  const box = visualRect(element);
  return { x: (box.left + box.right) / 2, y: (box.top + box.bottom) / 2 };
}

function setTransform(target: HTMLElement, rotation: number, scaleX: number, scaleY: number, origin: string, writeScale = true): void {
  target.style.transformOrigin = origin;
  target.style.transform = `rotate(${rotation}deg) scale(${scaleX}, ${scaleY})`;
  target.dataset.rotation = String(rotation);
  if (writeScale) {
    target.dataset.scaleX = String(scaleX);
    target.dataset.scaleY = String(scaleY);
  }
}

export function setRootTransform(root: HTMLElement, rotation: number, scaleX: number, scaleY: number): void {
  setTransform(root, rotation, round(scaleX * 1000) / 1000, round(scaleY * 1000) / 1000, '0 0');
}

/**
 * The element's size is about to be cleared: a root that takes its size from the element (shapes fill it)
 * keeps the size it has now.
 */
function pinRootSize(element: HTMLElement, root: HTMLElement): void {
  if (!element.style.width && !element.style.height) return;
  if (!root.style.width) root.style.width = `${root.offsetWidth || px(element.style.width)}px`;
  if (!root.style.height) root.style.height = `${root.offsetHeight || px(element.style.height)}px`;
}

/** Where a press on a tile or Workbench element lands when their own code does not say. */
function defaultRegion(element: HTMLElement, target: Element): PressRegion {
  if (target.closest('button, input, select, textarea, a, .browser-tab, .workbench-toolbar-controls')) return 'control';
  if (target.closest('.browser-header, .browser-toolbar, .workbench-toolbar')) return 'header';
  if (target.closest('.browser-frame')) return 'frame';
  if (target === element || target === rootOf(element)) return 'header';
  return 'content';
}

