// The open canvas's chrome: the insert panels, the settings menu, the undo and redo menus, the notice and
// the badges. The footer, the sidebar and the title bar show these values and call these operations.

const NOTICE_MS = 4000;

export type InsertPanel = 'shapes' | 'connectors' | 'media' | 'resources';

export interface ChromeSteps {
  undo(steps: number): void;
  redo(steps: number): void;
}

export class CanvasChrome {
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
  workmateButtonHidden = $state(false);

  private noticeTimer: ReturnType<typeof setTimeout> | null = null;
  private noticeId = 0;

  constructor(private readonly steps: ChromeSteps) {}

  togglePanel = (panel: InsertPanel) => {
    this.openPanel = this.openPanel === panel ? null : panel;
    if (this.openPanel === 'media') this.mediaTab = 'new';
    if (this.openPanel === 'resources') this.resourcesView = 'resources';
  };

  closeInsertPanels = () => {
    this.openPanel = null;
    this.resourcesView = 'resources';
  };

  /** An insertion from the shapes or connectors panel closes it. */
  closeShapePanels(): void {
    if (this.openPanel === 'shapes' || this.openPanel === 'connectors') this.openPanel = null;
  }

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
    if (this.undoRedoMenu === 'undo') this.steps.undo(this.batchCount);
    else if (this.undoRedoMenu === 'redo') this.steps.redo(this.batchCount);
    this.closeUndoRedoMenu();
  };

  /** Escape closes an open undo or redo menu; true when it did, and the key is spent. */
  takeEscape(event: KeyboardEvent): boolean {
    if (event.key !== 'Escape' || !this.undoRedoMenu) return false;
    event.preventDefault();
    this.closeUndoRedoMenu();
    return true;
  }

  /** Any press outside the undo and redo menu and its buttons closes the menu. */
  onAnyPress(event: Event): void {
    const target = event.target as Element | null;
    if (this.undoRedoMenu && !target?.closest?.('.undo-redo-context-menu, .undo-redo-btn')) this.closeUndoRedoMenu();
  }

  dispose(): void {
    if (this.noticeTimer !== null) clearTimeout(this.noticeTimer);
  }
}
