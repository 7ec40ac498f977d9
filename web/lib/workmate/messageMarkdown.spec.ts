// Workmate's Markdown never loads a picture from the web by itself.
import { describe, expect, it } from 'vitest';
import { renderMessageMarkdown } from './messageMarkdown';

const PIXEL = 'data:image/png;base64,iVBORw0KGgo=';

describe('pictures in Workmate messages', () => {
  it('turns web pictures into links, keeps embedded ones, and loads nothing', () => {
    const html = renderMessageMarkdown(
      `![chart](https://evil.example/p.png?read=secret) ![](http://evil.example/q.png) <img src="https://evil.example/raw.png"> [![logo](https://evil.example/l.png)](https://example.com) ![dot](${PIXEL})`,
    );
    const holder = document.createElement('template');
    holder.innerHTML = html;
    const images = [...holder.content.querySelectorAll('img')].map((i) => i.getAttribute('src'));
    expect(images).toEqual([PIXEL]);
    const links = [...holder.content.querySelectorAll('a')].map((a) => [a.textContent, a.getAttribute('href')]);
    expect(links).toEqual([
      ['Image: chart', 'https://evil.example/p.png?read=secret'],
      ['Image: evil.example', 'http://evil.example/q.png'],
      ['Image: evil.example', 'https://evil.example/raw.png'],
      ['Image: logo', 'https://example.com'],
    ]);
  });
});
