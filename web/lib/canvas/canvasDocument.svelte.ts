// The open canvas's document: what the idea stores (text, strokes, zones, regions, settings, trust), its
// loading into the surface, its history and its saving. The surface and the far-element marks belong to
// the viewport; the document reaches them through its hooks.
import { setCanvasSavePending } from './api';
import type { Idea } from '$lib/api/types';
import {
  parseIdeaContent,
  type CanvasSettings,
  type CanvasStroke,
  type CanvasZone,
  type ConnectedRegion,
} from '$lib/ideas/content';
import { ideas } from '$lib/stores/ideas.svelte';
import { carriedFields, fullSaveContent, settingsSaveContent, type CarriedFields } from './contentWriter';
import { bringElementUpToDate, bringUpToDate, cleanCanvasFragment, loadDocument, mark, serializeDocument, VIEW_ROOT, type UpToDateOptions } from './document';
import { CanvasHistory, splitLargeValues, type CanvasState } from './history';
import { MarkupCache, type SplitMarkup } from './markupCache';
import { FAR_ATTRIBUTE } from './farElements';
import type { CanvasContext } from './kindHooks';
import { CanvasSaving } from './saving.svelte';
import type { Size } from './viewport';
import type { WorkbenchCache } from './workbenchCache';

export interface DocumentHooks {
  surface(): HTMLElement | null;
  /** The context element behaviour is bound with. */
  context(): CanvasContext;
  readonly workbenches: WorkbenchCache;
  /** Marks far elements for the current view; before the document lays out, so with the size given. */
  markFarElements(size?: Size): void;
  /** An undo or redo has put a snapshot back. */
  restored(): void;
  /** The structure sidebar was hidden. */
  sidebarHidden(): void;
}

type ToggledSetting = 'showGridVisible' | 'showZonesVisible' | 'showMarkdownToolbar' | 'showCanvasScrollbars' | 'showStructureSidebar';

export type CloseReadiness = 'ready' | 'declined' | 'save-failed';

export class CanvasDocument {
  spaceName = $state('');
  settings = $state<CanvasSettings>() as CanvasSettings;
  undoLength = $state(0);
  redoLength = $state(0);
  browserTilesTrusted: boolean | undefined;
  remoteImagesTrusted: boolean | undefined;
  /** Remote loads were blocked when the canvas was loaded (it came from an imported file). */
  remoteBlocked = false;

  readonly saving: CanvasSaving;
  readonly history: CanvasHistory;

  // Replaced, never changed in place, so views of them follow.
  private strokesValue = $state.raw<CanvasStroke[]>([]);
  private zonesValue = $state.raw<CanvasZone[]>([]);
  private regionsValue = $state.raw<ConnectedRegion[]>([]);
  private readonly carried: CarriedFields;
  private readonly storedText: string;

  constructor(
    private readonly idea: () => Idea,
    private readonly hooks: DocumentHooks,
  ) {
    const first = idea();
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
        write: (text) => ideas.updateIdea(first.id, text),
      },
      { autoSaveMode: this.settings.autoSaveMode, lastSavedAt: first.updated_at },
    );
    this.history = new CanvasHistory({ capture: () => this.captureState(), restore: (state) => this.restoreState(state) });
    this.history.onChange = () => {
      this.undoLength = this.history.undoLength;
      this.redoLength = this.history.redoLength;
    };
  }

  // Loading and binding --------------------------------------------------------------------------------

  /**
   * Loads the stored text into the empty surface, marks far elements with the size read before and binds
   * every element. Returns the region made for blocks that had none, to add once loading is done.
   */
  load(surface: HTMLElement, size: Size): ConnectedRegion | null {
    const outcome = loadDocument(surface, {
      text: this.storedText,
      remoteImagesTrusted: this.remoteImagesTrusted,
      hasConnectedRegions: this.regionsValue.length > 0,
    });
    // Blocking ran (or there was nothing to block): the canvas is trusted from now on.
    this.remoteBlocked = outcome.remoteBlocked;
    if (this.remoteImagesTrusted === false) this.remoteImagesTrusted = true;
    this.hooks.markFarElements(size);
    bringUpToDate(surface, this.upToDateOptions());
    mark('bound');
    return outcome.newRegion;
  }

  /** Adds the region that loading made; it is a change to save. */
  addLoadedRegion(region: ConnectedRegion): void {
    this.regionsValue = [...this.regionsValue, region];
    this.markChanged();
  }

  /** Brings one element up to date and binds it (an inserted copy, a Reset). */
  bindElement(element: HTMLElement): void {
    bringElementUpToDate(element, this.upToDateOptions());
  }

  private upToDateOptions(): UpToDateOptions {
    return {
      canvas: this.hooks.context(),
      browserTilesTrusted: this.browserTilesTrusted !== false,
      workbenches: this.hooks.workbenches.records,
      mountedViews: this.hooks.workbenches.mountedViews,
    };
  }

  // Strokes, zones and regions -------------------------------------------------------------------------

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

  // History --------------------------------------------------------------------------------------------

  private markup: { surface: HTMLElement; cache: MarkupCache } | null = null;

  private markupOf(surface: HTMLElement): SplitMarkup {
    if (this.markup?.surface !== surface) {
      this.markup?.cache.dispose();
      this.markup = { surface, cache: new MarkupCache(surface, splitLargeValues, FAR_ATTRIBUTE, VIEW_ROOT) };
    }
    return this.markup.cache.readSplit();
  }

  private captureState(): CanvasState | null {
    const surface = this.hooks.surface();
    if (!surface) return null;
    const { html, pieces } = this.markupOf(surface);
    return {
      html,
      htmlPieces: pieces,
      strokes: this.strokesValue,
      zones: this.zonesValue,
      connectedRegions: this.regionsValue,
    };
  }

  private restoreState(state: CanvasState): void {
    const surface = this.hooks.surface();
    if (!surface) return;
    // Workbench panels are kept across the markup's replacement: their drafts and editors stay.
    this.hooks.workbenches.parkAll();
    surface.replaceChildren(cleanCanvasFragment(state.html, false, surface.ownerDocument));
    for (const line of [...surface.querySelectorAll('.editor-line')]) {
      const html = line.innerHTML.trim();
      if ((line.textContent ?? '').trim() === '' && (html === '' || html === '<br>')) line.remove();
    }
    this.strokesValue = state.strokes;
    this.zonesValue = state.zones;
    this.regionsValue = state.connectedRegions;
    this.markChanged();
    this.hooks.markFarElements();
    bringUpToDate(surface, this.upToDateOptions());
    this.hooks.workbenches.dropParked();
    this.hooks.restored();
  }

  undo = (steps = 1) => this.history.undo(steps);
  redo = (steps = 1) => this.history.redo(steps);
  undoAll = () => this.history.undoAll();
  redoAll = () => this.history.redoAll();

  // Saving ---------------------------------------------------------------------------------------------

  markChanged(): void {
    this.saving.markChanged();
  }

  saveContent = () => this.saving.saveContent();

  private caretLine(): Element | null {
    const node = window.getSelection()?.anchorNode ?? null;
    const element = node instanceof Element ? node : node?.parentElement ?? null;
    return element?.closest('.editor-line') ?? null;
  }

  private contentToSave(): string | null {
    const text = serializeDocument(this.hooks.surface(), { caretLine: this.caretLine(), workbenches: this.hooks.workbenches.records });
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

  /** Whether the canvas may close: saved (or accepted unsaved in mode "off"), declined, or not saved. */
  async readyToClose(confirm: (message: string) => Promise<boolean>): Promise<CloseReadiness> {
    if (!this.saving.hasUnsavedChanges) return 'ready';
    if (this.saving.autoSaveMode === 'off') {
      return (await confirm('You have unsaved changes. Close without saving?')) ? 'ready' : 'declined';
    }
    return (await this.saving.flush()) ? 'ready' : 'save-failed';
  }

  /** The canvas goes away: what is unsaved is serialised now, while the document is still whole, and
   *  written after any save that runs; then saving stops. */
  saveAndStop(): void {
    if (this.saving.hasUnsavedChanges && this.saving.autoSaveMode !== 'off') {
      const text = this.contentToSave();
      if (text !== null) this.saving.writeAfterRunning(text);
    }
    this.saving.dispose();
  }

  /** After teardown: the history is released and the native side no longer waits for a save. */
  dispose(): void {
    this.history.dispose();
    this.markup?.cache.dispose();
    this.markup = null;
    setCanvasSavePending(false).catch(() => {});
  }

  // Settings -------------------------------------------------------------------------------------------

  /** Sets one of the toggled settings; only a change is marked. */
  setSetting = <K extends ToggledSetting>(key: K, value: boolean) => {
    if (this.settings[key] === value) return;
    this.settings = { ...this.settings, [key]: value };
    if (key === 'showStructureSidebar' && !value) this.hooks.sidebarHidden();
    this.markChanged();
  };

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

  handleSpaceNameKeydown = (event: KeyboardEvent) => {
    event.stopPropagation();
    if (event.key !== 'Enter') return;
    event.preventDefault();
    (event.currentTarget as HTMLElement | null)?.blur();
    void this.saving.saveContent();
  };
}
