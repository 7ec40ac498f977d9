// Selecting several ideas on the home page: by right-click, by dragging across cards, or "Select All".

export type DragMode = 'select' | 'deselect';

export class IdeaSelection {
  mode = $state(false);
  /** The selected ids in the order they were selected; replaced, never changed in place. */
  selected = $state.raw<string[]>([]);
  // Membership in one step: a grid of many thousands asks for every card and for "Select All".
  private readonly chosen = $derived(new Set(this.selected));
  menuOpen = $state(false);
  moveOpen = $state(false);
  private snapshot: string[] | null = null;
  private keepEmpty = false;
  private armed: string | null = null;
  private dragging = false;
  private dragMode: DragMode = 'select';

  isSelected(id: string): boolean {
    return this.chosen.has(id);
  }

  /** Right-click on a card. */
  contextMenu(id: string): void {
    this.menuOpen = false;
    if (this.mode && this.isSelected(id)) {
      this.snapshot = null;
      this.toggle(id);
      return;
    }
    this.mode = true;
    this.keepEmpty = false;
    this.snapshot = null;
    if (!this.isSelected(id)) this.selected = [...this.selected, id];
  }

  /** A click (or Enter or Space) on a card in selection mode. */
  toggle(id: string): void {
    this.snapshot = null;
    if (this.isSelected(id)) {
      this.selected = this.selected.filter((selected) => selected !== id);
      if (this.selected.length === 0) this.end();
      else this.menuOpen = false;
      return;
    }
    this.mode = true;
    this.keepEmpty = false;
    this.selected = [...this.selected, id];
  }

  armDrag(id: string): void {
    this.armed = id;
  }

  /** The pointer entered a card; while armed this starts or continues a drag selection. */
  enter(id: string): void {
    if (this.dragging) {
      this.apply(id);
      return;
    }
    if (this.armed === null || this.armed === id) return;
    this.dragging = true;
    this.dragMode = this.isSelected(this.armed) ? 'deselect' : 'select';
    this.apply(this.armed);
    this.apply(id);
  }

  /** The mouse button went up; answers whether a drag selection ended, whose click must be swallowed. */
  release(): boolean {
    const dragged = this.dragging;
    this.armed = null;
    this.dragging = false;
    return dragged;
  }

  private apply(id: string): void {
    if (this.dragMode === 'select') {
      if (this.isSelected(id)) return;
      this.mode = true;
      this.keepEmpty = false;
      this.snapshot = null;
      this.selected = [...this.selected, id];
    } else if (this.isSelected(id)) {
      this.toggle(id);
    }
  }

  /** "Select All": selects the displayed ideas, or brings back the selection from before. */
  selectAll(displayed: readonly string[]): void {
    if (displayed.length === 0) return;
    if (displayed.every((id) => this.isSelected(id))) {
      this.selected = this.snapshot ?? [];
      this.keepEmpty = this.selected.length === 0;
      this.snapshot = null;
      this.mode = true;
      this.menuOpen = false;
      return;
    }
    this.snapshot ??= [...this.selected];
    this.mode = true;
    this.keepEmpty = false;
    this.menuOpen = false;
    this.selected = [...displayed];
  }

  allSelected(displayed: readonly string[]): boolean {
    return displayed.length > 0 && displayed.every((id) => this.isSelected(id));
  }

  /** Keeps the selection to the displayed ideas; run whenever either changes. */
  keepValid(displayed: readonly string[]): void {
    if (!this.mode) return;
    if (this.selected.length === 0) {
      if (!this.keepEmpty) this.end();
      return;
    }
    const shown = new Set(displayed);
    const kept = this.selected.filter((id) => shown.has(id));
    if (kept.length === this.selected.length) return;
    if (kept.length === 0) {
      if (this.keepEmpty) this.selected = [];
      else this.end();
      return;
    }
    this.keepEmpty = false;
    this.selected = kept;
  }

  end(): void {
    this.mode = false;
    this.keepEmpty = false;
    this.snapshot = null;
    this.selected = [];
    this.menuOpen = false;
    this.moveOpen = false;
  }

  /** Escape: the move dialog, else the menu, else selection mode; answers whether it closed anything. */
  escape(): boolean {
    if (this.moveOpen) this.moveOpen = false;
    else if (this.menuOpen) this.menuOpen = false;
    else if (this.mode) this.end();
    else return false;
    return true;
  }
}
