import { expect, it } from 'vitest';
import { shownPath } from './shownPath';

it.each([
  ['a UTF-8 path as it is', 'src/caf\u00e9 100%.txt', 'src/caf\u00e9 100%.txt'],
  ['a Latin-1 name', '\0caf%E9.txt', 'caf\uFFFD.txt'],
  ['each encoded component', '\0d%FF/plain/\0caf%E8.txt', 'd\uFFFD/plain/caf\uFFFD.txt'],
  ['a percent sign and UTF-8 runs kept', 'src/\0%25 \u00e9t\u00e9%FE.md', 'src/% \u00e9t\u00e9\uFFFD.md'],
])('%s', (_, path, shown) => {
  expect(shownPath(path)).toBe(shown);
});
