// Which language and icon a path gets.
import { expect, it } from 'vitest';
import { fileKind, languageKey } from './codeLanguages';

it.each([
  ['src/App.TSX', 'tsx', 'code'],
  ['lib/util.mjs', 'javascript', 'code'],
  ['web/Panel.svelte', 'html', 'code'],
  ['src/main.cpp', 'cpp', 'code'],
  ['package.json', 'json', 'data'],
  ['.github/ci.yml', 'yaml', 'data'],
  ['docs/README.md', 'markdown', 'document'],
  ['assets/logo.PNG', null, 'image'],
  ['scripts/build.sh', null, 'shell'],
  ['Makefile', null, 'text'],
  ['.gitignore', null, 'text'],
])('%s', (path, language, kind) => {
  expect(languageKey(path)).toBe(language);
  expect(fileKind(path)).toBe(kind);
});
