// Tile accelerator names: the same names the native handler reports for keys pressed inside a page.
export type AcceleratorName =
  | 'F12'
  | 'Ctrl+Tab'
  | 'Ctrl+Shift+Tab'
  | 'Ctrl+Shift+Del'
  | 'Ctrl+Shift+N'
  | 'Ctrl+Plus'
  | 'Ctrl+Minus'
  | 'Ctrl+0'
  | 'Ctrl+T'
  | 'Ctrl+W'
  | 'Ctrl+L'
  | 'Ctrl+R'
  | 'Ctrl+P'
  | 'Ctrl+S';

export const ACCELERATOR_NAMES: readonly AcceleratorName[] = [
  'F12',
  'Ctrl+Tab',
  'Ctrl+Shift+Tab',
  'Ctrl+Shift+Del',
  'Ctrl+Shift+N',
  'Ctrl+Plus',
  'Ctrl+Minus',
  'Ctrl+0',
  'Ctrl+T',
  'Ctrl+W',
  'Ctrl+L',
  'Ctrl+R',
  'Ctrl+P',
  'Ctrl+S',
];

export interface KeyLike {
  key: string;
  keyCode?: number;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

const LETTERS: Record<string, AcceleratorName> = { t: 'Ctrl+T', w: 'Ctrl+W', l: 'Ctrl+L', r: 'Ctrl+R', p: 'Ctrl+P', s: 'Ctrl+S' };

export function acceleratorName(event: KeyLike): AcceleratorName | null {
  if (event.key === 'F12') return 'F12';
  if (!event.ctrlKey && !event.metaKey) return null;
  if (event.key === 'Tab') return event.shiftKey ? 'Ctrl+Shift+Tab' : 'Ctrl+Tab';
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (event.shiftKey) {
    if (event.key === 'Delete' || event.key === 'Del' || event.keyCode === 46) return 'Ctrl+Shift+Del';
    if (key === 'n') return 'Ctrl+Shift+N';
    return null;
  }
  if (key === '+' || key === '=') return 'Ctrl+Plus';
  if (key === '-') return 'Ctrl+Minus';
  if (key === '0') return 'Ctrl+0';
  return LETTERS[key] ?? null;
}

export const isAcceleratorName = (name: string): name is AcceleratorName => (ACCELERATOR_NAMES as readonly string[]).includes(name);
