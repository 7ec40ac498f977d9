// The one selected element or text box, and the selection box that follows it: recomputed on the next
// frame whenever the element, its root or its subtree changes.
import { browserTileHost, workbenchViewHost } from '../resourceHooks';
import { accentColor, DEFAULT_ACCENT } from '../structures/colors';
import { controlRects } from './edgeBands';
import type { Rect } from './geometry';
import { whenPressEnds } from './pressHold';
import { isBrowserTile, isMedia, isWorkbench, rootOf, selectionGeometry, type BoxGeometry } from './visualRect';

export interface SelectionHost {
  surface(): HTMLElement | null;
  zoom(): number;
  /** A selection starts: the panel opens unless suppressed. */
  onSelect(element: HTMLElement, suppressPanel: boolean): void;
  onDeselect(): void;
  /** Another selection (text box, zone label) has to give way. */
  onSelectionStarts(): void;
}

export class ElementSelection {
  element = $state.raw<HTMLElement | null>(null);
  geometry = $state<BoxGeometry | null>(null);
  /** The element's controls relative to the box, which its resize bands leave free. */
  controls = $state.raw<Rect[]>([]);
  resizing = $state(false);
  color = $state(DEFAULT_ACCENT);
  textBox = $state.raw<HTMLElement | null>(null);
  textBoxGeometry = $state<BoxGeometry | null>(null);
  /** Set while a connector is rotated: its box only turns, it is not measured again. */
  rotatingConnector = false;

  private resizeObserver: ResizeObserver | null = null;
  private mutationObserver: MutationObserver | null = null;
  private frame = 0;

  constructor(private readonly host: SelectionHost) {}

  /** Whether the selection box is drawn: tiles and Workbench elements have frames of their own. */
  get showsBox(): boolean {
    const element = this.element;
    if (!element || !this.geometry || this.resizing) return false;
    if (isMedia(element) || element.hasAttribute('data-attachment-id')) return true;
    return !isBrowserTile(element) && !isWorkbench(element);
  }

  select(element: HTMLElement, options: { suppressPanel?: boolean; panelColor?: string } = {}): void {
    const surface = this.host.surface();
    if (!surface || !surface.contains(element)) return;
    this.clearElement();
    this.deselectTextBox();
    this.host.onSelectionStarts();
    // Drawn on top of all others, once a press on one of its controls has had its click.
    whenPressEnds(element, () => {
      if (element.parentElement && element.nextElementSibling) element.parentElement.appendChild(element);
    });
    if (element.classList.contains('media-structure') || element.hasAttribute('data-attachment-id')) element.setAttribute('contenteditable', 'false');
    element.classList.add('selected');
    if (isBrowserTile(element)) browserTileHost()?.setSelected?.(element, true);
    this.element = element;
    this.color = selectionColor(element, options.panelColor);
    this.observe(element);
    this.measure();
    this.host.onSelect(element, options.suppressPanel === true);
  }

  deselect(): void {
    if (!this.element) return;
    this.clearElement();
    this.host.onDeselect();
  }

  /** Drops an element that is no longer on the surface (after undo, redo or removal). */
  forgetDetached(): void {
    const surface = this.host.surface();
    if (this.element && !surface?.contains(this.element)) this.deselect();
    if (this.textBox && !surface?.contains(this.textBox)) this.deselectTextBox();
  }

  selectTextBox(block: HTMLElement): void {
    this.deselect();
    this.deselectTextBox();
    this.host.onSelectionStarts();
    block.classList.add('text-box-selected');
    this.textBox = block;
    this.measureTextBox();
  }

  deselectTextBox(): void {
    this.textBox?.classList.remove('text-box-selected');
    this.textBox = null;
    this.textBoxGeometry = null;
  }

  /** Recomputes the boxes on the next frame. */
  refresh = (): void => {
    cancelAnimationFrame(this.frame);
    this.frame = requestAnimationFrame(() => {
      this.measure();
      this.measureTextBox();
    });
  };

  measure(): void {
    const surface = this.host.surface();
    const element = this.element;
    if (!surface || !element) return;
    const fromView = isWorkbench(element) ? workbenchViewHost()?.selectionRect?.(element) : null;
    const geometry = fromView
      ? { ...fromView, rotation: 0, origin: '0 0' as const }
      : selectionGeometry(element, surface, this.host.zoom());
    this.geometry = geometry;
    const banded = !isMedia(element) && !isBrowserTile(element) && !isWorkbench(element);
    this.controls = banded ? controlRects(element, geometry, surface, this.host.zoom()) : [];
  }

  measureTextBox(): void {
    const block = this.textBox;
    if (!block) return;
    const width = Number(block.dataset.originalWidth) || block.offsetWidth;
    const height = Number(block.dataset.originalHeight) || block.offsetHeight;
    const sx = Number(block.dataset.scaleX ?? 1) || 1;
    const sy = Number(block.dataset.scaleY ?? 1) || 1;
    const left = Number.parseFloat(block.style.left) || block.offsetLeft;
    const top = Number.parseFloat(block.style.top) || block.offsetTop;
    // Scaled about its centre: the visual box is the unscaled one grown evenly.
    const w = width * sx;
    const h = height * sy;
    this.textBoxGeometry = {
      x: left + (width - w) / 2,
      y: top + (height - h) / 2,
      width: w,
      height: h,
      rotation: Number(block.dataset.rotation ?? 0) || 0,
      origin: 'center center',
    };
  }

  dispose(): void {
    cancelAnimationFrame(this.frame);
    this.disconnect();
  }

  private clearElement(): void {
    const element = this.element;
    if (!element) return;
    element.classList.remove('selected');
    if (isBrowserTile(element)) browserTileHost()?.setSelected?.(element, false);
    element.querySelectorAll('.venn-label-selected').forEach((label) => label.classList.remove('venn-label-selected'));
    this.disconnect();
    this.element = null;
    this.geometry = null;
    this.controls = [];
  }

  private observe(element: HTMLElement): void {
    this.disconnect();
    if (typeof ResizeObserver !== 'undefined') {
      this.resizeObserver = new ResizeObserver(() => this.refreshUnlessRotating());
      this.resizeObserver.observe(element);
      const root = rootOf(element);
      if (root) this.resizeObserver.observe(root);
    }
    this.mutationObserver = new MutationObserver(() => this.refreshUnlessRotating());
    this.mutationObserver.observe(element, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
      attributeFilter: ['style', 'class', 'data-index'],
    });
  }

  private refreshUnlessRotating(): void {
    if (!this.rotatingConnector) this.refresh();
  }

  private disconnect(): void {
    this.resizeObserver?.disconnect();
    this.mutationObserver?.disconnect();
    this.resizeObserver = null;
    this.mutationObserver = null;
  }
}

/** The border colour of an element's selection box. */
export function selectionColor(element: HTMLElement, panelColor?: string): string {
  const stored = element.dataset.structureColor ? accentColor(element) : panelColor ?? DEFAULT_ACCENT;
  if (isBrowserTile(element) && (stored === '#18181b' || stored === '#000000')) return DEFAULT_ACCENT;
  return stored;
}
