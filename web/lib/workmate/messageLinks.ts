// Addresses a shown message may open or load: web-search result links, and the images that legacy
// markers in stored user messages name.
import { assetUrl } from '$lib/bridge/assets';

/** The link of a web-search result when it may open in the system browser: http and https only. */
export function openableResultLink(url: unknown): string | null {
  if (typeof url !== 'string') return null;
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.href : null;
  } catch {
    return null;
  }
}

const IMAGE_MARKER = /^\[Image attachment(?: #\d+ of \d+)? available at: (.+?)(?: \(id:[^)]*\))?\]?$/s;

/**
 * The address of the image a legacy marker names, for a user's own message only: an assistant's text
 * cannot make the panel load a file. The asset scheme serves only files inside its folders.
 */
export function legacyImageMarkerUrl(text: string, role: string): string | null {
  if (role !== 'user') return null;
  const path = IMAGE_MARKER.exec(text.trim())?.[1]?.trim();
  return path && path.startsWith('/') ? assetUrl(path) : null;
}
