// The capture shortcut as the native side reports it, and the rules the front end applies while the user
// records one. The native side normalises and decides; these rules only keep the user from saving a
// shortcut it would refuse.
import { getCaptureShortcut, setCaptureShortcut, type CaptureShortcutStatus } from '$lib/settings/api';

export type { CaptureShortcutStatus };

export const DEFAULT_CAPTURE_SHORTCUT = 'Ctrl+Shift+I';
export const MAX_SHORTCUT_LENGTH = 48;

export const captureShortcutStatus = $state<CaptureShortcutStatus>({
  shortcut: DEFAULT_CAPTURE_SHORTCUT,
  registered: false,
  error: null,
});

const shortcutOnly = $derived(captureShortcutStatus.shortcut);
export const captureShortcut = {
  get current(): string {
    return shortcutOnly;
  },
};

const MODIFIERS = new Set(['Ctrl', 'Shift', 'Alt', 'Cmd']);

const KEY_NAMES: Record<string, string> = {
  CTRL: 'Ctrl',
  CONTROL: 'Ctrl',
  SHIFT: 'Shift',
  ALT: 'Alt',
  OPTION: 'Alt',
  CMD: 'Cmd',
  COMMAND: 'Cmd',
  META: 'Cmd',
  SUPER: 'Cmd',
  SPACE: 'Space',
  SPACEBAR: 'Space',
  ESC: 'Escape',
  ESCAPE: 'Escape',
  ENTER: 'Enter',
  RETURN: 'Enter',
  DEL: 'Delete',
  DELETE: 'Delete',
  UP: 'ArrowUp',
  ARROWUP: 'ArrowUp',
  DOWN: 'ArrowDown',
  ARROWDOWN: 'ArrowDown',
  LEFT: 'ArrowLeft',
  ARROWLEFT: 'ArrowLeft',
  RIGHT: 'ArrowRight',
  ARROWRIGHT: 'ArrowRight',
};

// Only a-z change case, as on the native side, so both sides agree on every other character.
const asciiUpper = (text: string) => text.replace(/[a-z]/g, (c) => c.toUpperCase());
const charCount = (text: string) => [...text].length;

export const isModifierKey = (key: string) => MODIFIERS.has(key);

/** The key names of a shortcut text, without empty parts. */
export function splitShortcut(shortcut: string): string[] {
  return shortcut
    .split('+')
    .map((part) => part.trim())
    .filter((part) => part.length > 0);
}

/** The display form: "Ctrl+Shift+I" reads "Ctrl + Shift + I". */
export function formatShortcut(shortcut: string): string {
  return splitShortcut(shortcut).join(' + ');
}

export function normalizeShortcutKey(key: string): string {
  const trimmed = key.trim();
  const known = KEY_NAMES[asciiUpper(trimmed)];
  if (known) return known;
  return charCount(trimmed) === 1 ? asciiUpper(trimmed) : trimmed;
}

function canonicalKeys(keys: readonly string[]): string[] {
  return keys.map(normalizeShortcutKey).filter((key) => key.length > 0);
}

/** Every modifier in the order given, then the first other key, joined with "+". */
export function composeShortcut(keys: readonly string[]): string {
  const canonical = canonicalKeys(keys);
  const modifiers = canonical.filter(isModifierKey);
  const finalKey = canonical.find((key) => !isModifierKey(key));
  return (finalKey === undefined ? modifiers : [...modifiers, finalKey]).join('+');
}

/** The shortcut text of a key list; the same as `composeShortcut`. */
export const normalizeShortcut = composeShortcut;

/** The message that stops a key list from being saved, or null when it may be saved. */
export function validateShortcut(keys: readonly string[]): string | null {
  const composed = composeShortcut(keys);
  if (composed.length === 0) return 'Press at least one modifier and one key.';
  if (charCount(composed) > MAX_SHORTCUT_LENGTH) return 'Shortcut must be 48 characters or fewer.';
  const canonical = canonicalKeys(keys);
  const lowered = canonical.map((key) => key.toLowerCase());
  if (new Set(lowered).size !== lowered.length) return 'Shortcut cannot repeat the same key.';
  if (!canonical.some(isModifierKey) || canonical.every(isModifierKey)) {
    return 'Press at least one modifier and one key.';
  }
  return null;
}

export interface RecordedKeys {
  keys: string[];
  error: string | null;
}

/**
 * The recorder's answer to one more pressed key: the key is refused (and the list kept) when it is already
 * recorded, when it would be a second final key, or when it would make the shortcut too long; otherwise it
 * is added and the message tells what still stops the list from being saved.
 */
export function recordKey(keys: readonly string[], name: string): RecordedKeys {
  if (keys.includes(name)) return { keys: [...keys], error: 'Shortcut cannot repeat the same key.' };
  if (!isModifierKey(name) && keys.some((key) => !isModifierKey(key))) {
    return { keys: [...keys], error: 'Use one final key. Clear it to choose another.' };
  }
  const next = [...keys, name];
  if (charCount(composeShortcut(next)) > MAX_SHORTCUT_LENGTH) {
    return { keys: [...keys], error: 'Shortcut must be 48 characters or fewer.' };
  }
  return { keys: next, error: validateShortcut(next) };
}

/** The recorder's name for a pressed key. */
export function keyNameFromEvent(event: Pick<KeyboardEvent, 'key' | 'code'>): string {
  switch (event.key) {
    case 'Control':
      return 'Ctrl';
    case 'Shift':
      return 'Shift';
    case 'Alt':
      return 'Alt';
    case 'Meta':
      return 'Cmd';
    case 'Escape':
      return 'Escape';
  }
  if (event.code === 'Space' || event.key === ' ') return 'Space';
  return charCount(event.key) === 1 ? asciiUpper(event.key) : event.key;
}

function applyStatus(status: Partial<CaptureShortcutStatus> | null | undefined, fallback: string): CaptureShortcutStatus {
  captureShortcutStatus.shortcut = status?.shortcut || fallback;
  captureShortcutStatus.registered = status?.registered === true;
  captureShortcutStatus.error = status?.error ?? null;
  return { ...captureShortcutStatus };
}

/** Reads the stored shortcut and whether it is active; rejects with the host's error text. */
export async function loadCaptureShortcut(): Promise<CaptureShortcutStatus> {
  const status = await getCaptureShortcut();
  return applyStatus(status, DEFAULT_CAPTURE_SHORTCUT);
}

/** Stores and registers a shortcut; the answer says whether it became active. */
export async function saveCaptureShortcut(shortcut: string): Promise<CaptureShortcutStatus> {
  const status = await setCaptureShortcut(shortcut);
  return applyStatus(status, shortcut);
}
