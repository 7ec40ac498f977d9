// The item menu of structures, marking two items to swap them, and move mode: an item stepped among its
// siblings with the arrow keys or its drag handle, accepted with Enter, put back with Escape.
import { INSERTED } from '../document';
import type { CanvasContext } from '../kindHooks';
import { structureKindHooks } from '../kindHooks';
import { trackPointer } from '../selection/pointerTracking';
import { accentColor } from './colors';
import { itemAt, itemMenuEntries, moveStep, movingUnit, swapItems, swappable, type Direction, type Item, type ItemKind, type MenuEntry } from './items';
import { panelKindOf } from './panelKind';

export const MOVE_STEP_PIXELS = 90;
const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'NumLock', 'ScrollLock']);
const ARROWS: Record<string, Direction> = { ArrowLeft: 'left', ArrowRight: 'right', ArrowUp: 'up', ArrowDown: 'down' };

interface MoveState {
  unit: HTMLElement;
  kind: ItemKind;
  structure: HTMLElement;
  parent: Node;
  next: Node | null;
  moved: boolean;
  snapshotTaken: boolean;
}

export class ItemMenu {
  menu = $state<{ item: Item; x: number; y: number; entries: MenuEntry[] } | null>(null);
  marked = $state.raw<Item | null>(null);
  move = $state.raw<MoveState | null>(null);
  /** Where the drag handle of move mode sits (client pixels). */
  handle = $state<{ x: number; y: number } | null>(null);
  dragging = $state(false);

  constructor(private readonly canvas: CanvasContext) {}

  /** A secondary press inside an inserted element: the item menu when it is on an item. True when taken. */
  onContextMenu(event: MouseEvent): boolean {
    const target = event.target as Element | null;
    const element = target?.closest<HTMLElement>(`.${INSERTED}`);
    if (!target || !element) return false;
    const item = itemAt(target, element);
    if (!item) return false;
    event.preventDefault();
    event.stopPropagation();
    const structure = element;
    if (item.kind === 'matrix-cell' && event.shiftKey) {
      item.element.classList.toggle('selected-for-removal');
      return true;
    }
    const marked = this.marked;
    this.menu = {
      item,
      x: event.clientX,
      y: event.clientY,
      entries: itemMenuEntries({
        kind: item.kind,
        isMarked: marked?.element === item.element,
        markedKind: marked?.kind ?? null,
        removalCount: structure.querySelectorAll('.matrix-cell.selected-for-removal').length,
        noConnector: item.element.classList.contains('no-connector'),
        linked: item.element.classList.contains('linked'),
      }),
    };
    return true;
  }

  /** A click on the menu's backdrop. */
  dismiss = () => {
    const structure = this.menu?.item.element.closest(`.${INSERTED}`);
    structure?.querySelectorAll('.matrix-cell.selected-for-removal').forEach((cell) => cell.classList.remove('selected-for-removal'));
    this.menu = null;
  };

  closeMenu(): boolean {
    if (!this.menu) return false;
    this.menu = null;
    return true;
  }

  clearMark(): boolean {
    if (!this.marked) return false;
    this.marked.element.classList.remove('marked-for-swap');
    this.marked = null;
    return true;
  }

  choose = (entry: MenuEntry) => {
    const menu = this.menu;
    if (!menu) return;
    this.menu = null;
    const { item } = menu;
    const structure = item.element.closest<HTMLElement>(`.${INSERTED}`);
    if (!structure) return;
    switch (entry.action) {
      case 'mark':
        this.clearMark();
        item.element.classList.add('marked-for-swap');
        this.marked = item;
        return;
      case 'unmark':
      case 'clear-mark':
        this.clearMark();
        return;
      case 'swap': {
        const marked = this.marked;
        if (!marked || !swappable(marked.kind, item.kind) || !marked.element.isConnected) return;
        this.canvas.takeSnapshot();
        swapItems(marked, item);
        this.clearMark();
        this.relayout(structure);
        this.canvas.markChanged();
        return;
      }
      case 'move':
        this.startMove(item, structure);
        return;
      case 'delete':
        this.deleteItem(item, structure);
        return;
      case 'remove-selected':
        this.removeSelectedCells(structure);
        return;
      case 'remove-connector':
      case 'show-connector':
        this.canvas.takeSnapshot();
        item.element.classList.toggle('no-connector', entry.action === 'remove-connector');
        this.relayout(structure);
        this.canvas.markChanged();
        return;
      case 'remove-link':
        this.canvas.takeSnapshot();
        item.element.classList.remove('linked');
        this.relayout(structure);
        this.canvas.markChanged();
        return;
    }
  };

  private relayout(structure: HTMLElement): void {
    structureKindHooks(panelKindOf(structure)).relayout?.(structure, this.canvas);
  }

  private deleteItem(item: Item, structure: HTMLElement): void {
    const unit = movingUnit(item);
    if (item.kind === 'matrix-cell' && structure.querySelectorAll('.matrix-cell').length <= 1) return;
    this.canvas.takeSnapshot();
    if (this.marked && unit.contains(this.marked.element)) this.clearMark();
    const hooks = structureKindHooks(panelKindOf(structure));
    if (!hooks.deleteItem?.(item.element, structure, this.canvas)) unit.remove();
    hooks.relayout?.(structure, this.canvas);
    this.canvas.markChanged();
  }

  private removeSelectedCells(structure: HTMLElement): void {
    const cells = [...structure.querySelectorAll<HTMLElement>('.matrix-cell')];
    const selected = cells.filter((cell) => cell.classList.contains('selected-for-removal'));
    if (selected.length === 0) return;
    this.canvas.takeSnapshot();
    // One cell always stays: the first when all were selected.
    const removed = selected.length === cells.length ? selected.slice(1) : selected;
    removed.forEach((cell) => cell.remove());
    cells.forEach((cell) => cell.classList.remove('selected-for-removal'));
    this.relayout(structure);
    this.canvas.markChanged();
  }

  // Move mode ----------------------------------------------------------------------------------------

  startMove(item: Item, structure: HTMLElement): void {
    this.stopMove();
    const unit = movingUnit(item);
    this.clearMark();
    unit.classList.add('move-mode-active');
    document.body.classList.add('move-mode-active');
    unit.style.setProperty('--move-mode-color', accentColor(structure));
    this.move = { unit, kind: item.kind, structure, parent: unit.parentNode!, next: unit.nextSibling, moved: false, snapshotTaken: false };
    this.placeHandle();
  }

  /** The drag handle sits 10 pixels right of the item, vertically centred. */
  placeHandle = () => {
    const move = this.move;
    if (!move) return;
    const box = move.unit.getBoundingClientRect();
    this.handle = { x: box.right + 10, y: box.top + box.height / 2 };
  };

  step(direction: Direction): void {
    const move = this.move;
    if (!move) return;
    if (!move.snapshotTaken) {
      move.snapshotTaken = true;
      this.canvas.takeSnapshot();
    }
    if (!moveStep(move.kind, move.unit, direction)) return;
    move.moved = true;
    this.relayout(move.structure);
    this.placeHandle();
  }

  accept(): void {
    const move = this.move;
    if (!move) return;
    if (move.moved) this.canvas.markChanged();
    this.stopMove();
  }

  cancel(): void {
    const move = this.move;
    if (!move) return;
    if (move.moved) {
      if (move.next && move.next.parentNode === move.parent) move.parent.insertBefore(move.unit, move.next);
      else move.parent.appendChild(move.unit);
      this.relayout(move.structure);
    }
    this.stopMove();
  }

  private stopMove(): void {
    const move = this.move;
    if (!move) return;
    move.unit.classList.remove('move-mode-active');
    move.unit.style.removeProperty('--move-mode-color');
    document.body.classList.remove('move-mode-active');
    this.move = null;
    this.handle = null;
    this.dragging = false;
  }

  /** Keys in move mode; true when the key was move mode's own. */
  onKey(event: KeyboardEvent): boolean {
    if (!this.move) return false;
    const direction = ARROWS[event.key];
    if (direction) {
      event.preventDefault();
      this.step(direction);
      return true;
    }
    if (event.key === 'Enter') {
      event.preventDefault();
      this.accept();
      return true;
    }
    if (event.key === 'Escape') {
      event.preventDefault();
      this.cancel();
      return true;
    }
    if (!MODIFIER_KEYS.has(event.key)) this.cancel();
    return false;
  }

  /** A press outside the item and its handle cancels. */
  onPress(event: Event): void {
    const move = this.move;
    const target = event.target as Element | null;
    if (!move || !target) return;
    if (move.unit.contains(target) || target.closest('.move-mode-handle, .move-mode-cover')) return;
    this.cancel();
  }

  /** Dragging the handle: every 90 pixels along the main axis make one step. */
  startHandleDrag = (press: PointerEvent) => {
    press.preventDefault();
    press.stopPropagation();
    let carried = { x: 0, y: 0 };
    let last = { x: press.clientX, y: press.clientY };
    this.dragging = true;
    trackPointer(
      press,
      (event) => {
        carried = { x: carried.x + event.clientX - last.x, y: carried.y + event.clientY - last.y };
        last = { x: event.clientX, y: event.clientY };
        const horizontal = Math.abs(carried.x) >= Math.abs(carried.y);
        let amount = horizontal ? carried.x : carried.y;
        while (Math.abs(amount) >= MOVE_STEP_PIXELS && this.move) {
          const direction: Direction = horizontal ? (amount > 0 ? 'right' : 'left') : amount > 0 ? 'down' : 'up';
          this.step(direction);
          amount -= Math.sign(amount) * MOVE_STEP_PIXELS;
        }
        carried = horizontal ? { x: amount, y: carried.y } : { x: carried.x, y: amount };
      },
      () => (this.dragging = false),
    );
  };

  /** After an undo the items are new elements: nothing held stays valid. */
  forget(): void {
    this.menu = null;
    this.marked = null;
    this.stopMove();
  }
}
