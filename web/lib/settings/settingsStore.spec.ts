import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/bridge', () => ({ invoke: vi.fn() }));

import { invoke } from '$lib/bridge';
import { defaultSettings, loadSettings, SETTINGS_STORAGE_KEY } from './settingsStore.svelte';

const stored = (text: string | null) => ({ getItem: () => text });
const DEFAULT_DIAGNOSTICS = { usageAnalytics: false, automaticErrorReports: false, localTroubleshootingLog: true };

describe('loadSettings', () => {
  it.each([
    ['nothing stored', null, {}],
    ['not JSON', '{oops', {}],
    ['not an object', '[1,2]', {}],
    ['diagnostics missing', '{"displayName":"Ana"}', { displayName: 'Ana', diagnostics: DEFAULT_DIAGNOSTICS }],
    [
      'only real booleans count',
      '{"diagnostics":{"usageAnalytics":"true","automaticErrorReports":true,"localTroubleshootingLog":0}}',
      { diagnostics: { usageAnalytics: false, automaticErrorReports: true, localTroubleshootingLog: true } },
    ],
    [
      'log off only when stored false',
      '{"diagnostics":{"localTroubleshootingLog":false}}',
      { diagnostics: { ...DEFAULT_DIAGNOSTICS, localTroubleshootingLog: false } },
    ],
    ['unknown response mode', '{"modelResponseMode":"turbo"}', { modelResponseMode: 'calm' }],
    ['known response mode', '{"modelResponseMode":"fast"}', { modelResponseMode: 'fast' }],
    ['history that is not a list', '{"browserUrlHistory":{"a":1}}', { browserUrlHistory: [] }],
  ])('%s', (_name, text, expected) => {
    expect(loadSettings(stored(text))).toEqual({ ...defaultSettings(), ...expected });
  });

  it('keeps unknown members after the known ones', () => {
    const loaded = loadSettings(stored('{"futureThing":{"x":1},"displayName":"Ana"}'));
    expect(Object.keys(loaded)).toEqual([...Object.keys(defaultSettings()), 'futureThing']);
    expect(loaded.futureThing).toEqual({ x: 1 });
  });
});

describe('saving and mirroring', () => {
  beforeEach(() => {
    vi.resetModules();
    localStorage.clear();
    vi.mocked(invoke).mockReset().mockResolvedValue(null);
  });

  const load = () => import('./settingsStore.svelte');
  const storedSettings = () => JSON.parse(localStorage.getItem(SETTINGS_STORAGE_KEY) ?? 'null');

  it('writes the normalised settings and mirrors the diagnostics at start', async () => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, '{"modelResponseMode":"x","extra":true}');
    await load();
    expect(storedSettings()).toEqual({ ...defaultSettings(), extra: true });
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).not.toContain('\n');
    expect(invoke).toHaveBeenCalledWith('set_native_diagnostics_settings', { settings: DEFAULT_DIAGNOSTICS });
  });

  it('saves every change, keeping the other members, and mirrors only changed diagnostics', async () => {
    const store = await load();
    const mirrors = () => vi.mocked(invoke).mock.calls.filter(([cmd]) => cmd === 'set_native_diagnostics_settings').length;
    store.setDisplayName('Ana');
    store.setModelResponseMode('fast');
    expect(mirrors()).toBe(1);
    store.setAutomaticErrorReports(true);
    expect(mirrors()).toBe(2);
    expect(storedSettings()).toMatchObject({ displayName: 'Ana', diagnostics: { automaticErrorReports: true } });
    expect(store.getDiagnosticsSettings()).toEqual({ ...DEFAULT_DIAGNOSTICS, automaticErrorReports: true });
    expect(vi.mocked(invoke).mock.calls.at(-1)).toEqual([
      'set_native_diagnostics_settings',
      { settings: { ...DEFAULT_DIAGNOSTICS, automaticErrorReports: true } },
    ]);
  });

  it('goes on in memory when storage and the mirror both fail', async () => {
    vi.mocked(invoke).mockRejectedValue('Command set_native_diagnostics_settings not allowed');
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const store = await load();
    store.setModelResponseMode('fast');
    expect(store.getModelResponseMode()).toBe('fast');
    expect(store.codexServiceTier()).toBe('fast');
    setItem.mockRestore();
  });

  it('tells derived subscribers only about changes of their own value', async () => {
    const store = await load();
    const seen: boolean[] = [];
    store.usageAnalyticsEnabled.subscribe((on) => seen.push(on));
    store.setDisplayName('Ana');
    store.setUsageAnalytics(true);
    store.setUsageAnalytics(true);
    expect(seen).toEqual([false, true]);
  });
});
