// What a plain tile's menus hold. The actions themselves are TileControls'.
import type { BrowserTileState } from '$lib/browser/tileState';

export interface TileMenuItem {
  label: string;
  action: string;
  hint?: string;
}

export const TILE_MENU: (TileMenuItem | 'divider')[] = [
  { label: 'New tab', action: 'new-tab', hint: 'Ctrl+T' },
  { label: 'New Incognito tile', action: 'new-incognito', hint: 'Ctrl+Shift+N' },
  'divider',
  { label: 'Find in page', action: 'find', hint: 'Ctrl+F' },
  { label: 'Print', action: 'print', hint: 'Ctrl+P' },
  { label: 'Save page as…', action: 'save-page', hint: 'Ctrl+S' },
  'divider',
  { label: 'Translate page', action: 'translate' },
  { label: 'Reader mode', action: 'reader' },
  'divider',
  { label: 'Downloads', action: 'downloads', hint: 'Ctrl+J' },
  { label: 'Clear browsing data', action: 'clear-data', hint: 'Ctrl+Shift+Del' },
  'divider',
  { label: 'Chrome Settings', action: 'chrome-settings' },
  { label: 'Tile Settings', action: 'tile-settings' },
  'divider',
];

export type ZoomChange = { step: number } | { value: number };

export const ZOOM_BUTTONS: { text: string; title: string; change: ZoomChange }[] = [
  { text: '−', title: 'Zoom out (Ctrl+-)', change: { step: -0.1 } },
  { text: '+', title: 'Zoom in (Ctrl++)', change: { step: 0.1 } },
  { text: 'Reset', title: 'Reset zoom (Ctrl+0)', change: { value: 1 } },
];

export type TabMenuAction = 'close' | 'close-others' | 'close-right' | 'duplicate' | 'pin' | 'reopen';

export interface TabMenuItem {
  label: string;
  action: TabMenuAction;
  enabled: boolean;
}

/** A tab's context menu: a pinned tab is not closed from it, and reopening needs a closed tab. */
export function tabMenuItems(state: BrowserTileState, tabId: string): TabMenuItem[] {
  const pinned = state.tabPinned[tabId] === true;
  return [
    { label: 'Close tab', action: 'close', enabled: !pinned },
    { label: 'Close other tabs', action: 'close-others', enabled: true },
    { label: 'Close tabs to the right', action: 'close-right', enabled: true },
    { label: 'Duplicate tab', action: 'duplicate', enabled: true },
    { label: pinned ? 'Unpin tab' : 'Pin tab', action: 'pin', enabled: true },
    { label: 'Reopen closed tab', action: 'reopen', enabled: state.closedTabStack.length > 0 },
  ];
}
