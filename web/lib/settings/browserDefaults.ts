// The browser tiles' shared defaults, their visit history and the user's custom resources, kept in the
// settings store (so every change is saved and mirrored like any other setting).
import { deleteBrowserProfileDir, fetchSuggestions } from './api';
import {
  addVisit,
  allowedDomainsForUrl,
  DEFAULT_BROWSER_HOME_URL,
  DEFAULT_SEARCH_ENGINE,
  faviconUrlFor,
  isSearchEngine,
  resolveTypedAddress,
  SuggestionCache,
  normalizeTypedUrl,
  searchEngineUrls,
  setVisitTitle,
  suggestFrom,
  type CustomEmbed,
  type HistorySuggestion,
  type SearchEngine,
} from './browserHelpers';
import { settingsStore } from './settingsStore.svelte';

export * from './browserHelpers';

export function getBrowserHomeUrl(): string {
  return settingsStore.current.browserDefaultHomeUrl || DEFAULT_BROWSER_HOME_URL;
}

export function getBrowserSearchEngine(): SearchEngine {
  return settingsStore.current.browserDefaultSearchEngine || DEFAULT_SEARCH_ENGINE;
}

export function getBrowserDownloadFolder(): string | null {
  return settingsStore.current.browserDefaultDownloadFolder ?? null;
}

export function setBrowserDownloadFolder(path: string | null): void {
  settingsStore.update((settings) => ({ ...settings, browserDefaultDownloadFolder: path }));
}

export function buildSearchUrl(query: string, engine: SearchEngine = getBrowserSearchEngine()): string {
  // A stored engine key this build does not know searches with the default engine.
  const base = Object.hasOwn(searchEngineUrls, engine) ? searchEngineUrls[engine] : searchEngineUrls.google;
  return base + encodeURIComponent(query);
}

function setHistory(next: ReturnType<typeof addVisit>): void {
  if (next === settingsStore.current.browserUrlHistory) return;
  settingsStore.update((settings) => ({ ...settings, browserUrlHistory: [...next] }));
}

export function recordBrowserVisit(url: string, title: string, profileKey: string): void {
  setHistory(addVisit(settingsStore.current.browserUrlHistory, url, title, profileKey, Date.now()));
}

export function updateVisitTitle(url: string, title: string, profileKey: string): void {
  setHistory(setVisitTitle(settingsStore.current.browserUrlHistory, url, title, profileKey));
}

export function suggestFromHistory(query: string, limit = 5, profileKey = ''): HistorySuggestion[] {
  return suggestFrom(settingsStore.current.browserUrlHistory, query, limit, profileKey);
}

export function clearBrowserHistory(profileKey?: string): void {
  const history = settingsStore.current.browserUrlHistory;
  setHistory(profileKey ? history.filter((entry) => entry.profileKey !== profileKey) : []);
}

export function getCustomEmbeds(): CustomEmbed[] {
  return settingsStore.current.customEmbeds ?? [];
}

export function customEmbedProfileId(embed: CustomEmbed): string {
  return embed.platformId || `custom-${embed.id}`;
}

export interface CustomEmbedOptions {
  id?: string;
  platformId?: string;
}

export function addCustomEmbed(name: string, address: string, options: CustomEmbedOptions = {}): CustomEmbed {
  const url = normalizeTypedUrl(address);
  const id = options.id?.trim() || crypto.randomUUID();
  const platformId = options.platformId?.trim() || `custom-${id}`;
  let host = '';
  try {
    host = new URL(url).hostname.toLowerCase();
  } catch {
    host = '';
  }
  const faviconUrl = host ? faviconUrlFor(url) : undefined;
  const embed: CustomEmbed = {
    id,
    name: name.trim(),
    url,
    ...(faviconUrl !== undefined ? { faviconUrl } : {}),
    platformId,
    allowedDomains: allowedDomainsForUrl(url),
  };
  settingsStore.update((settings) => ({ ...settings, customEmbeds: [...getCustomEmbeds(), embed] }));
  return embed;
}

/** Removes the resource and asks the browser side to delete its locked profile's data. */
export function removeCustomEmbed(id: string): void {
  const embeds = getCustomEmbeds();
  const found = embeds.find((embed) => embed.id === id);
  if (!found) return;
  settingsStore.update((settings) => ({ ...settings, customEmbeds: embeds.filter((embed) => embed.id !== id) }));
  try {
    const profileId = `locked-${customEmbedProfileId(found)}`;
    void Promise.resolve(deleteBrowserProfileDir(profileId)).catch(() => {});
  } catch {
    // A failed deletion leaves the data in place.
  }
}

const suggestionCache = new SuggestionCache();

/** Typed text as the address a tile opens, searching with the tile's engine when it has a known one. */
export function resolveAddressInput(text: string, engineOverride?: string | null): string {
  const engine = isSearchEngine(engineOverride) ? engineOverride : getBrowserSearchEngine();
  return resolveTypedAddress(text, getBrowserHomeUrl(), (query) => buildSearchUrl(query, engine));
}

/** The suggestion service's texts for a query; nothing on failure (and nothing cached then). */
export async function remoteSuggestions(query: string, label?: string): Promise<string[]> {
  if (!query) return [];
  const cached = suggestionCache.get(query);
  if (cached) return cached;
  try {
    const texts = await fetchSuggestions(query, label);
    return suggestionCache.set(query, Array.isArray(texts) ? texts.filter((t) => typeof t === 'string') : []);
  } catch (error) {
    // A newer request of the same tile ended this one: nothing went wrong.
    if (!String((error as { message?: unknown })?.message ?? error).includes('superseded')) console.warn('[Browser] fetch suggestions failed:', error);
    return [];
  }
}
