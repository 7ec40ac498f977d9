import { describe, expect, it } from 'vitest';
import { insertDictatedText, insertTranscript } from './insertDictatedText';

describe('insertTranscript', () => {
  it.each([
    ['appended after a colon', 'Note:', null, 'hello', 'Note: hello', 11],
    ['appended after an opening parenthesis', 'Note (', null, 'hello', 'Note (hello', 11],
    ['appended after white space', 'Note ', null, 'hello', 'Note hello', 10],
    ['into an empty draft', '', null, '  hello  ', 'hello', 5],
    ['at the caret before a comma', 'a, b', [1, 1], 'big', 'a big, b', 5],
    ['at the caret before a letter', 'ab', [1, 1], 'x', 'a x b', 4],
    ['over a selection', 'say WORD now', [4, 8], 'thing', 'say thing now', 9],
    ['a transcript opening with punctuation', 'done', null, ', then more', 'done, then more', 15],
    ['a transcript ending in a dash before a word', 'x', [0, 0], 'pre-', 'pre-x', 4],
  ] as const)('%s', (_, draft, selection, transcript, text, caret) => {
    expect(insertTranscript(draft, selection as [number, number] | null, transcript)).toEqual({ text, caret });
  });

  it('changes nothing for a transcript of white space', () => {
    expect(insertTranscript('draft', null, ' \n ')).toBeNull();
  });
});

describe('insertDictatedText', () => {
  function composer(draft: string) {
    const field = document.createElement('textarea');
    document.body.append(field);
    field.value = draft;
    const c = {
      field,
      text: draft,
      draft: () => c.text,
      setDraft: (next: string) => {
        c.text = next;
        field.value = next;
      },
      maxHeight: 96,
    };
    return c;
  }

  it('replaces the selection of the focused field and puts the caret after the insertion', async () => {
    const c = composer('one two three');
    c.field.focus();
    c.field.setSelectionRange(4, 7);
    await insertDictatedText(c, 'TWO');
    expect(c.text).toBe('one TWO three');
    expect([c.field.selectionStart, c.field.selectionEnd]).toEqual([7, 7]);
    expect(document.activeElement).toBe(c.field);
  });

  it('appends when the field does not have the focus', async () => {
    const c = composer('one two');
    c.field.setSelectionRange(0, 0);
    c.field.blur();
    await insertDictatedText(c, 'three');
    expect(c.text).toBe('one two three');
  });
});
