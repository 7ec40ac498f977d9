// The floating settings panel of the selected element: where it opens, its colour, and Duplicate,
// Refresh, Reset and Delete.
import { catalogueEntry } from '../catalogue';
import { normalizeConnectorStructure } from '../connectors';
import { isResourceElement, recordResourceInitialState, uuid } from '../document';
import type { PanelTargets } from '../kindHooks';
import { browserTileHost } from '../resourceHooks';
import { trackPointer } from '../selection/pointerTracking';
import { isBrowserTile, isWorkbench } from '../selection/visualRect';
import { accentColor, applyElementColor, DEFAULT_ACCENT, isCssColor, palette, type Swatch } from './colors';
import { panelKindOf, panelTitle, type PanelKind } from './panelKind';
import { afterResourceDeleted, duplicateWorkbench, resetResource, type ResourceCanvas } from './resourceActions';

export const PANEL_WIDTH = 220;
export const PANEL_HEIGHT = 400;
const GAP = 10;

export interface PanelHost {
  canvas: ResourceCanvas;
  select(element: HTMLElement, options?: { suppressPanel?: boolean }): void;
  deselect(): void;
  resizing(): boolean;
}

/** Where the panel opens beside an element (boxes relative to the viewport's box). */
export function panelPlace(element: { left: number; right: number; top: number }, viewportHeight: number): { x: number; y: number } {
  let x = element.left - PANEL_WIDTH - GAP;
  if (x < 0) x = element.right + GAP;
  let y = element.top;
  if (y + PANEL_HEIGHT > viewportHeight) y = viewportHeight - PANEL_HEIGHT - GAP;
  return { x: Math.max(GAP, x), y: Math.max(GAP, y) };
}

export class SettingsPanel {
  open = $state(false);
  x = $state(GAP);
  y = $state(GAP);
  kind = $state<PanelKind>('');
  title = $state('');
  color = $state(DEFAULT_ACCENT);
  customColor = $state('');
  dotSpacing = $state(10);
  targets = $state<PanelTargets>({ hierarchy: 0, storyboard: 1, decisionTree: 0, kanban: 1 });
  element = $state.raw<HTMLElement | null>(null);

  private last: HTMLElement | null = null;

  constructor(private readonly host: PanelHost) {}

  get swatches(): Swatch[] {
    const element = this.element;
    if (element && isBrowserTile(element)) return palette(browserTileHost()?.isLocked?.(element) ? 'locked-tile' : 'tile');
    return palette('element');
  }

  /** Opens the panel for the element that has just become the selection. */
  openFor(element: HTMLElement): void {
    normalizeConnectorStructure(element);
    const kind = panelKindOf(element);
    const changed = element !== this.last;
    if (changed) {
      this.targets = { hierarchy: 0, storyboard: 1, decisionTree: 0, kanban: 1 };
    } else if (kind === 'kanban') {
      const layers = element.querySelectorAll('.kanban-layer').length || 1;
      this.targets = { ...this.targets, kanban: Math.min(this.targets.kanban, layers) };
    }
    this.kind = kind;
    this.title = panelTitle(element, kind);
    this.color = accentColor(element);
    this.customColor = isCssColor(element.dataset.customColor) ? element.dataset.customColor : '';
    this.dotSpacing = Number.parseInt(element.dataset.dotSpacing ?? '', 10) || 10;
    if (isResourceElement(element)) recordResourceInitialState(element, new Map());
    if (changed || !this.open) this.place(element);
    this.element = element;
    this.last = element;
    this.open = !this.host.resizing();
  }

  private place(element: HTMLElement): void {
    const viewport = this.host.canvas.viewport;
    if (!viewport) return;
    const base = viewport.getBoundingClientRect();
    const box = element.getBoundingClientRect();
    const place = panelPlace({ left: box.left - base.left, right: box.right - base.left, top: box.top - base.top }, viewport.clientHeight);
    this.x = place.x;
    this.y = place.y;
  }

  close = () => {
    this.open = false;
    this.element = null;
  };

  /** The header drags the panel; the offset to the pointer stays. */
  startDrag = (press: PointerEvent) => {
    if ((press.target as Element | null)?.closest('button')) return;
    press.preventDefault();
    const start = { x: this.x, y: this.y };
    trackPointer(
      press,
      (event) => {
        this.x = start.x + event.clientX - press.clientX;
        this.y = start.y + event.clientY - press.clientY;
      },
      () => {},
    );
  };

  applySwatch = (swatch: Swatch) => this.applyColor(swatch.applied);

  applyCustomColor = (color: string) => {
    const element = this.element;
    if (!element || !isCssColor(color)) return;
    element.dataset.customColor = color;
    this.customColor = color;
    this.applyColor(color);
  };

  private applyColor(color: string): void {
    const element = this.element;
    if (!element || !isCssColor(color)) return;
    this.host.canvas.takeSnapshot();
    applyElementColor(element, color);
    this.color = color;
    this.host.canvas.markChanged();
  }

  duplicate = async () => {
    const element = this.element;
    if (!element) return;
    const canvas = this.host.canvas;
    canvas.takeSnapshot();
    if (isWorkbench(element)) {
      try {
        const copy = await duplicateWorkbench(element, canvas);
        if (copy) this.host.select(copy);
      } catch (error) {
        console.error('Failed to duplicate workbench:', error);
      }
      return;
    }
    if (isBrowserTile(element)) {
      const copy = browserTileHost()?.duplicate?.(element, canvas);
      if (copy) this.host.select(copy);
      return;
    }
    const copy = element.cloneNode(true) as HTMLElement;
    copy.classList.remove('selected');
    copy.dataset.structureId = uuid();
    delete copy.dataset.resourceInitialState;
    copy.style.left = `${(Number.parseFloat(element.style.left) || 0) + 20}px`;
    copy.style.top = `${(Number.parseFloat(element.style.top) || 0) + 20}px`;
    element.parentElement?.appendChild(copy);
    canvas.bindElement(copy);
    this.host.select(copy);
    canvas.markChanged();
  };

  refresh = () => {
    const element = this.element;
    if (element && isBrowserTile(element)) browserTileHost()?.reload?.(element);
  };

  reset = async () => {
    const element = this.element;
    if (!element) return;
    const canvas = this.host.canvas;
    canvas.takeSnapshot();
    if (isResourceElement(element)) {
      try {
        if (await resetResource(element, canvas)) {
          if (!element.isConnected) this.host.deselect();
          return;
        }
      } catch (error) {
        console.error('Failed to reset element:', error);
        return;
      }
    }
    const entry = catalogueEntry(this.kind);
    if (!entry) return;
    element.innerHTML = entry.html;
    element.style.width = '';
    element.style.height = '';
    applyElementColor(element, DEFAULT_ACCENT);
    canvas.bindElement(element);
    this.color = DEFAULT_ACCENT;
    canvas.markChanged();
  };

  delete = () => {
    const element = this.element;
    if (!element) return;
    const canvas = this.host.canvas;
    canvas.takeSnapshot();
    this.host.deselect();
    this.close();
    element.remove();
    canvas.markChanged();
    afterResourceDeleted(element, canvas);
  };
}
