// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { renderMarkdown, sanitizeMarkdownHtml, sanitizeRichHtml, sanitizeRichHtmlBlockingRemote } from './html';

describe('cleaning without a page', () => {
  it.each([sanitizeMarkdownHtml, sanitizeRichHtml, sanitizeRichHtmlBlockingRemote])('%o escapes its input', (clean) => {
    expect(clean('<img src=x onerror="y()">')).toBe('&lt;img src=x onerror=&quot;y()&quot;&gt;');
  });

  it('renders Markdown to escaped text rather than unchecked HTML', () => {
    expect(renderMarkdown('**a** <b>')).toBe('&lt;p&gt;&lt;strong&gt;a&lt;/strong&gt; &lt;b&gt;&lt;/p&gt;\n');
  });
});
