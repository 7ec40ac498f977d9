import { describe, expect, it } from 'vitest';
import {
  decodeCssEscapes,
  escapeHtml,
  isRemoteHttpUrl,
  markupText,
  plainLineToHtml,
  renderMarkdown,
  restoreBlockedRemote,
  sanitizeMarkdownHtml,
  sanitizeRichHtml,
  sanitizeRichHtmlBlockingRemote,
} from './html';
import { sanitizeNoteHtml } from '$lib/ideas/noteHtml';

const PLACEHOLDER =
  '<span class="blocked-remote-image-placeholder" role="img" aria-label="Remote image blocked">Remote image blocked</span>';

const fragment = (html: string) => {
  const template = document.createElement('template');
  template.innerHTML = html;
  return template.content;
};

describe('markupText', () => {
  it.each([
    [' <b>5 &lt; 6</b> &amp; 7&nbsp;&gt;&nbsp;2 ', '5 < 6 & 7\u00a0>\u00a02'],
    ['&amp;lt;b&amp;gt; is written once', '&lt;b&gt; is written once'],
    ['&#60;&#x3C;&#X1F600;&quot;&apos;', '<<😀"\''],
    ['&copy; &#0; &#xD800; &#1114112; & alone', '&copy; &#0; &#xD800; &#1114112; & alone'],
  ])('reads %j as %j', (html, text) => {
    expect(markupText(html)).toBe(text);
  });
});

describe('escapeHtml and plainLineToHtml', () => {
  it('escapes the five special characters', () => {
    expect(escapeHtml(`<a href="x" title='y'>&</a>`)).toBe(
      '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;',
    );
  });

  it.each([
    ['a <b> line', '<div class="editor-line">a &lt;b&gt; line</div>'],
    ['', '<div class="editor-line"><br></div>'],
  ])('turns %j into one editor line', (line, html) => {
    expect(plainLineToHtml(line)).toBe(html);
  });
});

describe('addresses', () => {
  it.each([
    ['https://example.com/a', true],
    ['HTTP://example.com/a', true],
    ['mailto:a@b.c', true],
    ['tel:+1', true],
    ['asset://localhost/x.png', true],
    ['#top', true],
    ['/local/path.png', true],
    ['//evil.example/x', false],
    ['data:image/png;base64,AAAA', true],
    ['data:image/svg+xml;base64,AAAA', false],
    ['data:text/html;base64,AAAA', false],
    ['blob:elvora://localhost/1234', true],
    ['javascript:alert(1)', false],
    ['JaVaScRiPt:alert(1)', false],
    ['vbscript:x', false],
    ['relative/path', false],
  ])('a link to %j keeps its href: %s', (address, kept) => {
    const link = fragment(sanitizeRichHtml(`<a href="${address}">x</a>`)).querySelector('a')!;
    expect(link.hasAttribute('href')).toBe(kept);
    expect(link.getAttribute('target')).toBe('_blank');
    expect(link.getAttribute('rel')).toBe('noopener noreferrer');
  });

  it.each([
    ['https://example.com/x.png', true],
    ['http://127.0.0.1:8080/x.png', true],
    ['asset://localhost/x.png', false],
    ['/x.png', false],
    ['#frag', false],
    ['data:image/png;base64,AAAA', false],
    ['blob:elvora://localhost/1', false],
    ['//cdn.example/x.png', true],
    ['http://[bad', false],
  ])('isRemoteHttpUrl(%j) is %s', (address, remote) => {
    expect(isRemoteHttpUrl(address)).toBe(remote);
  });
});

describe('the two cleaning profiles', () => {
  const sample = '<p style="color: red" data-x="1" aria-label="l" class="c">t</p>';

  it('markdown drops style, data and aria attributes; rich keeps them', () => {
    expect(sanitizeMarkdownHtml(sample)).toBe('<p class="c">t</p>');
    expect(sanitizeRichHtml(sample)).toBe(sample);
  });

  it.each([
    ['<script>alert(1)</script><b>b</b>', '<b>b</b>', '<b>b</b>'],
    ['<iframe src="https://x"></iframe>ok', 'ok', 'ok'],
    ['<svg><circle r="1"/></svg>ok', 'ok', '<svg></svg>ok'],
    ['<form><input value="1"></form>ok', 'ok', 'ok'],
    ['<textarea>t</textarea>', 't', 't'],
    ['<img src="x.png" onerror="alert(1)">', '<img>', '<img>'],
    ['<section><mark>m</mark></section>', 'm', '<section><mark>m</mark></section>'],
    ['<div contenteditable="true" draggable="true" data-planner-id="p">d</div>', '<div>d</div>',
      '<div contenteditable="true" draggable="true" data-planner-id="p">d</div>'],
  ])('%j cleans to %j (markdown) and %j (rich)', (html, markdown, rich) => {
    expect(sanitizeMarkdownHtml(html)).toBe(markdown);
    expect(sanitizeRichHtml(html)).toBe(rich);
  });
});

describe('renderMarkdown', () => {
  it('removes a javascript: link target but still opens links outside', () => {
    expect(renderMarkdown('[x](javascript:alert(1))')).toBe(
      '<p><a target="_blank" rel="noopener noreferrer">x</a></p>\n',
    );
  });

  it('renders GitHub-flavoured Markdown with single line breaks kept', () => {
    const html = renderMarkdown('one\ntwo\n\n| a |\n|---|\n| b |\n\n~~gone~~');
    expect(html).toContain('<p>one<br>two</p>');
    expect(html).toContain('<td>b</td>');
    expect(html).toContain('<del>gone</del>');
  });

  it('cleans raw HTML inside Markdown', () => {
    expect(renderMarkdown('hi <img src="https://x/y.png" onload="z()"> <script>x()</script>')).toBe(
      '<p>hi <img src="https://x/y.png"> </p>\n',
    );
  });
});

describe('sanitizeRichHtmlBlockingRemote', () => {
  it('replaces remote images by the placeholder and keeps local ones', () => {
    const html =
      '<img src="https://tracker.example/p.png">' +
      '<img src="asset://localhost/a.png">' +
      '<img src="/b.png">' +
      '<img src="data:image/png;base64,AAAA">';
    const out = fragment(sanitizeRichHtmlBlockingRemote(html));
    const placeholder = out.querySelector('.blocked-remote-image-placeholder')!;
    expect(placeholder.getAttribute('data-blocked-html')).toBe('<img src="https://tracker.example/p.png">');
    placeholder.removeAttribute('data-blocked-html');
    const holder = document.createElement('div');
    holder.append(out);
    expect(holder.innerHTML).toBe(
      PLACEHOLDER + '<img src="asset://localhost/a.png"><img src="/b.png"><img src="data:image/png;base64,AAAA">',
    );
  });

  it.each([
    ['background-image: url("https://x.example/a.png"); color: red', 'color: red'],
    ["background: url('http://x.example/a.png') no-repeat", null],
    ['background: url( https://x.example/a.png )', null],
    ['background: url(asset://localhost/a.png); color: red', 'background: url(asset://localhost/a.png); color: red'],
    ['background: url("data:image/png;base64,AA;AA"); color: red', 'background: url("data:image/png;base64,AA;AA"); color: red'],
    ['background-image: image-set("https://x.example/a.png" 1x); color: blue', 'color: blue'],
    ['background-image: -webkit-image-set(url(https://x.example/a.png) 1x); color: blue', 'color: blue'],
    ['background-image: \\75 rl(https://x.example/a.png); color: blue', 'color: blue'],
    ['background-image: \\000075rl(https://x.example/a.png)', null],
    ['background-image: u\\rl(https://x.example/a.png)', null],
    ['background: url(h\\74tps://x.example/a.png)', null],
    ['background: url("ht\\74 ps://x.example/a.png")', null],
    ['background: image-set("\\68ttps://x.example/a.png" 1x)', null],
    ['background: url(asset://localhost/a\\20 b.png); color: red', 'background: url(asset://localhost/a\\20 b.png); color: red'],
    // A backslash before a newline (however written) continues the line inside a string.
    ['background: url("htt\\\nps://x.example/a.png"); color: red', 'color: red'],
    ['background: url("ht\\\r\ntps://x.example/a.png")', null],
    ["background-image: image-set('htt\\\fps://x.example/a.png' 1x)", null],
    ['background-image: -webkit-image-set("http\\\rs://x.example/a.png" 1x)', null],
    // An escaped backslash before a newline is a backslash: the string stays as written.
    ['background: url("asset://localhost/a\\\\\nb.png")', 'background: url("asset://localhost/a\\\\\nb.png")'],
    // A var() may bring an address from the element's or a parent's custom property.
    ['--x: "https://x.example/a.png"; background-image: image-set(var(--x) 1x); color: red', '--x: "https://x.example/a.png"; color: red'],
    ['background: var(--bg)', null],
    ['back\\67 round-image: var(--bg)', null],
    ['background-image/**/: VAR(--bg)', null],
    ['-webkit-mask-image: var(--m); border-image-source: var(--b); list-style: var(--l); color: var(--c)', 'color: var(--c)'],
    ['--x: url(https://x.example/a.png); color: var(--c)', 'color: var(--c)'],
  ])('style %j becomes %j', (style, kept) => {
    const html = `<div style="${escapeHtml(style)}">t</div>`;
    const div = fragment(sanitizeRichHtmlBlockingRemote(html)).querySelector('div')!;
    expect(div.getAttribute('style')).toBe(kept);
  });

  // The page's own address is not http in the program, so an address the decoding leaves broken would
  // pass there as a relative one: the decoded text itself must be the engine's.
  it.each([
    ['url("htt\\\nps://x")', 'url("https://x")'],
    ['url("ht\\\r\ntps://x")', 'url("https://x")'],
    ["image-set('htt\\\fps://x' 1x)", "image-set('https://x' 1x)"],
    ['url("http\\\rs://x")', 'url("https://x")'],
    ['\\75 rl(\\68ttps://x)', 'url(https://x)'],
    ['"a\\\\\nb"', '"a\\\nb"'],
  ])('CSS %j reads as %j', (css, read) => {
    expect(decodeCssEscapes(css)).toBe(read);
  });

  it('drops the other ways an image loads from outside', () => {
    const html =
      '<img src="/a.png" srcset="/a.png 1x, https://x.example/a2.png 2x">' +
      '<picture><source srcset="https://x.example/b.webp"><img src="/b.png"></picture>' +
      '<video poster="https://x.example/p.png"></video>' +
      '<table background="https://x.example/t.png"><tbody><tr><td>c</td></tr></tbody></table>' +
      '<img src="/c.png" srcset="/c.png 1x, /c2.png 2x">';
    const out = fragment(sanitizeRichHtmlBlockingRemote(html));
    expect(out.querySelectorAll('[srcset]')).toHaveLength(1);
    expect(out.querySelector('[srcset]')!.getAttribute('srcset')).toBe('/c.png 1x, /c2.png 2x');
    expect(out.querySelector('video')!.hasAttribute('poster')).toBe(false);
    expect(out.querySelector('table')!.hasAttribute('background')).toBe(false);
  });
});

describe('one address rule for notes, cards and canvases', () => {
  // Every address attribute of every element is judged alike by the note and the canvas profiles.
  it.each([
    ['<a href="xmpp:x">l</a>', 'a', 'href'],
    ['<img src="cid:part">', 'img', 'src'],
    ['<video src="cid:part"></video>', 'video', 'src'],
    ['<video poster="callto:x"></video>', 'video', 'poster'],
    ['<audio><source src="sms:1"></audio>', 'source', 'src'],
    ['<blockquote cite="matrix:r">q</blockquote>', 'blockquote', 'cite'],
    ['<video src="data:text/html;base64,AAAA"></video>', 'video', 'src'],
  ])('%j loses its address', (html, tag, attribute) => {
    const element = fragment(sanitizeRichHtml(html)).querySelector(tag);
    expect(element?.hasAttribute(attribute) ?? false).toBe(false);
  });

  it.each([
    ['https://example.com/a'],
    ['mailto:a@b.c'],
    ['asset://localhost/x.png'],
    ['data:image/png;base64,AAAA'],
    ['javascript:alert(1)'],
    ['data:image/svg+xml;base64,AAAA'],
    ['cid:x'],
  ])('a link and an image to %j fare alike in notes and canvases', (address) => {
    const html = `<a href="${address}">x</a><img src="${address}">`;
    const note = fragment(sanitizeNoteHtml(html));
    const canvas = fragment(sanitizeRichHtml(html));
    expect(note.querySelector('a')!.getAttribute('href')).toBe(canvas.querySelector('a')!.getAttribute('href'));
    expect(note.querySelector('img')!.getAttribute('src')).toBe(canvas.querySelector('img')!.getAttribute('src'));
  });
});

describe('the drawing subset of SVG on canvases', () => {
  it('keeps shapes, connectors and links with their presentation attributes', () => {
    const star =
      '<svg viewBox="0 0 100 100" preserveAspectRatio="none" width="100%" height="100%"><polygon points="50,5 61,35 95,35" fill="rgba(109, 102, 211, 0.1)" stroke="currentColor" stroke-width="3" vector-effect="non-scaling-stroke"></polygon></svg>';
    const arrow =
      '<svg viewBox="0 0 150 30"><line x1="0" y1="15" x2="120" y2="15" stroke="currentColor" stroke-width="6"></line><path d="M0 0L1 1" fill="none" stroke-dasharray="4 2"></path></svg>';
    expect(sanitizeRichHtml(star)).toBe(star);
    expect(sanitizeRichHtml(arrow)).toBe(arrow);
  });

  it.each([
    ['<svg><foreignObject><div>x</div></foreignObject></svg>', '<svg></svg>'],
    ['<svg><use href="https://x.example/s.svg#a"></use></svg>', '<svg></svg>'],
    ['<svg><script>alert(1)</script></svg>', '<svg></svg>'],
    ['<svg onload="alert(1)"><path d="M0 0" onclick="x()"></path></svg>', '<svg><path d="M0 0"></path></svg>'],
    ['<svg><path d="M0 0" fill="url(https://x.example/p#g)" stroke="red"></path></svg>', '<svg><path d="M0 0" stroke="red"></path></svg>'],
    ['<svg><circle r="4"></circle><image href="https://x.example/i.png"></image></svg>', '<svg></svg>'],
  ])('%j cleans to %j', (html, clean) => {
    expect(sanitizeRichHtml(html)).toBe(clean);
  });
});

describe('blocking holds for one open only', () => {
  it('sets remote media aside and puts everything back for the stored copy', () => {
    const original =
      '<img src="https://x.example/a.png" alt="a" class="pic">' +
      '<video src="https://x.example/v.mp4" poster="https://x.example/p.png"></video>' +
      '<audio><source src="http://x.example/s.mp3"></audio>' +
      '<video src="asset://localhost/v.mp4"></video>' +
      '<div style="background: url(https://x.example/b.png); color: red">t</div>';
    const blocked = fragment(sanitizeRichHtmlBlockingRemote(original));
    expect(blocked.querySelector('video')!.hasAttribute('src')).toBe(false);
    expect(blocked.querySelector('video')!.hasAttribute('poster')).toBe(false);
    expect(blocked.querySelector('source')!.hasAttribute('src')).toBe(false);
    expect(blocked.querySelectorAll('video')[1].getAttribute('src')).toBe('asset://localhost/v.mp4');
    expect(blocked.querySelector('div')!.getAttribute('style')).toBe('color: red');
    expect(blocked.querySelector('img')).toBeNull();

    restoreBlockedRemote(blocked);
    const holder = document.createElement('div');
    holder.append(blocked);
    expect(sanitizeRichHtml(holder.innerHTML)).toBe(sanitizeRichHtml(original));
  });
});
