import { describe, expect, it } from 'vitest';
import { frameAddress, videoEmbedUrl, videoId, webAddress } from './webAddresses';

describe('web addresses', () => {
  it.each([
    ['https://example.com/a', 'https://example.com/a'],
    [' HTTP://example.com ', 'http://example.com/'],
    ['//example.com/a', ''],
    ['/relative', ''],
    ['javascript:alert(1)', ''],
    ['data:text/html,<b>x</b>', ''],
    ['asset://localhost/%2Fetc%2Fpasswd', ''],
    ['file:///etc/passwd', ''],
    ['https://', ''],
    [undefined, ''],
  ])('%s is kept as %s', (text, kept) => expect(webAddress(text)).toBe(kept));

  it('makes no frame for the program’s own origin', () => {
    expect(frameAddress('http://127.0.0.1:5173/index.html', 'http://127.0.0.1:5173')).toBe('');
    expect(frameAddress('https://example.com/doc.pdf', 'http://127.0.0.1:5173')).toBe('https://example.com/doc.pdf');
    expect(frameAddress('srcdoc', 'http://127.0.0.1:5173')).toBe('');
  });
});

describe('video ids', () => {
  it.each([
    ['https://youtu.be/dQw4w9WgXcQ', 'dQw4w9WgXcQ'],
    ['https://youtu.be/abcde', ''],
    ['https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=3', 'dQw4w9WgXcQ'],
    ['https://M.YouTube.com/watch?v=abc_DEF-12', 'abc_DEF-12'],
    ['https://www.youtube.com/embed/dQw4w9WgXcQ?start=1', 'dQw4w9WgXcQ'],
    ['https://youtube.com/watch?v=bad%20id123', ''],
    ['https://notyoutube.com/watch?v=dQw4w9WgXcQ', ''],
    ['https://youtube.com.evil.test/watch?v=dQw4w9WgXcQ', ''],
    ['javascript://youtu.be/dQw4w9WgXcQ', ''],
  ])('%s gives %s', (url, id) => expect(videoId(url)).toBe(id));

  it('encodes the id into the embed page with autoplay', () => {
    expect(videoEmbedUrl('dQw4w9WgXcQ')).toBe('https://www.youtube.com/embed/dQw4w9WgXcQ?autoplay=1');
  });
});
