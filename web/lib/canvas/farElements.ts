// Inserted elements far outside the view are marked, and the browser then skips their layout and painting
// (content-visibility) until the view comes near them. Only the placement written on each element is read,
// never its layout, so marking forces no layout of the document.
//
// The engine still works out the style of every part of a skipped element, which for a large canvas is most
// of its first frame. So while a canvas opens, far elements are marked unstyled: their own box stays, their
// parts are not rendered at all, and they are given their style a slice at a time once the first view has
// painted. Nothing may measure an element's parts until then.
//
// A marked element is contained (its paint is clipped to its box), so what sticks out of its box shows only
// once the mark is gone. The view also moves natively (the wheel, the scrollbars) without a new marking:
// an element the engine finds near the view then reports it, and loses its mark. An element's extent is
// its placed box grown by whatever its content stuck out when it was last measured, just before a marking
// took its rendering away.
import { INSERTED } from './document';
import { viewportToDocument, type Size, type ViewState } from './viewport';

export const FAR_ATTRIBUTE = 'data-canvas-far';
/** The far mark's value for an element that is not rendered at all yet. */
export const UNSTYLED = 'unstyled';
/** Elements within this much of the view (in view sizes, at least MIN_MARGIN document pixels) stay near. */
const MARGIN_VIEWS = 1;
const MIN_MARGIN = 2000;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const pixels = (value: string) => (value.endsWith('px') ? Number.parseFloat(value) : Number.NaN);

/** The document box an element is placed at by its own style, or null when that does not say. */
export function placedBox(element: HTMLElement): Box | null {
  const { style } = element;
  const left = pixels(style.left);
  const top = pixels(style.top);
  const width = pixels(style.width);
  const height = pixels(style.height);
  if (![left, top, width, height].every(Number.isFinite)) return null;
  // A transformed element (rotated about its centre) stays within its box grown by its larger side.
  const grow = style.transform !== '' && style.transform !== 'none' ? Math.max(width, height) : 0;
  return { left: left - grow, top: top - grow, right: left + width + grow, bottom: top + height + grow };
}

/** The document area around a view within which elements count as near; `tight` is the view alone. */
export function nearArea(view: ViewState, viewport: Size, { tight = false }: { tight?: boolean } = {}): Box {
  const corner = viewportToDocument({ x: 0, y: 0 }, view, viewport);
  const width = viewport.width / view.zoom;
  const height = viewport.height / view.zoom;
  const marginX = tight ? 0 : Math.max(width * MARGIN_VIEWS, MIN_MARGIN);
  const marginY = tight ? 0 : Math.max(height * MARGIN_VIEWS, MIN_MARGIN);
  return { left: corner.x - marginX, top: corner.y - marginY, right: corner.x + width + marginX, bottom: corner.y + height + marginY };
}

// A placed box grown to a content extent (`width` by `height` from its corner) past it.
function grownBox(box: Box, left: number, top: number, width: number, height: number): Box {
  return { ...box, right: Math.max(box.right, left + width), bottom: Math.max(box.bottom, top + height) };
}

const outside = (box: Box, area: Box) =>
  box.right < area.left || box.left > area.right || box.bottom < area.top || box.top > area.bottom;

/**
 * Whether a view moved far enough from the one the marks were made for to mark again: by more than half the
 * margin, or a zoom change of more than a tenth.
 */
export function needsRemarking(marked: ViewState | null, view: ViewState, viewport: Size): boolean {
  if (!marked) return true;
  if (Math.abs(view.zoom - marked.zoom) > marked.zoom * 0.1) return true;
  const before = nearArea(marked, viewport);
  const now = nearArea(view, viewport);
  const slackX = Math.max((viewport.width / view.zoom) * MARGIN_VIEWS, MIN_MARGIN) / 2;
  const slackY = Math.max((viewport.height / view.zoom) * MARGIN_VIEWS, MIN_MARGIN) / 2;
  return Math.abs(now.left - before.left) > slackX || Math.abs(now.top - before.top) > slackY;
}

/** The side of a cell of the spatial index, in document pixels. */
export const CELL_SIZE = 2000;

type Cells = { x0: number; y0: number; x1: number; y1: number };
const cellsOf = (box: Box): Cells => ({
  x0: Math.floor(box.left / CELL_SIZE),
  y0: Math.floor(box.top / CELL_SIZE),
  x1: Math.floor(box.right / CELL_SIZE),
  y1: Math.floor(box.bottom / CELL_SIZE),
});
const cellKey = (x: number, y: number) => `${x},${y}`;

/**
 * The far marks of one surface's inserted elements, kept incrementally: the elements' placed boxes sit in a
 * grid of cells, and a new near area looks only at the elements in the cells of the old and the new area.
 * A mutation observer tells which elements came, went or were placed anew; those are read again before the
 * next marking, the others never.
 */
export class FarMarks {
  private readonly boxes = new Map<HTMLElement, Box | null>();
  private readonly cells = new Map<string, Set<HTMLElement>>();
  private readonly changed = new Set<HTMLElement>();
  private readonly unstyled = new Set<HTMLElement>();
  /** The content size of elements seen to overflow their box, as last measured while rendered. */
  private readonly overflow = new WeakMap<HTMLElement, { width: number; height: number }>();
  private readonly observer: MutationObserver | null;
  private area: Box | null = null;
  private indexed = false;

  constructor(private readonly surface: HTMLElement) {
    const View = surface.ownerDocument.defaultView?.MutationObserver;
    this.observer = View ? new View((records) => this.note(records)) : null;
    this.observer?.observe(surface, { childList: true, subtree: true, attributes: true, attributeFilter: ['style'] });
    // The event does not bubble: it is caught on its way down.
    surface.addEventListener(VISIBILITY_EVENT, this.onVisibility, { capture: true });
  }

  dispose(): void {
    this.observer?.disconnect();
    this.surface.removeEventListener(VISIBILITY_EVENT, this.onVisibility, { capture: true });
  }

  // The engine found a marked element near what it shows (a native scroll brought it in): it is rendered whole.
  private readonly onVisibility = (event: Event) => {
    const element = event.target as HTMLElement;
    if ((event as Event & { skipped?: boolean }).skipped !== false || element.parentNode !== this.surface) return;
    this.unstyled.delete(element);
    element.removeAttribute(FAR_ATTRIBUTE);
  };

  // Reads how far a rendered element's content sticks out of its box, and files it by that extent.
  private measure(element: HTMLElement): void {
    const width = element.scrollWidth;
    const height = element.scrollHeight;
    const had = this.overflow.has(element);
    if (width > pixels(element.style.width) || height > pixels(element.style.height)) this.overflow.set(element, { width, height });
    else if (had) this.overflow.delete(element);
    else return;
    this.place(element);
  }

  /**
   * Marks the elements wholly outside `area` and unmarks the others. With `all`, every element is read
   * again (after a load or an undo has replaced them). With `unstyled`, the parts of elements newly marked
   * far are not rendered until `style` gives them their style.
   */
  mark(area: Box, { all = false, unstyled = false }: { all?: boolean; unstyled?: boolean } = {}): void {
    if (this.observer) this.note(this.observer.takeRecords());
    if (all || !this.indexed || !this.observer) this.reindexAll();
    const candidates = new Set<HTMLElement>(this.changed);
    this.changed.clear();
    for (const element of candidates) this.place(element);
    const previous = all ? null : this.area;
    if (previous === null) {
      for (const element of this.boxes.keys()) candidates.add(element);
    } else {
      this.collect(previous, candidates);
      this.collect(area, candidates);
    }
    this.area = area;
    // An element about to lose its rendering is measured first, all before any mark is written, so that
    // the layout the view's scroll has just made serves every read. After a load nothing is laid out yet.
    if (previous !== null) {
      for (const element of candidates) {
        const box = this.boxes.get(element);
        if (box && !element.hasAttribute(FAR_ATTRIBUTE) && outside(box, area)) this.measure(element);
      }
    }
    for (const element of candidates) {
      // Gone from the surface: its marks no longer matter.
      if (!this.boxes.has(element)) continue;
      const box = this.boxes.get(element);
      const far = box !== null && box !== undefined && outside(box, area);
      const value = element.getAttribute(FAR_ATTRIBUTE);
      if (!far) {
        this.unstyled.delete(element);
        if (value !== null) element.removeAttribute(FAR_ATTRIBUTE);
      } else if (value === null) {
        if (unstyled) this.unstyled.add(element);
        element.setAttribute(FAR_ATTRIBUTE, unstyled ? UNSTYLED : '');
      } else if (value !== '' && !this.unstyled.has(element)) {
        // A mark this surface did not make unstyled (an undo put back an element as it was).
        element.setAttribute(FAR_ATTRIBUTE, '');
      }
    }
  }

  /** How many far elements are still unstyled. */
  get unstyledCount(): number {
    return this.unstyled.size;
  }

  /** Gives up to `count` unstyled elements their style (all without a count); answers how many are left. */
  style(count = Number.POSITIVE_INFINITY): number {
    let done = 0;
    for (const element of this.unstyled) {
      if (done >= count) break;
      this.unstyled.delete(element);
      if (element.getAttribute(FAR_ATTRIBUTE) === UNSTYLED) element.setAttribute(FAR_ATTRIBUTE, '');
      done++;
    }
    return this.unstyled.size;
  }

  private note(records: MutationRecord[]): void {
    for (const record of records) {
      if (record.type === 'attributes') {
        const target = record.target as HTMLElement;
        if (target.parentNode === this.surface && this.boxes.has(target)) this.changed.add(target);
        continue;
      }
      if (record.target !== this.surface) continue;
      for (const node of record.addedNodes) if (isInserted(node)) this.changed.add(node);
      for (const node of record.removedNodes) if (isInserted(node)) this.changed.add(node);
    }
  }

  private reindexAll(): void {
    this.boxes.clear();
    this.cells.clear();
    this.changed.clear();
    this.area = null;
    for (const element of this.surface.querySelectorAll<HTMLElement>(`:scope > .${INSERTED}`)) this.place(element);
    for (const element of this.unstyled) if (!this.boxes.has(element)) this.unstyled.delete(element);
    this.indexed = true;
  }

  // Reads an element's placement again: into the cells of its box, or out of the index once it has gone.
  private place(element: HTMLElement): void {
    const old = this.boxes.get(element);
    if (old) this.forEachCell(cellsOf(old), (key) => this.cells.get(key)?.delete(element));
    if (element.parentNode !== this.surface) {
      this.boxes.delete(element);
      this.unstyled.delete(element);
      return;
    }
    const box = this.extentOf(element);
    this.boxes.set(element, box);
    if (!box) return;
    this.forEachCell(cellsOf(box), (key) => {
      let cell = this.cells.get(key);
      if (!cell) this.cells.set(key, (cell = new Set()));
      cell.add(element);
    });
  }

  // The placed box, grown by the content last seen sticking out of it.
  private extentOf(element: HTMLElement): Box | null {
    const box = placedBox(element);
    const size = this.overflow.get(element);
    if (!box || !size) return box;
    return grownBox(box, pixels(element.style.left), pixels(element.style.top), size.width, size.height);
  }

  private collect(area: Box, into: Set<HTMLElement>): void {
    const range = cellsOf(area);
    const count = (range.x1 - range.x0 + 1) * (range.y1 - range.y0 + 1);
    if (count > this.cells.size) {
      // A wide area (far out zoom) has more cells than there are filled ones.
      for (const [key, cell] of this.cells) {
        const [x, y] = key.split(',').map(Number);
        if (x >= range.x0 && x <= range.x1 && y >= range.y0 && y <= range.y1) for (const element of cell) into.add(element);
      }
      return;
    }
    this.forEachCell(range, (key) => {
      const cell = this.cells.get(key);
      if (cell) for (const element of cell) into.add(element);
    });
  }

  private forEachCell({ x0, y0, x1, y1 }: Cells, visit: (key: string) => void): void {
    for (let x = x0; x <= x1; x++) for (let y = y0; y <= y1; y++) visit(cellKey(x, y));
  }
}

const VISIBILITY_EVENT = 'contentvisibilityautostatechange';

const isInserted = (node: Node): node is HTMLElement =>
  node.nodeType === Node.ELEMENT_NODE && (node as Element).classList.contains(INSERTED);

/** Removes the marks from a copy that is about to be stored. */
export function clearFarMarks(root: ParentNode): void {
  root.querySelectorAll(`[${FAR_ATTRIBUTE}]`).forEach((element) => element.removeAttribute(FAR_ATTRIBUTE));
}
