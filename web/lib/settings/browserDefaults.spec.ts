import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/bridge', () => ({ invoke: vi.fn(() => Promise.resolve(null)) }));

import { invoke } from '$lib/bridge';
import {
  addCustomEmbed,
  buildAddressSuggestions,
  getBrowserHomeUrl,
  looksLikeUrl,
  moveSelection,
  remoteSuggestions,
  resolveAddressInput,
  addVisit,
  allowedDomainsForUrl,
  buildSearchUrl,
  clearBrowserHistory,
  getCustomEmbeds,
  isLocalHost,
  normalizeCustomEmbeds,
  normalizeTypedUrl,
  normalizeUrlHistory,
  recordBrowserVisit,
  removeCustomEmbed,
  sanitizeHistoryUrl,
  suggestFrom,
  type UrlHistoryEntry,
} from './browserDefaults';
import { defaultSettings, settingsStore } from './settingsStore.svelte';

describe('address helpers', () => {
  it.each([
    ['', true],
    [' LocalHost. ', true],
    ['[::1]', true],
    ['printer.local', true],
    ['app.localhost', true],
    ['fe80::1', true],
    ['fd12::1', true],
    ['fdroid.org', false],
    ['10.1.2.3', true],
    ['172.31.0.1', true],
    ['172.32.0.1', false],
    ['100.64.0.1', true],
    ['198.19.0.1', true],
    ['224.0.0.1', true],
    ['256.1.1.1', false],
    ['8.8.8.8', false],
    ['[::7f00:1]', true],
    ['::127.0.0.1', true],
    ['::a00:1', true],
    ['::808:808', false],
    ['example.com', false],
  ])('isLocalHost(%j) is %s', (host, local) => {
    expect(isLocalHost(host)).toBe(local);
  });

  it.each([
    ['localhost:5173/app', 'http://localhost:5173/app'],
    ['  example.com ', 'https://example.com'],
    ['192.168.1.4', 'http://192.168.1.4'],
    ['http://x.test', 'http://x.test'],
    ['HTTP://x.test', 'https://HTTP://x.test'],
    ['not a host', 'https://not a host'],
  ])('normalizeTypedUrl(%j)', (text, address) => {
    expect(normalizeTypedUrl(text)).toBe(address);
  });

  it.each([
    ['https://docs.example.co.uk/a', ['docs.example.co.uk', 'example.co.uk', '*.example.co.uk']],
    ['https://example.com./', ['example.com', '*.example.com']],
    ['https://user.github.io/x', ['user.github.io', '*.user.github.io']],
    ['http://localhost:3000', ['localhost']],
    ['http://192.168.0.9/', ['192.168.0.9']],
    ['not an address', []],
  ])('allowedDomainsForUrl(%j)', (address, domains) => {
    expect(allowedDomainsForUrl(address)).toEqual(domains);
  });

  it.each([
    ['https://u:p@x.test/a?q=1#f', 'https://x.test/a'],
    ['http://x.test', 'http://x.test/'],
    ['ftp://x.test/a', null],
    ['garbage', null],
  ])('sanitizeHistoryUrl(%j)', (address, clean) => {
    expect(sanitizeHistoryUrl(address)).toBe(clean);
  });

  it('builds search addresses with the query encoded', () => {
    expect(buildSearchUrl('a b&c', 'startpage')).toBe('https://www.startpage.com/do/search?q=a%20b%26c');
  });
});

describe('history', () => {
  const A = 'https://a.test/';
  const B = 'https://b.test/';
  const visits = (steps: [string, string, number][]) =>
    steps.reduce<readonly UrlHistoryEntry[]>((h, [url, title, at]) => addVisit(h, url, title, 'p', at), []);

  it.each([
    ['30 s apart merge into the later visit', [[A, 'one', 0], [A, 'two', 30_000]], [[A, 'two', 30_000]]],
    ['61 s apart stay two', [[A, 'one', 0], [A, 'two', 61_000]], [[A, 'two', 61_000], [A, 'one', 0]]],
    ['only the newest is compared', [[A, 'a', 0], [B, 'b', 1], [A, 'a', 2]], [[A, 'a', 2], [B, 'b', 1], [A, 'a', 0]]],
    ['about:, data: and non-http are skipped', [['about:blank', '', 0], ['data:text/plain,x', '', 1], ['ftp://f/', '', 2]], []],
    ['query, fragment and credentials are dropped', [['https://u:p@a.test/?t=1#x', ' t ', 5]], [[A, 't', 5]]],
  ] as [string, [string, string, number][], [string, string, number][]][])('%s', (_name, steps, expected) => {
    expect(visits(steps).map((e) => [e.url, e.title, e.visitedAt])).toEqual(expected);
  });

  it('skips visits without a profile and clips long titles', () => {
    expect(addVisit([], A, 't', '', 0)).toEqual([]);
    expect(addVisit([], A, ` ${'t'.repeat(200)} `, 'p', 0)[0].title).toBe('t'.repeat(160));
  });

  it('suggests per profile, each address once, strong before weak', () => {
    const entry = (url: string, title: string, visitedAt: number, profileKey = 'p') => ({ url, title, visitedAt, profileKey });
    const history = [
      entry('https://x.test/docs/news', 'Docs', 50),
      entry('https://www.news.test/', '', 40),
      entry('https://www.news.test/', 'again', 30),
      entry('https://news.other/', '', 60, 'q'),
      entry('https://y.test/', 'news.site/today', 10),
    ];
    const got = suggestFrom(history, 'News', 5, 'p').map((s) => [s.entry.visitedAt, s.strength]);
    expect(got).toEqual([[40, 'strong'], [10, 'strong'], [50, 'weak']]);
    expect(suggestFrom(history, '', 5, 'p')).toEqual([]);
  });

  it('tells local servers apart by their port', () => {
    const entry = (url: string, visitedAt: number) => ({ url, title: '', visitedAt, profileKey: 'p' });
    const history = [entry('http://localhost:5173/app', 2), entry('http://localhost:3000/', 1)];
    expect(suggestFrom(history, 'localhost:5173', 5, 'p').map((s) => s.entry.visitedAt)).toEqual([2]);
    expect(suggestFrom(history, 'localhost', 5, 'p').map((s) => s.entry.visitedAt)).toEqual([2, 1]);
  });

  it('repairs stored history: drops bad entries, sorts newest first', () => {
    const repaired = normalizeUrlHistory([
      { url: 'https://a.test/?x', profileKey: 'p', visitedAt: 1, title: 7 },
      { url: 'javascript:alert(1)', profileKey: 'p', visitedAt: 9 },
      { url: 'https://b.test/', profileKey: 'p', visitedAt: Infinity },
      null,
      { url: 'https://c.test/', visitedAt: 5 },
      { url: 'https://d.test/', profileKey: 'p', visitedAt: 3, title: 'd' },
    ]);
    expect(repaired).toEqual([
      { url: 'https://d.test/', title: 'd', visitedAt: 3, profileKey: 'p' },
      { url: 'https://a.test/', title: '', visitedAt: 1, profileKey: 'p' },
      { url: 'https://b.test/', title: '', visitedAt: 0, profileKey: 'p' },
    ]);
  });

  it('clears one profile or all through the store', () => {
    settingsStore.set(defaultSettings());
    recordBrowserVisit(A, 'a', 'p');
    recordBrowserVisit(B, 'b', 'q');
    clearBrowserHistory('p');
    expect(settingsStore.current.browserUrlHistory.map((e) => e.profileKey)).toEqual(['q']);
    clearBrowserHistory();
    expect(settingsStore.current.browserUrlHistory).toEqual([]);
  });
});

describe('custom resources', () => {
  beforeEach(() => {
    settingsStore.set(defaultSettings());
    vi.mocked(invoke).mockClear();
  });

  it('adds a completed resource and removes it with its locked profile', () => {
    const embed = addCustomEmbed('  Board ', 'board.example.com/x', { id: ' e1 ' });
    expect(embed).toEqual({
      id: 'e1',
      name: 'Board',
      url: 'https://board.example.com/x',
      faviconUrl: 'https://board.example.com/favicon.ico',
      platformId: 'custom-e1',
      allowedDomains: ['board.example.com', 'example.com', '*.example.com'],
    });
    removeCustomEmbed('missing');
    expect(getCustomEmbeds()).toHaveLength(1);
    expect(invoke).not.toHaveBeenCalledWith('browser_delete_profile_dir', expect.anything());
    removeCustomEmbed('e1');
    expect(getCustomEmbeds()).toEqual([]);
    expect(invoke).toHaveBeenCalledWith('browser_delete_profile_dir', { profileId: 'locked-custom-e1' });
  });

  it('repairs stored resources on load', () => {
    const [old, bare] = normalizeCustomEmbeds([
      {
        id: '1',
        name: 'n',
        url: 'https://a.example.com/',
        platformId: 'p',
        faviconUrl: 'https://www.google.com/s2/favicons?domain=a.example.com',
        allowedDomains: ['kept.test'],
        stray: true,
      },
      { id: '2', name: 'm', url: 'http://localhost:8080/', platformId: 'q', allowedDomains: [] },
      'not an object',
    ]) as ReturnType<typeof normalizeCustomEmbeds>;
    expect(old).toEqual({
      id: '1',
      name: 'n',
      url: 'https://a.example.com/',
      faviconUrl: 'https://a.example.com/favicon.ico',
      platformId: 'p',
      allowedDomains: ['kept.test'],
    });
    expect(bare.allowedDomains).toEqual(['localhost']);
    expect(bare.faviconUrl).toBe('http://localhost:8080/favicon.ico');
    expect(normalizeCustomEmbeds({})).toEqual([]);
  });
});

describe('typed addresses and suggestions', () => {
  it.each([
    ['example.com', true],
    ['https://x', true],
    ['localhost:3000/app', true],
    ['192.168.1.5:8080', true],
    ['two words', false],
    ['word', false],
    ['sub.example.com?q=1', true],
    ['a.b/c d', false],
  ])('looksLikeUrl(%j) is %s', (text, expected) => {
    expect(looksLikeUrl(text)).toBe(expected);
  });

  it('resolves typed text with the tile engine, a scheme, or the home page', () => {
    expect(resolveAddressInput('localhost:3000/app')).toBe('https://localhost:3000/app');
    expect(resolveAddressInput('http://192.168.1.5/')).toBe('http://192.168.1.5/');
    expect(resolveAddressInput('two words', 'duckduckgo')).toBe('https://duckduckgo.com/?q=two%20words');
    expect(resolveAddressInput('two words', 'unknown')).toBe('https://www.google.com/search?q=two%20words');
    expect(resolveAddressInput('   ')).toBe(getBrowserHomeUrl());
  });

  it('lists strong history, then suggestions without the typed text or repeats, then weak history, at most 8', () => {
    const entry = (url: string, title = '') => ({ url, title, visitedAt: 1, profileKey: 'shared' });
    const search = (q: string) => `https://s.test/?q=${q}`;
    const items = buildAddressSuggestions(
      'ex',
      [
        { entry: entry('https://example.com/', 'Example'), strength: 'strong' },
        { entry: entry('https://www.test/ex'), strength: 'weak' },
      ],
      ['ex', 'Extra', 'extra', '', 'exam', 'e1', 'e2', 'e3', 'e4', 'e5'],
      search,
    );
    expect(items.map((i) => [i.kind, i.label])).toEqual([
      ['history', 'Example'],
      ['search', 'Extra'],
      ['search', 'exam'],
      ['search', 'e1'],
      ['search', 'e2'],
      ['search', 'e3'],
      ['search', 'e4'],
      ['search', 'e5'],
    ]);
    expect(buildAddressSuggestions('q', [{ entry: entry('https://w.test/'), strength: 'weak' }], [], search)).toEqual([
      { kind: 'history', label: 'https://w.test/', detail: 'https://w.test/', target: 'https://w.test/' },
    ]);
  });

  it('moves the selection through none, first … last, cyclically', () => {
    expect([moveSelection(-1, 3, 1), moveSelection(2, 3, 1), moveSelection(-1, 3, -1), moveSelection(0, 3, -1), moveSelection(0, 0, 1)]).toEqual([0, -1, 2, -1, -1]);
  });

  it('caches remote suggestions and caches nothing on failure', async () => {
    vi.mocked(invoke).mockRejectedValueOnce('offline');
    expect(await remoteSuggestions('cache-q')).toEqual([]);
    vi.mocked(invoke).mockResolvedValueOnce(['a', 'b', 'c', 'd', 'e', 'f', 'g']);
    expect(await remoteSuggestions('cache-q')).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
    expect(await remoteSuggestions('cache-q')).toHaveLength(6);
    expect(vi.mocked(invoke).mock.calls.filter(([cmd]) => cmd === 'browser_fetch_suggestions')).toHaveLength(2);
  });

  it('names the asking tile, so that a newer request ends only that tile\'s older one', async () => {
    vi.mocked(invoke).mockResolvedValueOnce([]);
    await remoteSuggestions('label-q', 'bw-0000aaaa-0000bbbb');
    expect(vi.mocked(invoke).mock.calls.at(-1)).toEqual(['browser_fetch_suggestions', { query: 'label-q', label: 'bw-0000aaaa-0000bbbb' }]);
  });
});
