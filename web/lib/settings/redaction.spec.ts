import { describe, expect, it } from 'vitest';
import { redactMessage, redactReportData, redactText } from './redaction';

describe('redactText', () => {
  it.each([
    ['header line, before its bearer token', 'Authorization: Bearer abc.def', 'Authorization: [redacted]'],
    ['header name kept as written', 'x-goog-api-key:secret\nnext', 'x-goog-api-key: [redacted]\nnext'],
    ['set-cookie', 'Set-Cookie:  sid=1; Path=/', 'Set-Cookie: [redacted]'],
    ['bearer token in prose', 'sent bearer  abc~+/=-._9 then', 'sent Bearer [redacted] then'],
    ['JWT', 'tok eyJhbGciOi.eyJzdWIiOi.SflKxwRJSM end', 'tok [redacted-token] end'],
    ['payment key', 'key sk_live_abcdefgh1', 'key [redacted-key]'],
    ['payment key too short', 'pk_test_abc', 'pk_test_abc'],
    ['webhook secret', 'whsec_12345678', '[redacted-secret]'],
    ['cloud key', 'AIzaSyA1234567890abcdef', '[redacted-key]'],
    ['model vendor key', 'use sk-ant-api03-abcdefghijkl now', 'use [redacted-key] now'],
    ['generic secret key', 'sk-abcdefghijklmnop', '[redacted-key]'],
    ['access token', 'ghp_abcdefghijkl12', '[redacted-key]'],
    ['chat token', 'xoxb-123456789012-abc', '[redacted-key]'],
    ['prefix is case-sensitive', 'GHP_abcdefghijkl12', 'GHP_abcdefghijkl12'],
    [
      'secret query values only',
      'https://x.test/a?page=2&token=abc123&Code=9#top',
      'https://x.test/a?page=2&token=[redacted]&Code=[redacted]#top',
    ],
    ['drive path', 'open C:\\Users\\jane\\file.txt failed', 'open [redacted-path] failed'],
    ['drive path with blanks', 'open C:\\Users\\Jane Doe\\my file.txt failed', 'open [redacted-path] file.txt failed'],
    ['quoted drive path with blanks', "open 'C:\\Users\\Jane Doe\\My Notes' failed", "open '[redacted-path]' failed"],
    ['home path', 'at /home/jane/app/x.js:3', 'at [redacted-path]'],
    ['home path with blanks', 'read /home/jane doe/notes.md: denied', 'read [redacted-path] denied'],
    ['prose after a home path', 'open /home/jane/notes.txt failed, see docs/help for more', 'open [redacted-path] failed, see docs/help for more'],
    ['address after a home path', 'read /Users/jane/a.md: denied, see https://example.com/help', 'read [redacted-path] denied, see https://example.com/help'],
    ['quoted home path', 'open "/Users/Jane Doe" failed', 'open "[redacted-path]" failed'],
    ['home is case-exact', '/HOME/jane/x', '/HOME/jane/x'],
    ['e-mail', 'mail Jane.Doe+x@Example.CO.uk now', 'mail [redacted-email] now'],
    ['plain text untouched', 'Nothing to see: 42 items', 'Nothing to see: 42 items'],
  ])('%s', (_name, input, expected) => {
    expect(redactText(input)).toBe(expected);
  });
});

describe('redactMessage', () => {
  it.each([
    ['error object', new Error('mail a@b.io'), 'mail [redacted-email]'],
    ['missing value', undefined, ''],
    ['number', 42, '42'],
    ['600 characters', 'x'.repeat(600), `${'x'.repeat(500)}...`],
    ['cut after redaction', `${'a@b.io '.repeat(40)}`, `${'[redacted-email] '.repeat(40)}`.slice(0, 500) + '...'],
  ])('%s', (_name, input, expected) => {
    expect(redactMessage(input)).toBe(expected);
  });
});

describe('redactReportData', () => {
  it('copies deeply, redacting texts and secret-named members of any case', () => {
    const input = { Email: { nested: true }, note: 'to a@b.io', list: [1, 'Bearer abc'], ok: null };
    const out = redactReportData(input);
    expect(out).toEqual({ Email: '[redacted]', note: 'to [redacted-email]', list: [1, 'Bearer [redacted]'], ok: null });
    expect(input.note).toBe('to a@b.io');
  });

  it('cuts objects nested six levels deep', () => {
    const deep = { a: { b: { c: { d: { e: { f: { g: 1 } } } } } } };
    expect(redactReportData(deep)).toEqual({ a: { b: { c: { d: { e: { f: '[redacted]' } } } } } });
  });

  it('keeps an own "__proto__" member as a member', () => {
    const out = redactReportData(JSON.parse('{"__proto__": {"polluted": "a@b.io"}}')) as Record<string, unknown>;
    expect(Object.getPrototypeOf(out)).toBe(Object.prototype);
    expect(Object.getOwnPropertyDescriptor(out, '__proto__')?.value).toEqual({ polluted: '[redacted-email]' });
  });
});
