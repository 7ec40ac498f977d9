import { describe, expect, it } from 'vitest';
import { legacyImageMarkerUrl, openableResultLink } from './messageLinks';

describe('addresses in shown messages', () => {
  it.each([
    ['https://example.com/a?b=1', 'https://example.com/a?b=1'],
    ['http://example.com', 'http://example.com/'],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['elvora://settings', null],
    ['not a url', null],
    [42, null],
  ])('opens the result link %s as %s', (url, link) => {
    expect(openableResultLink(url)).toBe(link);
  });

  it.each([
    ['[Image attachment available at: /home/ada/.local/share/elvora/paste/a.png (id: 7)]', 'user', 'asset://localhost/%2Fhome%2Fada%2F.local%2Fshare%2Felvora%2Fpaste%2Fa.png'],
    ['[Image attachment #2 of 3 available at: /tmp/b.png]', 'user', 'asset://localhost/%2Ftmp%2Fb.png'],
    ['[Image attachment available at: /etc/shadow]', 'assistant', null],
    ['[Image attachment available at: relative.png]', 'user', null],
    ['Just text', 'user', null],
  ])('loads the image of %s in a %s message as %s', (text, role, url) => {
    expect(legacyImageMarkerUrl(text, role)).toBe(url);
  });
});
