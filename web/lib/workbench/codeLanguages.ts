// What kind of file a path names: the editor's language, and the explorer's icon.
import type { Extension } from '@codemirror/state';

export type LanguageKey = 'javascript' | 'typescript' | 'jsx' | 'tsx' | 'css' | 'html' | 'json' | 'markdown' | 'python' | 'rust' | 'cpp' | 'yaml';
export type FileKind = 'code' | 'data' | 'document' | 'image' | 'shell' | 'text';

const LANGUAGES: Record<string, LanguageKey> = {
  js: 'javascript',
  mjs: 'javascript',
  cjs: 'javascript',
  jsx: 'jsx',
  ts: 'typescript',
  mts: 'typescript',
  cts: 'typescript',
  tsx: 'tsx',
  css: 'css',
  scss: 'css',
  less: 'css',
  html: 'html',
  htm: 'html',
  svelte: 'html',
  vue: 'html',
  xml: 'html',
  svg: 'html',
  json: 'json',
  jsonc: 'json',
  md: 'markdown',
  markdown: 'markdown',
  py: 'python',
  pyi: 'python',
  rs: 'rust',
  c: 'cpp',
  h: 'cpp',
  cc: 'cpp',
  cpp: 'cpp',
  cxx: 'cpp',
  hh: 'cpp',
  hpp: 'cpp',
  hxx: 'cpp',
  yaml: 'yaml',
  yml: 'yaml',
};

const IMAGES = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'ico']);
const SHELL = new Set(['sh', 'bash', 'zsh', 'fish', 'ps1', 'bat', 'cmd']);
const DATA = new Set(['json', 'jsonc', 'yaml', 'yml', 'toml', 'ini', 'cfg', 'conf', 'env', 'lock', 'csv']);

function extension(path: string): string {
  const name = path.split('/').pop() ?? '';
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

/** The editor language of a path, or null for plain text. */
export function languageKey(path: string): LanguageKey | null {
  return LANGUAGES[extension(path)] ?? null;
}

/** The kind of file, for its icon. */
export function fileKind(path: string): FileKind {
  const ext = extension(path);
  if (IMAGES.has(ext)) return 'image';
  if (SHELL.has(ext)) return 'shell';
  if (DATA.has(ext)) return 'data';
  if (ext === 'md' || ext === 'markdown' || ext === 'txt' || ext === 'rst') return 'document';
  if (LANGUAGES[ext]) return 'code';
  return 'text';
}

/** The CodeMirror language support for a key; loaded on first use. */
export async function loadLanguage(key: LanguageKey | null): Promise<Extension> {
  switch (key) {
    case 'javascript':
    case 'typescript':
    case 'jsx':
    case 'tsx': {
      const { javascript } = await import('@codemirror/lang-javascript');
      return javascript({ typescript: key === 'typescript' || key === 'tsx', jsx: key === 'jsx' || key === 'tsx' });
    }
    case 'css':
      return (await import('@codemirror/lang-css')).css();
    case 'html':
      return (await import('@codemirror/lang-html')).html();
    case 'json':
      return (await import('@codemirror/lang-json')).json();
    case 'markdown':
      return (await import('@codemirror/lang-markdown')).markdown();
    case 'python':
      return (await import('@codemirror/lang-python')).python();
    case 'rust':
      return (await import('@codemirror/lang-rust')).rust();
    case 'cpp':
      return (await import('@codemirror/lang-cpp')).cpp();
    case 'yaml':
      return (await import('@codemirror/lang-yaml')).yaml();
    default:
      return [];
  }
}
