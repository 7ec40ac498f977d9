// Small helpers over the Workbench records: the state of a new Workbench, the reference of an unlinked
// folder, and a lenient reading of a UI state that came from a stored canvas or an older panel.
import type { Workbench, WorkbenchUiState, WorkbenchWorkspaceRef } from './types';

export const defaultUiState = (): WorkbenchUiState => ({
  openTabs: [],
  activePath: null,
  selectedAgent: 'codex',
  selectedModel: 'gpt-5.5',
  reasoningEffort: 'none',
  accessMode: 'default',
  selectedRunId: null,
  selectedChatId: null,
  chatOpen: true,
  sidebarView: 'chats',
  diffPanelMode: 'lastTurn',
  panelSizes: { sidebar: 280, bottom: 260 },
});

export const unlinkedWorkspace = (): WorkbenchWorkspaceRef => ({ provider: 'local-folder', locator: { path: '' } });

/** The linked folder's path, or null when none is linked. */
export function linkedPath(workbench: Pick<Workbench, 'workspace'> | null | undefined): string | null {
  const path = workbench?.workspace?.locator?.path;
  return typeof path === 'string' && path !== '' ? path : null;
}

/** The last component of a folder path. */
export function folderName(path: string): string {
  return path.replace(/\/+$/, '').split('/').pop() || path;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const optionalText = (value: unknown, fallback: string | null) =>
  typeof value === 'string' ? value : value === null ? null : fallback;
const size = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : null);

/**
 * A UI state from any value, field by field: a field of the wrong type takes its default. Null when the
 * value is no object at all.
 */
export function readUiState(value: unknown): WorkbenchUiState | null {
  if (!isObject(value)) return null;
  const base = defaultUiState();
  const text = (key: keyof WorkbenchUiState) => (typeof value[key] === 'string' ? (value[key] as string) : (base[key] as string));
  const sizes = isObject(value.panelSizes) ? value.panelSizes : {};
  return {
    openTabs: Array.isArray(value.openTabs) ? value.openTabs.filter((tab): tab is string => typeof tab === 'string') : [],
    activePath: optionalText(value.activePath, null),
    selectedAgent: 'codex',
    selectedModel: text('selectedModel'),
    reasoningEffort: text('reasoningEffort'),
    accessMode: text('accessMode'),
    selectedRunId: optionalText(value.selectedRunId, null),
    selectedChatId: optionalText(value.selectedChatId, null),
    chatOpen: typeof value.chatOpen === 'boolean' ? value.chatOpen : true,
    sidebarView: value.sidebarView === 'explorer' ? 'explorer' : 'chats',
    diffPanelMode: value.diffPanelMode === 'allCurrent' ? 'allCurrent' : 'lastTurn',
    panelSizes: isObject(value.panelSizes) ? { sidebar: size(sizes.sidebar), bottom: size(sizes.bottom) } : { sidebar: null, bottom: null },
  };
}

/** A folder reference from any value; null when it is not one. */
export function readWorkspaceRef(value: unknown): WorkbenchWorkspaceRef | null {
  if (!isObject(value) || typeof value.provider !== 'string' || !isObject(value.locator)) return null;
  if (typeof value.locator.path !== 'string') return null;
  return { provider: value.provider, locator: { path: value.locator.path } };
}
