// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import {
  hostMatchesPattern,
  lockedAppFromEmbed,
  lockedAppFromPreset,
  LOCKED_APP_PRESETS,
  normalizeLockedApp,
  sanitizeBrowserUrl,
  tileStartUrl,
  urlInLockedApp,
} from './lockedApps';
import { buildTrimScript, LOCKED_SCROLLBAR, siteLockFor, SCROLLBAR_STYLE_ID } from './trimScript';

describe('URL rules', () => {
  it.each([
    ['example.com/x', false, 'https://example.com/x'],
    ['  http://Example.COM  ', false, 'http://example.com/'],
    ['ftp://example.com/', false, null],
    ['javascript:alert(1)', false, null],
    ['http://127.0.0.1:8080/', false, null],
    ['http://127.0.0.1:8080/', true, 'http://127.0.0.1:8080/'],
    [42, true, null],
  ])('sanitizeBrowserUrl(%j, %s)', (text, allowLocal, expected) => {
    expect(sanitizeBrowserUrl(text, allowLocal)).toBe(expected);
  });

  it.each([
    ['a.example.com', '*.example.com', true],
    ['a.b.example.com', '*.example.com', true],
    ['example.com', '*.example.com', false],
    ['badexample.com', '*.example.com', false],
    ['Example.com.', 'example.com', true],
    ['example.com', 'https://example.com/path', true],
    ['x.com', '*.', false],
  ])('%s against %s', (host, pattern, expected) => {
    expect(hostMatchesPattern(host, pattern)).toBe(expected);
  });
});

describe('locked apps', () => {
  const youtube = lockedAppFromPreset(LOCKED_APP_PRESETS.find((p) => p.id === 'youtube')!);

  it('builds from presets and embeds; only Snapchat allows new windows', () => {
    expect(LOCKED_APP_PRESETS.filter((p) => !lockedAppFromPreset(p).blockNewWindows).map((p) => p.id)).toEqual(['snapchat']);
    const local = lockedAppFromEmbed({ id: 'e1', name: 'Dev', url: 'http://localhost:3000', platformId: '', allowedDomains: [] });
    expect(local).toMatchObject({ platformId: 'custom-e1', allowLocal: true, sharedProfile: false, allowedDomains: ['localhost'] });
    expect(lockedAppFromEmbed({ id: 'e2', name: 'Bad', url: 'not a url', platformId: 'custom-e2', allowedDomains: [] }).allowLocal).toBe(false);
  });

  it('normalizes stored records: bad schemes fall back to the preset, or to none for an embed', () => {
    expect(normalizeLockedApp({ platformId: 'youtube', launchUrl: 'file:///etc/passwd' })?.launchUrl).toBe('https://www.youtube.com/');
    expect(normalizeLockedApp({ platformId: 'custom-x', launchUrl: 'file:///etc/passwd' })).toBeNull();
    expect(normalizeLockedApp(null)).toBeNull();
    const app = normalizeLockedApp({ platformId: 'custom-y', launchUrl: 'https://app.example.co.uk/start' })!;
    expect(app).toMatchObject({ label: 'Social Media', trimmedApp: true, blockNewWindows: true, allowLocal: false });
    // A local launch page grants nothing by itself.
    expect(normalizeLockedApp({ platformId: 'custom-z', launchUrl: 'http://127.0.0.1:5173/' })).toMatchObject({ launchUrl: 'http://127.0.0.1:5173/', allowLocal: false });
    expect(app.allowedDomains).toEqual(['app.example.co.uk', 'example.co.uk', '*.example.co.uk']);
  });

  it('starts a locked tile inside its domains only', () => {
    expect(urlInLockedApp('https://m.youtube.com/watch', youtube)).toBe(true);
    expect(urlInLockedApp('https://evil.test/', youtube)).toBe(false);
    expect(tileStartUrl('https://evil.test/', youtube)).toBe(youtube.launchUrl);
    expect(tileStartUrl('', null, false, 'https://home.test/')).toBe('https://home.test/');
    expect(tileStartUrl('http://10.0.0.2/', null, false, 'https://home.test/')).toBe('https://home.test/');
    expect(tileStartUrl('http://10.0.0.2/', null, true)).toBe('http://10.0.0.2/');
  });

  it('gives a locked tile its lock and trim script', () => {
    const lock = siteLockFor(youtube)!;
    expect(lock).toMatchObject({ platformId: 'youtube', blockNewWindows: true, allowedDomains: youtube.allowedDomains });
    expect(lock.initializationScript).toContain('__elvora_browser_trim_youtube');
    expect(siteLockFor(null)).toBeUndefined();
  });
});

describe('trim script', () => {
  it('installs both styles once; running it twice changes nothing', () => {
    const script = buildTrimScript({ scriptKey: 'chrome', hideSelectors: ['.ad'], fillSelectors: [], scrollbar: LOCKED_SCROLLBAR });
    document.head.innerHTML = '<title>x</title>';
    // jsdom has no constructed style sheets: the style-element path.
    new Function(script)();
    const first = document.head.innerHTML;
    new Function(script)();
    expect(document.head.innerHTML).toBe(first);
    expect(document.querySelectorAll('#__elvora_browser_trim_chrome')).toHaveLength(1);
    expect(document.head.lastElementChild?.id).toBe(SCROLLBAR_STYLE_ID);
    expect(document.getElementById('__elvora_browser_trim_chrome')?.textContent).toContain('.ad { display: none !important;');
  });

  it('swallows errors inside the page', () => {
    const script = buildTrimScript({ scriptKey: 'k', scrollbar: LOCKED_SCROLLBAR });
    const original = document.createElement;
    document.createElement = () => {
      throw new Error('boom');
    };
    try {
      expect(() => new Function(script)()).not.toThrow();
    } finally {
      document.createElement = original;
    }
  });
});
