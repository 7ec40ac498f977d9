import { describe, expect, it } from 'vitest';
import { editorLineHtml, linkifyText, renderNoteMarkdown, sanitizeNoteHtml } from './noteHtml';

describe('linkifyText', () => {
  it.each([
    ['see example.com.', 'see <a href="https://example.com" target="_blank" rel="noopener noreferrer">example.com</a>.'],
    ['mail me@example.com', 'mail me@example.com'],
    ['report.pdf', '<a href="https://report.pdf" target="_blank" rel="noopener noreferrer">report.pdf</a>'],
    ['go HTTP://x.io:8/a?b=1&c=2).', 'go <a href="HTTP://x.io:8/a?b=1&amp;c=2" target="_blank" rel="noopener noreferrer">HTTP://x.io:8/a?b=1&c=2</a>).'],
    ['(x.io)', '(x.io)'],
    ['', ''],
  ])('%j', (text, html) => {
    expect(linkifyText(text)).toBe(html);
  });

  it('leaves addresses in links and code of HTML alone', () => {
    const html = '<div>a.com <code>b.com</code> <a href="https://c.com">c.com</a><br/> d.com</div>';
    const out = linkifyText(html);
    expect(out).toContain('<a href="https://a.com"');
    expect(out).toContain('<code>b.com</code>');
    expect(out).toContain('<a href="https://c.com">c.com</a>');
    expect(out).toContain('<a href="https://d.com"');
  });
});

describe('sanitizeNoteHtml', () => {
  it('keeps simple formatting and safe addresses only', () => {
    const out = sanitizeNoteHtml(
      '<div class="x" style="color:red" data-a="1"><b onclick="x()">b</b><a href="javascript:alert(1)">j</a><a href="asset://localhost/p">s</a><img src="data:image/svg+xml;base64,AA"><img src="blob:abc"><script>x</script><svg></svg><iframe></iframe></div>',
    );
    expect(out).toBe(
      '<div class="x"><b>b</b><a target="_blank" rel="noopener noreferrer">j</a><a href="asset://localhost/p" target="_blank" rel="noopener noreferrer">s</a><img><img src="blob:abc"></div>',
    );
  });

  it('renders Markdown with line breaks and cleans it', () => {
    expect(renderNoteMarkdown('**a**\nb <img src=x onerror=alert(1)>')).toBe('<p><strong>a</strong><br>b <img></p>\n');
  });

  it('writes an editor line with escaped text, or a break when empty', () => {
    expect(editorLineHtml('<a> & b')).toBe('<div class="editor-line">&lt;a&gt; &amp; b</div>');
    expect(editorLineHtml('')).toBe('<div class="editor-line"><br></div>');
  });
});
