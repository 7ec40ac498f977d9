// Editing blocks, regions and zones: the block selection with its bar, the zone panel, the zone menu,
// manage mode, deleting with its confirmation, and the labels (hover, rename, move, scale, rotate).
import type { CanvasZone, ConnectedRegion } from '$lib/ideas/content';
import { uuid } from '../document';
import type { Point } from '../viewport';
import { angleTo, rotatedBy } from '../selection/geometry';
import { trackPointer } from '../selection/pointerTracking';
import { blockAt, connectBlocks, isZoneConnected, reconnectBlocks, scaledLabel, withRegionFor, withoutRegionsOf, zoneAtBlock, type LabelHandle } from './blocks';
import { formFromZone, newZoneForm, updatedZone, zoneFields, type ZoneForm } from './zoneStyle';

export const SKIP_ZONE_DELETE_KEY = 'elvora:canvas:skip-zone-delete-confirm';
const LABEL_GRACE_MS = 100;

export interface ZoneHost {
  zones(): CanvasZone[];
  setZones(zones: CanvasZone[]): void;
  connectedRegions(): ConnectedRegion[];
  setConnectedRegions(regions: ConnectedRegion[]): void;
  takeSnapshot(): void;
  markChanged(): void;
  toDocument(x: number, y: number): Point;
  zonesVisible(): boolean;
  freeView(): boolean;
  /** Menus that a zone panel closes (settings, undo-redo). */
  closeMenus(): void;
  /** Typed text at the caret (the zone menu's "Paste"). */
  insertText(text: string): void;
  readClipboardText(): Promise<string>;
  /** Other selections give way to an active label. */
  onLabelActivated(): void;
  newId?: () => string;
}

export interface ZonePanelState {
  mode: 'create' | 'edit';
  zoneId: string | null;
  form: ZoneForm;
}

export interface DeleteQuestion {
  ids: string[];
  title: string;
  message: string;
}

export class ZoneEditor {
  selectedBlocks = $state<string[]>([]);
  showBar = $state(false);
  panel = $state<ZonePanelState | null>(null);
  manage = $state(false);
  manageSelected = $state<string[]>([]);
  hoveredZone = $state<string | null>(null);
  activeLabel = $state<string | null>(null);
  /** Which of the zone's labels is active (a zone of several components shows one per component). */
  activeIndex = $state(0);
  menu = $state<{ zoneId: string; x: number; y: number } | null>(null);
  question = $state<DeleteQuestion | null>(null);
  renaming = $state<string | null>(null);
  /** A label drag, scale or rotation is running: the label stays active. */
  labelGesture = false;
  skipDeleteConfirm = false;

  private labelTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly newId: () => string;

  constructor(private readonly host: ZoneHost) {
    this.newId = host.newId ?? uuid;
    try {
      this.skipDeleteConfirm = localStorage.getItem(SKIP_ZONE_DELETE_KEY) === 'true';
    } catch {
      this.skipDeleteConfirm = false;
    }
  }

  zone(id: string | null): CanvasZone | null {
    return id ? this.host.zones().find((zone) => zone.id === id) ?? null : null;
  }

  private blockUnder(event: { clientX: number; clientY: number }): string | null {
    const point = this.host.toDocument(event.clientX, event.clientY);
    return blockAt(point.x, point.y);
  }

  // Block selection ----------------------------------------------------------------------------------

  /** Shift with the secondary button: toggles the block under the pointer and keeps doing so while held. */
  startBlockSelection(press: PointerEvent): void {
    const first = this.blockUnder(press);
    if (!first) return;
    press.preventDefault();
    const selecting = !this.selectedBlocks.includes(first);
    const apply = (block: string | null) => {
      if (!block) return;
      const has = this.selectedBlocks.includes(block);
      if (selecting && !has) this.selectedBlocks = [...this.selectedBlocks, block];
      if (!selecting && has) this.selectedBlocks = this.selectedBlocks.filter((b) => b !== block);
    };
    apply(first);
    let last = first;
    trackPointer(
      press,
      (event) => {
        const block = this.blockUnder(event);
        if (block && block !== last) {
          last = block;
          apply(block);
        }
      },
      () => {
        this.showBar = this.selectedBlocks.length > 0;
      },
    );
  }

  get barText(): string {
    const n = this.selectedBlocks.length;
    return `${n} ${n === 1 ? 'block' : 'blocks'} selected`;
  }

  cancelSelection = () => {
    this.selectedBlocks = [];
    this.showBar = false;
  };

  connect = () => {
    const next = connectBlocks(this.host.connectedRegions(), this.selectedBlocks, this.newId);
    if (!next) return;
    this.host.takeSnapshot();
    this.host.setConnectedRegions(next);
    this.host.markChanged();
  };

  reconnect = () => {
    const next = reconnectBlocks(this.host.connectedRegions(), this.selectedBlocks);
    if (!next) return;
    this.host.takeSnapshot();
    this.host.setConnectedRegions(next);
    this.host.markChanged();
  };

  // The zone panel ---------------------------------------------------------------------------------

  openCreate = () => {
    this.host.closeMenus();
    this.panel = { mode: 'create', zoneId: null, form: newZoneForm() };
  };

  openEdit(zoneId: string): void {
    const zone = this.zone(zoneId);
    if (!zone) return;
    this.menu = null;
    this.panel = { mode: 'edit', zoneId, form: formFromZone(zone, isZoneConnected(zone, this.host.connectedRegions())) };
  }

  closePanel = () => {
    this.panel = null;
  };

  submitPanel = () => {
    const panel = this.panel;
    if (!panel) return;
    const form = { ...panel.form };
    this.host.takeSnapshot();
    if (panel.mode === 'create') {
      const blocks = [...this.selectedBlocks];
      const zone = { id: this.newId(), blocks, ...zoneFields(form) } as CanvasZone;
      this.host.setZones([...this.host.zones(), zone]);
      if (form.connect) this.host.setConnectedRegions(withRegionFor(this.host.connectedRegions(), blocks, this.newId));
      this.cancelSelection();
    } else {
      const zone = this.zone(panel.zoneId);
      if (zone) {
        this.host.setZones(this.host.zones().map((z) => (z.id === zone.id ? updatedZone(z, form) : z)));
        const regions = this.host.connectedRegions();
        this.host.setConnectedRegions(form.connect ? withRegionFor(regions, zone.blocks, this.newId) : withoutRegionsOf(regions, zone.blocks));
      }
    }
    this.panel = null;
    this.host.markChanged();
  };

  // The zone menu ------------------------------------------------------------------------------------

  /** A secondary press over a zone's block: its menu, or in manage mode its selection. True when taken. */
  onSecondaryPress(event: MouseEvent): boolean {
    if (this.host.freeView()) return false;
    const block = this.blockUnder(event);
    const zone = block ? zoneAtBlock(this.host.zones(), block) : null;
    if (!zone) return false;
    event.preventDefault();
    if (this.manage) {
      this.toggleManaged(zone.id);
      return true;
    }
    this.menu = { zoneId: zone.id, x: event.clientX, y: event.clientY };
    return true;
  }

  /** A primary click over a zone's block in manage mode edits it. True when taken. */
  onManageClick(event: MouseEvent): boolean {
    if (!this.manage) return false;
    const block = this.blockUnder(event);
    const zone = block ? zoneAtBlock(this.host.zones(), block) : null;
    if (!zone) return false;
    this.openEdit(zone.id);
    return true;
  }

  closeMenu = () => {
    this.menu = null;
  };

  paste = async () => {
    this.menu = null;
    let text = '';
    try {
      text = await this.host.readClipboardText();
    } catch (error) {
      console.error('Failed to read the clipboard:', error);
      return;
    }
    if (!text) return;
    this.host.takeSnapshot();
    this.host.insertText(text);
  };

  toggleHidden(zoneId: string): void {
    this.menu = null;
    const zone = this.zone(zoneId);
    if (!zone) return;
    this.host.takeSnapshot();
    this.host.setZones(this.host.zones().map((z) => (z.id === zoneId ? { ...z, hidden: !z.hidden } : z)));
    this.host.markChanged();
  }

  // Manage mode --------------------------------------------------------------------------------------

  enterManage = () => {
    this.menu = null;
    this.manage = true;
    this.manageSelected = [];
  };

  leaveManage = () => {
    this.manage = false;
    this.manageSelected = [];
  };

  toggleManaged(zoneId: string): void {
    this.manageSelected = this.manageSelected.includes(zoneId)
      ? this.manageSelected.filter((id) => id !== zoneId)
      : [...this.manageSelected, zoneId];
  }

  get selectedHidden(): boolean {
    return this.manageSelected.some((id) => this.zone(id)?.hidden === true);
  }

  get selectedVisible(): boolean {
    return this.manageSelected.some((id) => this.zone(id) && this.zone(id)!.hidden !== true);
  }

  setSelectedHidden = (hidden: boolean) => {
    const ids = new Set(this.manageSelected);
    this.host.takeSnapshot();
    this.host.setZones(this.host.zones().map((z) => (ids.has(z.id) ? { ...z, hidden } : z)));
    this.host.markChanged();
  };

  // Deleting -----------------------------------------------------------------------------------------

  deleteZones = (ids: string[]) => {
    this.menu = null;
    const known = ids.filter((id) => this.zone(id));
    if (known.length === 0) return;
    if (this.skipDeleteConfirm) {
      this.removeZones(known);
      return;
    }
    this.question =
      known.length === 1
        ? { ids: known, title: 'Delete this zone?', message: 'Delete this zone from the canvas? This action can be undone.' }
        : { ids: known, title: 'Delete selected zones?', message: `Delete ${known.length} selected zones from this canvas? This action can be undone.` };
  };

  confirmDelete = (skipFromNowOn: boolean) => {
    const question = this.question;
    this.question = null;
    if (!question) return;
    if (skipFromNowOn) {
      this.skipDeleteConfirm = true;
      try {
        localStorage.setItem(SKIP_ZONE_DELETE_KEY, 'true');
      } catch {
        // Asked again next time.
      }
    }
    this.removeZones(question.ids);
  };

  cancelDelete = () => {
    this.question = null;
  };

  private removeZones(ids: string[]): void {
    const drop = new Set(ids);
    this.host.takeSnapshot();
    this.host.setZones(this.host.zones().filter((zone) => !drop.has(zone.id)));
    this.manageSelected = this.manageSelected.filter((id) => !drop.has(id));
    if (this.activeLabel && drop.has(this.activeLabel)) this.activeLabel = null;
    this.host.markChanged();
  }

  // Hover and labels ---------------------------------------------------------------------------------

  onPointerMove(event: PointerEvent): void {
    if (!this.host.zonesVisible() || event.buttons !== 0 || this.host.freeView()) return;
    const block = this.blockUnder(event);
    const zone = block ? zoneAtBlock(this.host.zones(), block, true) : null;
    this.hoveredZone = zone?.id ?? null;
  }

  clearHover = () => {
    this.hoveredZone = null;
  };

  enterLabel(zoneId: string, index = 0): void {
    if (this.labelTimer !== null) clearTimeout(this.labelTimer);
    this.labelTimer = null;
    if (this.activeLabel !== zoneId) this.host.onLabelActivated();
    this.activeLabel = zoneId;
    this.activeIndex = index;
  }

  leaveLabel = () => {
    if (this.labelTimer !== null) clearTimeout(this.labelTimer);
    this.labelTimer = setTimeout(() => {
      this.labelTimer = null;
      if (!this.labelGesture && this.renaming === null) this.activeLabel = null;
    }, LABEL_GRACE_MS);
  };

  clearActiveLabel(): void {
    if (this.labelTimer !== null) clearTimeout(this.labelTimer);
    this.activeLabel = null;
    this.renaming = null;
  }

  /** Finishes renaming: a trimmed, non-empty text becomes the zone's name and label. */
  finishRename(zoneId: string, text: string | null): void {
    this.renaming = null;
    const name = text?.trim() ?? '';
    const zone = this.zone(zoneId);
    if (!zone || name === '' || name === zone.name) return;
    this.host.takeSnapshot();
    this.setZone(zoneId, { name, label: name });
  }

  private setZone(zoneId: string, fields: Partial<CanvasZone>): void {
    this.host.setZones(this.host.zones().map((z) => (z.id === zoneId ? { ...z, ...fields } : z)));
    this.host.markChanged();
  }

  /** Border strips move the label; the offset to the pointer stays. */
  startLabelMove(zoneId: string, place: Point, press: PointerEvent): void {
    press.preventDefault();
    press.stopPropagation();
    this.host.takeSnapshot();
    const grab = this.host.toDocument(press.clientX, press.clientY);
    this.labelGesture = true;
    trackPointer(
      press,
      (event) => {
        const point = this.host.toDocument(event.clientX, event.clientY);
        this.setZone(zoneId, { labelX: Math.round(place.x + point.x - grab.x), labelY: Math.round(place.y + point.y - grab.y) });
      },
      () => (this.labelGesture = false),
    );
  }

  startLabelScale(zoneId: string, handle: LabelHandle, width: number, press: PointerEvent): void {
    press.preventDefault();
    press.stopPropagation();
    const zone = this.zone(zoneId);
    if (!zone) return;
    this.host.takeSnapshot();
    const start = typeof zone.labelScale === 'number' ? zone.labelScale : 1;
    const from = this.host.toDocument(press.clientX, press.clientY);
    this.labelGesture = true;
    trackPointer(
      press,
      (event) => {
        const point = this.host.toDocument(event.clientX, event.clientY);
        const scale = scaledLabel(start, handle, point.x - from.x, point.y - from.y, width);
        this.setZone(zoneId, { labelScale: Math.round(scale * 1000) / 1000 });
      },
      () => (this.labelGesture = false),
    );
  }

  startLabelRotate(zoneId: string, centre: { x: number; y: number }, press: PointerEvent): void {
    press.preventDefault();
    press.stopPropagation();
    const zone = this.zone(zoneId);
    if (!zone) return;
    this.host.takeSnapshot();
    const start = typeof zone.labelRotation === 'number' ? zone.labelRotation : 0;
    const startAngle = angleTo(centre, { x: press.clientX, y: press.clientY });
    this.labelGesture = true;
    trackPointer(
      press,
      (event) => {
        const rotation = rotatedBy(start, startAngle, angleTo(centre, { x: event.clientX, y: event.clientY }));
        this.setZone(zoneId, { labelRotation: Math.round(rotation * 100) / 100 });
      },
      () => (this.labelGesture = false),
    );
  }

  /** Closes what zone editing has open, for Escape and closing everything; true when something was. */
  closeOpen(): boolean {
    if (this.question) return false;
    if (this.menu) {
      this.menu = null;
      return true;
    }
    if (this.panel) {
      this.panel = null;
      return true;
    }
    if (this.showBar || this.selectedBlocks.length > 0) {
      this.cancelSelection();
      return true;
    }
    return false;
  }

  dispose(): void {
    if (this.labelTimer !== null) clearTimeout(this.labelTimer);
  }
}
