// Pure address and history helpers of the browser settings. They know nothing of the settings store, so
// the store can use the load-time repairs while it is being built.
import { getDomain } from 'tldts';

export type SearchEngine = 'google' | 'duckduckgo' | 'bing' | 'startpage';

export interface UrlHistoryEntry {
  url: string;
  title: string;
  visitedAt: number;
  profileKey: string;
}

export interface CustomEmbed {
  id: string;
  name: string;
  url: string;
  faviconUrl?: string;
  platformId: string;
  allowedDomains: string[];
}

export type MatchStrength = 'strong' | 'weak';

export interface HistorySuggestion {
  entry: UrlHistoryEntry;
  strength: MatchStrength;
}

export const MAX_HISTORY_ENTRIES = 200;
export const MAX_TITLE_LENGTH = 160;
/** A second visit of the newest address within this time replaces the visit instead of adding one. */
export const VISIT_MERGE_WINDOW_MS = 60_000;

// Hosts of the search engines; the paths and query keys are fixed.
const SEARCH_ENGINE_HOSTS: Record<SearchEngine, string> = {
  google: 'www.google.com',
  duckduckgo: 'duckduckgo.com',
  bing: 'www.bing.com',
  startpage: 'www.startpage.com',
};

const SEARCH_ENGINE_PATHS: Record<SearchEngine, string> = {
  google: '/search',
  duckduckgo: '/',
  bing: '/search',
  startpage: '/do/search',
};

export const searchEngineUrls: Record<SearchEngine, string> = Object.fromEntries(
  (Object.keys(SEARCH_ENGINE_HOSTS) as SearchEngine[]).map((key) => [
    key,
    `https://${SEARCH_ENGINE_HOSTS[key]}${SEARCH_ENGINE_PATHS[key]}?q=`,
  ]),
) as Record<SearchEngine, string>;

export const DEFAULT_SEARCH_ENGINE: SearchEngine = 'google';
export const DEFAULT_BROWSER_HOME_URL = `https://${SEARCH_ENGINE_HOSTS.google}/`;

export function isSearchEngine(value: unknown): value is SearchEngine {
  return typeof value === 'string' && Object.hasOwn(SEARCH_ENGINE_HOSTS, value);
}

function parseUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** Code-point slice, so a cut never splits a character. */
const firstChars = (text: string, count: number) =>
  text.length <= count ? text : Array.from(text).slice(0, count).join('');

export function normalizeHost(host: string): string {
  let out = host.trim().toLowerCase();
  if (out.startsWith('[')) out = out.slice(1);
  if (out.endsWith(']')) out = out.slice(0, -1);
  if (out.endsWith('.')) out = out.slice(0, -1);
  return out;
}

export function isPrivateIPv4(host: string): boolean {
  const parts = host.split('.');
  if (parts.length !== 4 || !parts.every((part) => /^\d{1,3}$/.test(part))) return false;
  const [a, b] = parts.map(Number);
  if (parts.some((part) => Number(part) > 255)) return false;
  return (
    a === 0 ||
    a === 10 ||
    a === 127 ||
    a >= 224 ||
    (a === 169 && b === 254) ||
    (a === 172 && b >= 16 && b <= 31) ||
    (a === 192 && b === 168) ||
    (a === 100 && b >= 64 && b <= 127) ||
    (a === 198 && (b === 18 || b === 19))
  );
}

// The IPv4 address an IPv4-compatible IPv6 host (::a.b.c.d, or ::7f00:1 as the URL parser writes it)
// carries.
function compatibleIPv4(host: string): string | null {
  const dotted = /^::(\d{1,3}(?:\.\d{1,3}){3})$/.exec(host);
  if (dotted) return dotted[1];
  const hex = /^::([0-9a-f]{1,4}):([0-9a-f]{1,4})$/.exec(host);
  if (!hex) return null;
  const [high, low] = [Number.parseInt(hex[1], 16), Number.parseInt(hex[2], 16)];
  return [high >> 8, high & 255, low >> 8, low & 255].join('.');
}

/** True for local, loopback, link-local and private hosts. */
export function isLocalHost(host: string): boolean {
  const h = normalizeHost(host);
  const compatible = compatibleIPv4(h);
  return (
    ['', 'localhost', '0.0.0.0', '::', '::1', '0:0:0:0:0:0:0:1'].includes(h) ||
    (compatible !== null && isPrivateIPv4(compatible)) ||
    h.endsWith('.localhost') ||
    h.endsWith('.local') ||
    h.startsWith('::ffff:') ||
    h.startsWith('fe80:') ||
    (h.includes(':') && (h.startsWith('fc') || h.startsWith('fd'))) ||
    isPrivateIPv4(h)
  );
}

/** The domains a locked tile of the address may show. */
export function allowedDomainsForUrl(address: string): string[] {
  const host = normalizeHost(parseUrl(address)?.hostname ?? '');
  if (!host) return [];
  if (isLocalHost(host)) return [host];
  const out: string[] = [];
  const add = (item: string) => {
    let clean = item.trim().toLowerCase();
    if (clean.endsWith('.')) clean = clean.slice(0, -1);
    if (clean && !out.includes(clean)) out.push(clean);
  };
  add(host);
  const domain = getDomain(host, { allowPrivateDomains: true });
  if (domain && !isLocalHost(domain)) {
    add(domain);
    add(`*.${domain}`);
  }
  return out;
}

/** Completes typed text to an address: http for local hosts, https otherwise. */
export function normalizeTypedUrl(text: string): string {
  const trimmed = text.trim();
  if (trimmed.startsWith('http://') || trimmed.startsWith('https://')) return trimmed;
  const asHttp = parseUrl(`http://${trimmed}`);
  return asHttp && isLocalHost(asHttp.hostname) ? `http://${trimmed}` : `https://${trimmed}`;
}

export function faviconUrlFor(address: string): string | undefined {
  const url = parseUrl(address);
  if (!url || (url.protocol !== 'http:' && url.protocol !== 'https:')) return undefined;
  return new URL('/favicon.ico', url.origin).href;
}

/** The address without credentials, query and fragment; null for anything but http and https. */
export function sanitizeHistoryUrl(address: string): string | null {
  const url = parseUrl(address);
  if (!url || (url.protocol !== 'http:' && url.protocol !== 'https:')) return null;
  url.username = '';
  url.password = '';
  url.search = '';
  url.hash = '';
  return url.href;
}

export function clipHistoryTitle(title: string): string {
  return firstChars(title.trim(), MAX_TITLE_LENGTH);
}

/** The history after a visit; the same list when the visit is not recorded. */
export function addVisit(
  history: readonly UrlHistoryEntry[],
  url: string,
  title: string,
  profileKey: string,
  now: number,
): readonly UrlHistoryEntry[] {
  if (!url || url.startsWith('about:') || url.startsWith('data:') || !profileKey) return history;
  const clean = sanitizeHistoryUrl(url);
  if (clean === null) return history;
  const entry: UrlHistoryEntry = { url: clean, title: clipHistoryTitle(title), visitedAt: now, profileKey };
  const newest = history[0];
  const merges =
    newest !== undefined &&
    newest.url === clean &&
    newest.profileKey === profileKey &&
    now - newest.visitedAt < VISIT_MERGE_WINDOW_MS;
  const next = merges ? [entry, ...history.slice(1)] : [entry, ...history];
  return next.slice(0, MAX_HISTORY_ENTRIES);
}

/** The history with the newest matching entry retitled; the same list when nothing changes. */
export function setVisitTitle(
  history: readonly UrlHistoryEntry[],
  url: string,
  title: string,
  profileKey: string,
): readonly UrlHistoryEntry[] {
  if (!url || !title || !profileKey) return history;
  const clean = sanitizeHistoryUrl(url);
  if (clean === null) return history;
  const clipped = clipHistoryTitle(title);
  const index = history.findIndex((entry) => entry.url === clean && entry.profileKey === profileKey);
  if (index < 0 || history[index].title === clipped) return history;
  return history.map((entry, i) => (i === index ? { ...entry, title: clipped } : entry));
}

const DOMAIN_LIKE = /^(?:www\.)?[a-z0-9.-]+\.[a-z]{2,}(?:$|[/:?#])/i;

// With the port: "localhost:5173" finds the visits of that server, not of every local one.
function hostAndPath(url: URL): string {
  return `${url.host}${url.pathname}`.toLowerCase();
}

function titleKey(entry: UrlHistoryEntry): string {
  const title = entry.title.trim();
  if (!title) return '';
  let asAddress: string | null = null;
  if (title === entry.url || /^https?:\/\//i.test(title)) asAddress = title;
  else if (DOMAIN_LIKE.test(title)) asAddress = `https://${title}`;
  const parsed = asAddress === null ? null : parseUrl(asAddress);
  return parsed ? hostAndPath(parsed) : title.toLowerCase();
}

/** How well an entry matches a lower-cased query, or null when it does not. */
export function matchStrength(entry: UrlHistoryEntry, q: string): MatchStrength | null {
  const parsed = parseUrl(entry.url);
  const addressKey = parsed ? hostAndPath(parsed) : entry.url.toLowerCase();
  const titleText = titleKey(entry);
  if (!addressKey.includes(q) && !titleText.includes(q)) return null;
  const host = parsed ? parsed.hostname.toLowerCase() : '';
  const bareHost = host.startsWith('www.') ? host.slice(4) : host;
  const strong =
    addressKey.startsWith(q) ||
    (titleText !== '' && titleText.startsWith(q)) ||
    host.startsWith(q) ||
    bareHost.startsWith(q) ||
    host.startsWith(`www.${q}`);
  return strong ? 'strong' : 'weak';
}

export function suggestFrom(
  history: readonly UrlHistoryEntry[],
  query: string,
  limit: number,
  profileKey: string,
): HistorySuggestion[] {
  if (!query || !profileKey) return [];
  const q = query.toLowerCase();
  const taken = new Set<string>();
  const matches: HistorySuggestion[] = [];
  for (const entry of history) {
    if (entry.profileKey !== profileKey || taken.has(entry.url)) continue;
    const strength = matchStrength(entry, q);
    if (strength === null) continue;
    taken.add(entry.url);
    matches.push({ entry, strength });
  }
  const rank = (s: MatchStrength) => (s === 'strong' ? 0 : 1);
  matches.sort((a, b) => rank(a.strength) - rank(b.strength) || b.entry.visitedAt - a.entry.visitedAt);
  return matches.slice(0, Math.max(0, limit));
}

/** Icons of the old favicon-service form, which are replaced by the site's own icon on load. */
function isOldFaviconServiceUrl(value: unknown): boolean {
  if (typeof value !== 'string') return false;
  const url = parseUrl(value);
  if (!url || url.hostname !== SEARCH_ENGINE_HOSTS.google) return false;
  const segments = url.pathname.split('/').filter(Boolean);
  return segments[0] === 's2' && segments[1] === 'favicons';
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

/** Load-time repair of the stored custom resources. Entries that are not objects are dropped. */
export function normalizeCustomEmbeds(value: unknown): CustomEmbed[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isRecord).map((stored) => {
    const url = stored.url as string;
    const address = typeof url === 'string' ? url : String(url);
    const favicon =
      isOldFaviconServiceUrl(stored.faviconUrl) || !stored.faviconUrl
        ? faviconUrlFor(address)
        : (stored.faviconUrl as string);
    const allowedDomains =
      Array.isArray(stored.allowedDomains) && stored.allowedDomains.length > 0
        ? (stored.allowedDomains as string[])
        : allowedDomainsForUrl(address);
    return {
      id: stored.id as string,
      name: stored.name as string,
      url,
      ...(favicon !== undefined ? { faviconUrl: favicon } : {}),
      platformId: stored.platformId as string,
      allowedDomains,
    };
  });
}

/** Load-time repair of the stored history: valid entries only, newest first, at most 200. */
export function normalizeUrlHistory(value: unknown): UrlHistoryEntry[] {
  if (!Array.isArray(value)) return [];
  const out: UrlHistoryEntry[] = [];
  for (const stored of value) {
    if (!isRecord(stored) || typeof stored.url !== 'string' || typeof stored.profileKey !== 'string') continue;
    const url = sanitizeHistoryUrl(stored.url);
    if (url === null) continue;
    const title = clipHistoryTitle(typeof stored.title === 'string' ? stored.title : '');
    const visitedAt =
      typeof stored.visitedAt === 'number' && Number.isFinite(stored.visitedAt) ? stored.visitedAt : 0;
    out.push({ url, title, visitedAt, profileKey: stored.profileKey });
  }
  out.sort((a, b) => b.visitedAt - a.visitedAt);
  return out.slice(0, MAX_HISTORY_ENTRIES);
}

const SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;

/** Whether typed text is an address rather than a search. */
export function looksLikeUrl(text: string): boolean {
  if (/\s/.test(text)) return false;
  if (SCHEME.test(text)) return true;
  if (/^(?:localhost|[\d.]+)(?::\d+)?(?:\/.*)?$/i.test(text)) return true;
  return text.includes('.') && /^[a-z0-9.-]+(?::\d+)?(?:[/?#].*)?$/i.test(text);
}

/** Typed text as an address: the home page when empty, the text itself or with https, else a search. */
export function resolveTypedAddress(text: string, home: string, search: (query: string) => string): string {
  const trimmed = text.trim();
  if (!trimmed) return home;
  if (looksLikeUrl(trimmed)) return SCHEME.test(trimmed) ? trimmed : `https://${trimmed}`;
  return search(trimmed);
}

export interface AddressSuggestion {
  kind: 'history' | 'search';
  label: string;
  detail?: string;
  target: string;
}

export const MAX_ADDRESS_SUGGESTIONS = 8;

/** Strong history matches, then the remote suggestions, then weak matches: at most 8, no repeats. */
export function buildAddressSuggestions(
  typed: string,
  history: readonly HistorySuggestion[],
  remote: readonly string[],
  search: (query: string) => string,
): AddressSuggestion[] {
  const items: AddressSuggestion[] = [];
  const urls = new Set<string>();
  const labels = new Set<string>();
  const full = () => items.length >= MAX_ADDRESS_SUGGESTIONS;
  const addHistory = (strength: MatchStrength) => {
    for (const { entry } of history.filter((match) => match.strength === strength)) {
      if (full()) return;
      if (urls.has(entry.url)) continue;
      urls.add(entry.url);
      items.push({ kind: 'history', label: entry.title || entry.url, detail: entry.url, target: entry.url });
    }
  };
  addHistory('strong');
  const typedKey = typed.trim().toLowerCase();
  for (const suggestion of remote) {
    if (full()) break;
    const text = suggestion.trim();
    const key = text.toLowerCase();
    if (!text || key === typedKey || labels.has(key)) continue;
    const target = search(text);
    if (urls.has(target)) continue;
    labels.add(key);
    urls.add(target);
    items.push({ kind: 'search', label: text, target });
  }
  addHistory('weak');
  return items;
}

/** Remote suggestions by query: up to 6 texts each, at most 32 queries, the oldest dropped first. */
export class SuggestionCache {
  private readonly entries = new Map<string, string[]>();
  constructor(private readonly limit = 32) {}
  get(query: string): string[] | undefined {
    return this.entries.get(query);
  }
  set(query: string, texts: string[]): string[] {
    const kept = texts.slice(0, 6);
    this.entries.delete(query);
    this.entries.set(query, kept);
    while (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value as string);
    return kept;
  }
}

/** The selection after an arrow key: none, first … last, cyclically; -1 is none. */
export function moveSelection(current: number, count: number, direction: 1 | -1): number {
  if (count <= 0) return -1;
  if (direction === 1) return current + 1 >= count ? -1 : current + 1;
  if (current === -1) return count - 1;
  return current - 1;
}
