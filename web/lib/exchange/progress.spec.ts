import { describe, expect, it } from 'vitest';
import { applyProgress, formatSize, newImportId, progressLine, progressPercent, startingProgress } from './progress';

describe('import progress', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [Number.POSITIVE_INFINITY, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10240, '10 KB'],
    [5 * 1024 * 1024, '5.0 MB'],
    [3 * 1024 ** 4, '3072 GB'],
  ])('writes %s bytes as %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([
    [1, 3, 33],
    [0, 0, 0],
    [5, -1, 0],
    [7, 5, 100],
    [1, 200, 1],
  ])('%s of %s bytes is %s percent', (completed, total, percent) => {
    expect(progressPercent(completed, total)).toBe(percent);
  });

  it('says "Preparing attachments" until the total is known, then the percent and sizes', () => {
    expect(progressLine({ completedBytes: 0, totalBytes: 0 })).toBe('Preparing attachments');
    expect(progressLine({ completedBytes: 1536, totalBytes: 3072 })).toBe('50% · 1.5 KB of 3.0 KB');
  });

  it("takes only its own import's payloads and keeps its cancelling flag", () => {
    const state = { ...startingProgress('a'), cancelling: true };
    const other = { importId: 'b', phase: 'extracting' as const, completedBytes: 9, totalBytes: 10, currentFile: 'x' };
    expect(applyProgress(state, other)).toBe(state);
    expect(applyProgress(state, { ...other, importId: 'a' })).toEqual({
      importId: 'a',
      phase: 'extracting',
      completedBytes: 9,
      totalBytes: 10,
      currentFile: 'x',
      cancelling: true,
    });
  });

  it('makes an id from the time and random digits where no random UUID is offered', () => {
    expect(newImportId(() => 'uuid')).toBe('uuid');
    expect(newImportId(null, () => 1700)).toMatch(/^vsq-1700-[0-9a-z]+$/);
  });
});
