import { describe, expect, it } from 'vitest';
import { acceleratorName, ACCELERATOR_NAMES } from './accelerators';
import { placeTabMenu, placeTileMenu, viewportMenuBox } from './menuPlacement';
import { decodeScriptText, nextZoom, suggestedPageName, withExtension, zoomPercent } from './pageActions';
import { canTrustLink, profileToDelete } from './profiles';

const key = (key: string, mods: Partial<{ ctrl: boolean; shift: boolean; meta: boolean }> = {}, keyCode?: number) => ({
  key,
  keyCode,
  ctrlKey: !!mods.ctrl,
  metaKey: !!mods.meta,
  shiftKey: !!mods.shift,
});

describe('accelerator names', () => {
  it.each([
    [key('F12', { shift: true }), 'F12'],
    [key('t', { ctrl: true }), 'Ctrl+T'],
    [key('T', { meta: true }), 'Ctrl+T'],
    [key('Tab', { ctrl: true, shift: true }), 'Ctrl+Shift+Tab'],
    [key('Del', { ctrl: true, shift: true }), 'Ctrl+Shift+Del'],
    [key('Unidentified', { ctrl: true, shift: true }, 46), 'Ctrl+Shift+Del'],
    [key('N', { ctrl: true, shift: true }), 'Ctrl+Shift+N'],
    [key('=', { ctrl: true }), 'Ctrl+Plus'],
    [key('-', { ctrl: true }), 'Ctrl+Minus'],
    [key('0', { ctrl: true }), 'Ctrl+0'],
    [key('n', { ctrl: true }), null],
    [key('T', { ctrl: true, shift: true }), null],
    [key('t'), null],
  ])('%j → %s', (event, expected) => {
    expect(acceleratorName(event)).toBe(expected);
  });

  it('names only what the native handler names', () => {
    // The native table (src/browser/accelerator_keys.cpp) has exactly these fourteen names.
    expect([...ACCELERATOR_NAMES].sort()).toEqual(
      ['F12', 'Ctrl+Shift+N', 'Ctrl+Shift+Del', 'Ctrl+Shift+Tab', 'Ctrl+Tab', 'Ctrl+0', 'Ctrl+Plus', 'Ctrl+Minus', 'Ctrl+T', 'Ctrl+W', 'Ctrl+L', 'Ctrl+R', 'Ctrl+P', 'Ctrl+S'].sort(),
    );
  });
});

describe('menu placement', () => {
  const box = (left: number, top: number, width: number, height: number) => ({ left, top, width, height, right: left + width, bottom: top + height });
  const win = { width: 1920, height: 1080 };
  const menu = { width: 240, height: 400 };

  it.each([
    ['beside the tile', box(100, 100, 800, 600), box(860, 110, 28, 28), { placement: 'beside', left: 906, top: 110 }],
    ['above the button at the right edge', box(1200, 500, 700, 500), box(1860, 510, 28, 28), { placement: 'above', left: 1648, top: 104 }],
    ['inside the viewport with no room', box(1200, 20, 700, 900), box(1860, 30, 28, 28), { placement: 'viewport' }],
  ])('%s', (_name, tile, button, expected) => {
    expect(placeTileMenu(tile, button, menu, win)).toEqual(expected);
  });

  it('scrolls a viewport menu taller than the viewport and keeps the tab menu on screen', () => {
    expect(viewportMenuBox({ width: 300, height: 60 }, menu)).toEqual({ left: 54, top: 6, maxHeight: 80 });
    expect(placeTabMenu({ x: 1900, y: 50 }, { width: 200, height: 150 }, win)).toEqual({ left: 1716, top: 50 });
    expect(placeTabMenu({ x: 300, y: 500 }, { width: 200, height: 150 }, win)).toEqual({ left: 300, top: 350 });
  });
});

describe('page actions', () => {
  it('zooms in steps within 25 % .. 500 %', () => {
    let zoom = 1;
    for (let i = 0; i < 48; i++) zoom = nextZoom(zoom, { step: 0.1 });
    expect(zoomPercent(zoom)).toBe('500%');
    for (let i = 0; i < 60; i++) zoom = nextZoom(zoom, { step: -0.1 });
    expect(zoom).toBe(0.25);
    expect(nextZoom(3, { value: 1 })).toBe(1);
  });

  it('offers a safe name and completes the extension of the chosen filter', () => {
    expect(suggestedPageName('a/b:c*?"<>|d')).toBe('a_b_c______d.html');
    expect(suggestedPageName('')).toBe('page.html');
    expect(suggestedPageName('x'.repeat(80))).toBe(`${'x'.repeat(60)}.html`);
    expect(withExtension('/tmp/report', 'Web page (HTML)')).toBe('/tmp/report.html');
    expect(withExtension('/tmp/report', null)).toBe('/tmp/report.html');
    expect(withExtension('/tmp/report', 'PDF')).toBe('/tmp/report.pdf');
    expect(withExtension('/tmp/REPORT.PDF', 'Web page (HTML)')).toBe('/tmp/REPORT.PDF');
    expect(withExtension('/tmp/a.htm', 'PDF')).toBe('/tmp/a.htm');
  });

  it('decodes the page markup once, or twice when it is JSON text again', () => {
    expect(decodeScriptText(JSON.stringify('<html></html>'))).toBe('<html></html>');
    expect(decodeScriptText(JSON.stringify(JSON.stringify('<p>"</p>')))).toBe('<p>"</p>');
    expect(decodeScriptText(JSON.stringify('123'))).toBe('123');
    expect(decodeScriptText(null)).toBe('');
  });
});

describe('profiles and links', () => {
  const tile = (structureId: string, profileMode: 'shared' | 'isolated', profileId: string | null, lockedApp: unknown = null) => ({ structureId, profileMode, profileId, lockedApp });

  it.each([
    ['an isolated plain tile alone', tile('a', 'isolated', 'p1'), [], 'p1'],
    ['another tile uses the same id', tile('a', 'isolated', 'p1'), [tile('b', 'isolated', 'p1')], null],
    ['a plain tile naming a locked profile', tile('a', 'isolated', 'locked-youtube'), [], null],
    ['a locked tile', tile('a', 'isolated', 'locked-youtube', {}), [], null],
    ['a shared tile', tile('a', 'shared', null), [], null],
  ])('%s', (_name, me, others, expected) => {
    expect(profileToDelete(me, others)).toBe(expected);
  });

  it.each([
    ['https://a.test/x', true],
    ['http://a.test/', true],
    ['mailto:a@b.test', false],
    ['file:///etc/passwd', false],
    ['nonsense', false],
  ])('trusts %s: %s', (url, expected) => {
    expect(canTrustLink(url)).toBe(expected);
  });
});

describe('home page background', () => {
  it('names image types, escapes the CSS address and applies once', async () => {
    const { cssUrl, homeBackgroundScript, imageMimeType, removeHomeBackgroundScript, toBase64 } = await import('./homeBackground');
    expect(['a.SVG', 'b.jpeg', 'c.webp', 'd.tiff'].map(imageMimeType)).toEqual(['image/svg+xml', 'image/jpeg', 'image/webp', 'image/png']);
    expect(cssUrl("data:x,a'b\\c`d")).toBe("url('data:x,a\\'b\\\\c\\`d')");
    expect(toBase64(new Uint8Array(70000).fill(65))).toBe(btoa('A'.repeat(70000)));
    document.documentElement.innerHTML = '<head></head><body></body>';
    new Function(homeBackgroundScript('data:image/png;base64,AA=='))();
    new Function(homeBackgroundScript('data:image/png;base64,BB=='))();
    const styles = document.querySelectorAll('#__elvora_chrome_home_bg');
    expect(styles).toHaveLength(1);
    expect(styles[0].textContent).toContain("url('data:image/png;base64,BB==')");
    new Function(removeHomeBackgroundScript())();
    expect(document.getElementById('__elvora_chrome_home_bg')).toBeNull();
  });
});
