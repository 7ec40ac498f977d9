// When a tile's profile folder may be deleted: never a locked app's from a plain tile, never one that
// another tile of the canvas still uses, and only once the tile's web views are gone (the caller's order).
import type { BrowserProfileMode } from '$lib/api/browserCommands';

export interface ProfileUser {
  structureId: string;
  profileMode: BrowserProfileMode;
  profileId: string | null;
  lockedApp: unknown;
}

export function profileToDelete(tile: ProfileUser, others: Iterable<ProfileUser>): string | null {
  if (tile.profileMode !== 'isolated' || !tile.profileId || tile.lockedApp) return null;
  if (tile.profileId.startsWith('locked-')) return null;
  for (const other of others) {
    if (other.structureId !== tile.structureId && other.profileId === tile.profileId) return null;
  }
  return tile.profileId;
}

/** "I Trust this Link" hands only web addresses to the system's browser. */
export function canTrustLink(url: string): boolean {
  try {
    const { protocol } = new URL(url);
    return protocol === 'http:' || protocol === 'https:';
  } catch {
    return false;
  }
}
