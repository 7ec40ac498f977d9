import { describe, expect, it } from 'vitest';
import { kindLetter, undoQuestion } from './reviewChanges';
import type { WorkbenchReviewChange } from './types';

const change = (path: string, kind: string, originalPath: string | null = null): WorkbenchReviewChange => ({
  path,
  status: { add: 'untracked', update: 'modified', delete: 'deleted', rename: 'renamed' }[kind] ?? 'modified',
  kind,
  originalPath,
  before: kind === 'add' ? null : 'old',
  after: kind === 'delete' ? null : 'new',
});

describe('the review list', () => {
  it.each([
    ['update', 'M'],
    ['add', 'A'],
    ['delete', 'D'],
    ['rename', 'R'],
    ['other', 'O'],
  ])('shows %s as %s', (kind, letter) => {
    expect(kindLetter(kind)).toBe(letter);
  });
});

describe('undoQuestion', () => {
  const changes = [change('src/a.ts', 'update'), change('new.txt', 'add'), change('gone.md', 'delete'), change('b.ts', 'rename', 'old/b.ts')];

  it.each([
    ['src/a.ts', 'src/a.ts goes back to its text in the last commit.'],
    ['new.txt', 'new.txt is not in the last commit: undoing deletes it.'],
    ['gone.md', 'gone.md is restored from the last commit.'],
    ['b.ts', 'b.ts goes back to old/b.ts as it is in the last commit.'],
  ])('names the one file it reverts (%s) and what happens to it', (path, says) => {
    const question = undoQuestion(changes, path);
    expect(question.title).toBe('Undo the changes to this file?');
    expect(question.message).toBe(`${says} Its changes are lost; this can't be redone.`);
    expect(question.confirmLabel).toBe('Undo file');
  });

  it('names every file of an undo of all, up to five, and counts the rest', () => {
    expect(undoQuestion(changes, null).message).toBe(
      "4 files go back to the last commit: src/a.ts, new.txt, gone.md, b.ts. A file not in the last commit is deleted. The changes are lost; this can't be redone.",
    );
    const many = Array.from({ length: 7 }, (_, i) => change(`f${i}.txt`, 'update'));
    expect(undoQuestion(many, null).message).toBe(
      "7 files go back to the last commit: f0.txt, f1.txt, f2.txt, f3.txt, f4.txt and 2 more. The changes are lost; this can't be redone.",
    );
  });
});
