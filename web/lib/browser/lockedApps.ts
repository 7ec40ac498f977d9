// Locked web applications: the preset table, the record a locked tile carries, and the URL rules the tile
// applies before it asks the native side for anything (the native lock stays the authority).
import {
  allowedDomainsForUrl,
  DEFAULT_BROWSER_HOME_URL,
  isLocalHost,
  normalizeHost,
  type CustomEmbed,
} from '$lib/settings/browserHelpers';

export interface LockedAppPreset {
  id: string;
  label: string;
  badge: string;
  url: string;
  allowedDomains: string[];
  trimSelectors: string[];
  fillSelectors: string[];
  blockNewWindows: boolean;
}

export interface LockedApp {
  platformId: string;
  label: string;
  launchUrl: string;
  allowedDomains: string[];
  trimmedApp: boolean;
  sharedProfile: boolean;
  blockNewWindows: boolean;
  allowLocal: boolean;
}

const preset = (id: string, label: string, badge: string, url: string, allowedDomains: string[], blockNewWindows = true): LockedAppPreset => ({
  id,
  label,
  badge,
  url,
  allowedDomains,
  trimSelectors: [],
  fillSelectors: [],
  blockNewWindows,
});

export const LOCKED_APP_PRESETS: readonly LockedAppPreset[] = [
  preset('instagram', 'Instagram', 'linear-gradient(135deg, #f9ce34 0%, #ee2a7b 55%, #6228d7 100%)', 'https://www.instagram.com/', ['*.instagram.com', '*.facebook.com', '*.meta.com']),
  preset('youtube', 'YouTube', '#ff0000', 'https://www.youtube.com/', ['*.youtube.com', 'youtu.be', '*.google.com']),
  preset('tiktok', 'TikTok', '#111316', 'https://www.tiktok.com/', ['*.tiktok.com']),
  preset('x', 'X', '#000000', 'https://x.com/', ['x.com', '*.x.com', '*.twitter.com']),
  preset('facebook', 'Facebook', '#1877f2', 'https://www.facebook.com/', ['*.facebook.com', '*.fb.com', '*.meta.com']),
  preset('pinterest', 'Pinterest', '#e60023', 'https://www.pinterest.com/', ['*.pinterest.com']),
  preset('reddit', 'Reddit', '#ff4500', 'https://www.reddit.com/', ['*.reddit.com', '*.redditinc.com']),
  preset('snapchat', 'Snapchat', '#fffc00', 'https://web.snapchat.com/', ['*.snapchat.com'], false),
  preset('telegram', 'Telegram', '#26a5e4', 'https://web.telegram.org/', ['web.telegram.org', '*.telegram.org']),
  preset('whatsapp', 'WhatsApp', '#25d366', 'https://web.whatsapp.com/', ['web.whatsapp.com', '*.whatsapp.com', '*.facebook.com', '*.meta.com']),
  preset('buffer', 'Buffer', '#231F20', 'https://buffer.com/', ['buffer.com', '*.buffer.com']),
];

export const CLIPCHAMP: LockedAppPreset = preset('clipchamp', 'Clipchamp', '#5A4CDB', 'https://app.clipchamp.com/', [
  '*.clipchamp.com',
  '*.microsoft.com',
  '*.live.com',
  '*.microsoftonline.com',
  '*.copilot.com',
]);

export const presetById = (id: string | undefined) => LOCKED_APP_PRESETS.find((entry) => entry.id === id);

function parseUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

const isWeb = (url: URL) => url.protocol === 'http:' || url.protocol === 'https:';

/** The normalized http(s) address, or null; local hosts pass only with allowLocal. */
export function sanitizeBrowserUrl(value: unknown, allowLocal: boolean): string | null {
  if (typeof value !== 'string') return null;
  let text = value.trim();
  if (!text.includes('://') && !text.startsWith('//')) text = `https://${text}`;
  const url = parseUrl(text);
  if (!url || !isWeb(url)) return null;
  if (!allowLocal && isLocalHost(url.hostname)) return null;
  return url.href;
}

function normalizePattern(pattern: string): string | null {
  const parsed = parseUrl(pattern);
  let out = (parsed && parsed.hostname ? parsed.hostname : pattern.split('/')[0]).toLowerCase();
  if (out.endsWith('.')) out = out.slice(0, -1);
  if (out === '*.' || out === '*' || out === '') return null;
  return out;
}

/** "*.d" matches strict subdomains of d; any other pattern the identical host. */
export function hostMatchesPattern(host: string, pattern: string): boolean {
  let h = host.toLowerCase();
  if (h.endsWith('.')) h = h.slice(0, -1);
  const p = normalizePattern(pattern);
  if (p === null) return false;
  if (p.startsWith('*.')) return h.endsWith(`.${p.slice(2)}`);
  return h === p;
}

export function urlInLockedApp(address: string, app: LockedApp | null): boolean {
  if (!app) return true;
  const url = parseUrl(address);
  if (!url || !isWeb(url)) return false;
  return app.allowedDomains.some((pattern) => hostMatchesPattern(url.hostname, pattern));
}

const hostIsLocal = (address: string) => {
  const url = parseUrl(address);
  return url !== null && isLocalHost(url.hostname);
};

/** A stored or built record completed against its preset; null when it has no usable launch address. */
export function normalizeLockedApp(record: Partial<LockedApp> | null | undefined): LockedApp | null {
  if (!record || typeof record !== 'object') return null;
  const found = presetById(record.platformId) ?? (record.platformId === CLIPCHAMP.id ? CLIPCHAMP : undefined);
  const launchUrl = typeof record.launchUrl === 'string' && record.launchUrl ? record.launchUrl : (found?.url ?? '');
  // Local access is what the record grants, never inferred from its address: a local launch page without
  // it stays the app's page and is refused when it loads.
  const allowLocal = record.allowLocal === true;
  const start = sanitizeBrowserUrl(launchUrl, true) ?? found?.url ?? null;
  if (!start) return null;
  const stored = Array.isArray(record.allowedDomains) ? record.allowedDomains.filter((d) => typeof d === 'string') : [];
  const allowedDomains = stored.length > 0 ? [...stored] : found ? [...found.allowedDomains] : allowedDomainsForUrl(start);
  return {
    platformId: typeof record.platformId === 'string' ? record.platformId : '',
    label: (typeof record.label === 'string' && record.label) || found?.label || 'Social Media',
    launchUrl: start,
    allowedDomains,
    trimmedApp: record.trimmedApp !== false,
    sharedProfile: record.sharedProfile !== false,
    blockNewWindows: record.blockNewWindows !== false,
    allowLocal,
  };
}

export function lockedAppFromPreset(entry: LockedAppPreset): LockedApp {
  return {
    platformId: entry.id,
    label: entry.label,
    launchUrl: entry.url,
    allowedDomains: [...entry.allowedDomains],
    trimmedApp: true,
    sharedProfile: true,
    blockNewWindows: entry.blockNewWindows,
    allowLocal: false,
  };
}

export function lockedAppFromEmbed(embed: CustomEmbed): LockedApp {
  return {
    platformId: embed.platformId || `custom-${embed.id}`,
    label: embed.name,
    launchUrl: embed.url,
    allowedDomains: allowedDomainsForUrl(embed.url),
    trimmedApp: true,
    sharedProfile: false,
    blockNewWindows: true,
    allowLocal: hostIsLocal(embed.url),
  };
}

/** Where a tile starts: the address when it passes the rules, else the app's launch page or the home page. */
export function tileStartUrl(address: string | null | undefined, app: LockedApp | null, allowLocal = false, home = DEFAULT_BROWSER_HOME_URL): string {
  const fallback = app ? app.launchUrl : home;
  const local = allowLocal && (!app || app.allowLocal);
  const candidate = sanitizeBrowserUrl(address ? address : fallback, local) ?? fallback;
  if (app && !urlInLockedApp(candidate, app)) return fallback;
  return candidate;
}

export const lockedAppTitle = (app: LockedApp | null) =>
  app ? app.label || presetById(app.platformId)?.label || 'Social Media' : 'Google Chrome';

export const isCustomEmbedApp = (app: LockedApp | null) => app !== null && app.platformId.startsWith('custom-');

export { normalizeHost };
