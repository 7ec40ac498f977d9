import { expect, it } from 'vitest';
import { lineCounts } from './diffLines';

it.each([
  ['a new file', null, 'a\nb\n', 2, 0],
  ['a deleted file', 'a\nb\nc', null, 0, 3],
  ['one line changed in the middle', 'a\nb\nc\n', 'a\nB\nc\n', 1, 1],
  ['a line inserted and one removed apart', 'a\nb\nc\nd\n', 'a\nx\nb\nc\n', 1, 1],
  ['equal texts', 'same\n', 'same\n', 0, 0],
  ['a missing final newline only', 'a', 'a\n', 0, 0],
  ['both empty', '', null, 0, 0],
])('%s', (_, before, after, added, removed) => {
  expect(lineCounts(before, after)).toEqual({ added, removed });
});
