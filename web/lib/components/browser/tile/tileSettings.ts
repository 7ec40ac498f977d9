// The texts and choices of a plain tile's settings card and its questions.
import type { BrowserPermissionEntry, BrowserProfileMode } from '$lib/api/browserCommands';

export const ENGINES: { id: string; name: string }[] = [
  { id: 'google', name: 'Google' },
  { id: 'duckduckgo', name: 'DuckDuckGo' },
  { id: 'bing', name: 'Bing' },
  { id: 'startpage', name: 'Startpage' },
];

export const PROFILE_MODES: { mode: BrowserProfileMode; text: string }[] = [
  { mode: 'shared', text: 'Shared (default) — cookies and logins are shared with other shared tiles' },
  { mode: 'isolated', text: 'Isolated — this tile has its own cookie jar, separate from everything else' },
  { mode: 'incognito', text: 'Incognito — cookies and logins are wiped when the app closes' },
];

/** The engine a tile searches with: no override is Google. */
export const engineOf = (override: string | null): string => override ?? 'google';

export const engineName = (id: string): string => ENGINES.find((engine) => engine.id === id)?.name ?? 'Google';

/** Google is the default, so choosing it stores no override. */
export const engineOverride = (id: string): string | null => (id === 'google' ? null : id);

export function permissionKind(entry: BrowserPermissionEntry): string {
  const kind = entry.kind.replace(/_/g, ' ');
  return kind.charAt(0).toUpperCase() + kind.slice(1);
}

export const permissionAllowed = (entry: BrowserPermissionEntry): boolean => entry.state === 'allow';

export const clearDataMessage = (mode: BrowserProfileMode): string =>
  mode === 'shared'
    ? 'Clear cookies, cache, storage, and history for the shared profile? This will affect every shared tile — you will be signed out of sites across all of them.'
    : 'Clear cookies, cache, storage, and history for this tile’s isolated profile? You will be signed out of sites in this tile.';

export const PROFILE_CHANGE_QUESTION = 'Changing profile mode will reload the tile and any mid-page state will be lost. Continue?';
