import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/bridge', () => ({ invoke: vi.fn() }));

import { invoke } from '$lib/bridge';
import {
  captureShortcut,
  captureShortcutStatus,
  composeShortcut,
  formatShortcut,
  keyNameFromEvent,
  loadCaptureShortcut,
  normalizeShortcut,
  normalizeShortcutKey,
  recordKey,
  saveCaptureShortcut,
  splitShortcut,
  validateShortcut,
} from './captureShortcut.svelte';

const invokeMock = vi.mocked(invoke);

describe('shortcut text helpers', () => {
  it.each([
    ['Ctrl+Shift+I', 'Ctrl + Shift + I', ['Ctrl', 'Shift', 'I']],
    [' Ctrl + Alt +  K ', 'Ctrl + Alt + K', ['Ctrl', 'Alt', 'K']],
    ['Ctrl++K+', 'Ctrl + K', ['Ctrl', 'K']],
    ['', '', []],
  ])('%j displays as %j', (text, display, keys) => {
    expect(formatShortcut(text)).toBe(display);
    expect(splitShortcut(text)).toEqual(keys);
  });

  it.each([
    ['control', 'Ctrl'],
    [' CTRL ', 'Ctrl'],
    ['option', 'Alt'],
    ['super', 'Cmd'],
    ['Meta', 'Cmd'],
    ['spacebar', 'Space'],
    ['esc', 'Escape'],
    ['return', 'Enter'],
    ['del', 'Delete'],
    ['arrowleft', 'ArrowLeft'],
    ['down', 'ArrowDown'],
    ['k', 'K'],
    ['1', '1'],
    ['é', 'é'], // only a-z change case, as on the native side
    ['f5', 'f5'],
    ['tab', 'tab'], // not in the front end's table
    ['Backspace', 'Backspace'],
    ['  ', ''],
  ])('normalizeShortcutKey(%j) is %j', (key, canonical) => {
    expect(normalizeShortcutKey(key)).toBe(canonical);
  });

  it.each([
    [['Ctrl', 'Shift', 'i'], 'Ctrl+Shift+I'],
    [['shift', 'control', 'k'], 'Shift+Ctrl+K'],
    [['K', 'Ctrl'], 'Ctrl+K'],
    [['Ctrl', 'K', 'L'], 'Ctrl+K'],
    [['Ctrl', ' ', 'K'], 'Ctrl+K'],
    [['Ctrl', 'Alt'], 'Ctrl+Alt'],
    [[], ''],
  ])('composeShortcut(%j) is %j', (keys, composed) => {
    expect(composeShortcut(keys)).toBe(composed);
  });

  it.each([
    [['Ctrl', 'Shift', 'I'], null],
    [['Cmd', 'Space'], null],
    [[], 'Press at least one modifier and one key.'],
    [['', ' '], 'Press at least one modifier and one key.'],
    [['Ctrl', 'Shift'], 'Press at least one modifier and one key.'],
    [['K'], 'Press at least one modifier and one key.'],
    [['Ctrl', 'Control', 'I'], 'Shortcut cannot repeat the same key.'],
    [['Cmd', 'Meta', 'K'], 'Shortcut cannot repeat the same key.'],
    [['Ctrl', 'K', 'k'], 'Shortcut cannot repeat the same key.'],
    [['Ctrl', 'x'.repeat(43)], null], // 48 characters
    [['Ctrl', 'x'.repeat(44)], 'Shortcut must be 48 characters or fewer.'],
    [['Ctrl', 'Ctrl', 'x'.repeat(44)], 'Shortcut must be 48 characters or fewer.'], // length is checked first
  ])('validateShortcut(%j) is %j', (keys, message) => {
    expect(validateShortcut(keys)).toBe(message);
  });

  it.each([
    [{ key: 'Control', code: 'ControlLeft' }, 'Ctrl'],
    [{ key: 'Shift', code: 'ShiftRight' }, 'Shift'],
    [{ key: 'Alt', code: 'AltLeft' }, 'Alt'],
    [{ key: 'Meta', code: 'MetaLeft' }, 'Cmd'],
    [{ key: ' ', code: 'Space' }, 'Space'],
    [{ key: 'Unidentified', code: 'Space' }, 'Space'],
    [{ key: 'Escape', code: 'Escape' }, 'Escape'],
    [{ key: 'i', code: 'KeyI' }, 'I'],
    [{ key: 'F5', code: 'F5' }, 'F5'],
    [{ key: 'ArrowUp', code: 'ArrowUp' }, 'ArrowUp'],
  ])('keyNameFromEvent(%j) is %j', (event, name) => {
    expect(keyNameFromEvent(event)).toBe(name);
  });
});

describe('the shortcut store', () => {
  beforeEach(() => {
    invokeMock.mockReset();
  });

  it('loads the status, defaulting an empty shortcut and a missing error', async () => {
    invokeMock.mockResolvedValueOnce({ shortcut: 'Alt+K', registered: true, error: null });
    await loadCaptureShortcut();
    expect(invokeMock).toHaveBeenCalledWith('get_capture_shortcut');
    expect({ ...captureShortcutStatus }).toEqual({ shortcut: 'Alt+K', registered: true, error: null });
    expect(captureShortcut.current).toBe('Alt+K');

    invokeMock.mockResolvedValueOnce({ shortcut: '', registered: false });
    await expect(loadCaptureShortcut()).resolves.toEqual({ shortcut: 'Ctrl+Shift+I', registered: false, error: null });
    expect(captureShortcut.current).toBe('Ctrl+Shift+I');
  });

  it('passes a failed load to the caller with the host text, leaving the state as it was', async () => {
    invokeMock.mockResolvedValueOnce({ shortcut: 'Alt+K', registered: true, error: null });
    await loadCaptureShortcut();
    invokeMock.mockRejectedValueOnce('lock poisoned');
    await expect(loadCaptureShortcut()).rejects.toBe('lock poisoned');
    expect(captureShortcut.current).toBe('Alt+K');
  });

  it('saves and keeps what the host answers, falling back to the text sent', async () => {
    invokeMock.mockResolvedValueOnce({ shortcut: 'Ctrl+Shift+K', registered: false, error: 'key is taken' });
    await expect(saveCaptureShortcut('ctrl+shift+k')).resolves.toEqual({
      shortcut: 'Ctrl+Shift+K',
      registered: false,
      error: 'key is taken',
    });
    expect(invokeMock).toHaveBeenCalledWith('set_capture_shortcut', { shortcut: 'ctrl+shift+k' });

    invokeMock.mockResolvedValueOnce({ shortcut: '', registered: true, error: null });
    await saveCaptureShortcut('Alt+J');
    expect(captureShortcut.current).toBe('Alt+J');
  });
});

describe('recording keys one by one', () => {
  const record = (names: string[]) => {
    let state = { keys: [] as string[], error: null as string | null };
    const errors: (string | null)[] = [];
    for (const name of names) {
      state = recordKey(state.keys, name);
      errors.push(state.error);
    }
    return { ...state, errors };
  };

  it('asks for a final key until one is pressed', () => {
    const result = record(['Ctrl', 'Shift', 'I']);
    expect(result.errors).toEqual([
      'Press at least one modifier and one key.',
      'Press at least one modifier and one key.',
      null,
    ]);
    expect(normalizeShortcut(result.keys)).toBe('Ctrl+Shift+I');
    expect(normalizeShortcut(result.keys)).toHaveLength(12);
  });

  it('keeps the pressing order in the chips and puts modifiers first in the shortcut', () => {
    const result = record(['I', 'Ctrl']);
    expect(result.keys).toEqual(['I', 'Ctrl']);
    expect(result.error).toBeNull();
    expect(normalizeShortcut(result.keys)).toBe('Ctrl+I');
  });

  it.each([
    [['Ctrl', 'Shift', 'I', 'A'], 'Use one final key. Clear it to choose another.', ['Ctrl', 'Shift', 'I']],
    [['Ctrl', 'I', 'Ctrl'], 'Shortcut cannot repeat the same key.', ['Ctrl', 'I']],
    [['Ctrl', 'Escape'], null, ['Ctrl', 'Escape']],
    [['Ctrl', 'x'.repeat(43)], null, ['Ctrl', 'x'.repeat(43)]],
    [['Ctrl', 'x'.repeat(44)], 'Shortcut must be 48 characters or fewer.', ['Ctrl']],
    [['Ctrl', 'Shift', 'Alt', 'Cmd', 'x'.repeat(29)], null, ['Ctrl', 'Shift', 'Alt', 'Cmd', 'x'.repeat(29)]],
  ])('%j ends with %j and the keys %j', (names, error, keys) => {
    const result = record(names);
    expect(result.error).toBe(error);
    expect(result.keys).toEqual(keys);
  });
});
