// Which action a key press takes on the canvas, in the order the canvas checks them. Pure: the caller
// passes what is open and carries the action out.

export interface KeyFacts {
  key: string;
  mod: boolean;
  shift: boolean;
  alt: boolean;
}

export interface OpenState {
  freeView: boolean;
  inlineEditor: boolean;
  itemMenu: boolean;
  swapMark: boolean;
  selectedElement: boolean;
  activeZoneLabel: boolean;
  textBox: boolean;
  drawing: boolean;
  /** A blocked-navigation prompt of a browser tile is open. */
  blockedPrompt: boolean;
  manageZones: boolean;
  /** The zone menu, the zone panel or the block selection. */
  zoneUi: boolean;
  /** The document viewer of a file card is open. */
  documentViewer: boolean;
}

export type EscapeAction =
  | 'close-item-menu'
  | 'clear-swap-mark'
  | 'deselect-element'
  | 'clear-zone-label'
  | 'deselect-text-box'
  | 'drawing-off'
  | 'dismiss-blocked-prompt'
  | 'leave-manage-zones'
  | 'close-zone-ui'
  | 'close-document-viewer'
  | 'close-canvas'
  | 'leave-free-view'
  | 'none';

/** The first Escape action that applies. Manage mode and the window's prompts come before closing. */
export function escapeAction(open: OpenState): EscapeAction {
  if (open.freeView) return 'leave-free-view';
  if (open.inlineEditor) return open.itemMenu ? 'close-item-menu' : open.swapMark ? 'clear-swap-mark' : 'none';
  if (open.itemMenu) return 'close-item-menu';
  if (open.swapMark) return 'clear-swap-mark';
  if (open.selectedElement) return 'deselect-element';
  if (open.activeZoneLabel) return 'clear-zone-label';
  if (open.textBox) return 'deselect-text-box';
  if (open.drawing) return 'drawing-off';
  if (open.blockedPrompt) return 'dismiss-blocked-prompt';
  if (open.manageZones) return 'leave-manage-zones';
  if (open.zoneUi) return 'close-zone-ui';
  if (open.documentViewer) return 'close-document-viewer';
  return 'close-canvas';
}

export type SurfaceKeyAction = 'escape' | 'blocked' | 'editor' | 'bold' | 'italic' | 'underline' | 'core' | 'changed' | 'none';

const MODIFIERS = new Set(['Alt', 'AltGraph', 'CapsLock', 'Control', 'Fn', 'FnLock', 'Hyper', 'Meta', 'NumLock', 'OS', 'ScrollLock', 'Shift', 'Super', 'Symbol', 'SymbolLock']);
const MOVEMENT = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown']);

/** Keys that cannot change the document: a modifier alone, caret and page movement, copying, selecting all, function keys. */
function changesNothing(event: KeyFacts, key: string): boolean {
  if (MODIFIERS.has(event.key) || MOVEMENT.has(event.key) || /^F\d{1,2}$/.test(event.key)) return true;
  return event.mod && !event.alt && (key === 'c' || key === 'a');
}

/**
 * What the surface does with a key: Escape's chain, free view's block, format keys, the core's keys, or
 * a possible change ('changed'); 'none' for a key that cannot change the document (holding Ctrl to zoom
 * with the wheel, moving the caret), which must not count as an unsaved change.
 */
export function surfaceKeyAction(event: KeyFacts, open: Pick<OpenState, 'freeView' | 'inlineEditor'>): SurfaceKeyAction {
  if (open.freeView) {
    if (event.shift && (event.key === 'ArrowUp' || event.key === 'ArrowDown')) return 'core';
    return event.key === 'Escape' ? 'escape' : 'blocked';
  }
  if (event.key === 'Escape') return 'escape';
  if (open.inlineEditor) return 'editor';
  const key = event.key.toLowerCase();
  if (event.mod && !event.alt && ['s', 'z', 'y'].includes(key)) return 'core';
  if (event.shift && (event.key === 'ArrowUp' || event.key === 'ArrowDown')) return 'core';
  if (event.key === 'Enter' && !event.shift) return 'core';
  if (event.mod && !event.alt && !event.shift) {
    if (key === 'b') return 'bold';
    if (key === 'i') return 'italic';
    if (key === 'u') return 'underline';
  }
  return changesNothing(event, key) ? 'none' : 'changed';
}
