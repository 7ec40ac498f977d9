// The HTML of notes: the note sanitiser, Markdown rendering, editor lines and turning addresses into links.
import { escapeHtml, renderMarkdown, sanitizeMarkdownHtml } from '$lib/utils/html';

/** Cleans note HTML down to simple formatting, links and images with safe addresses. */
export const sanitizeNoteHtml = sanitizeMarkdownHtml;

/** Markdown (line breaks kept) as cleaned HTML; the escaped text when rendering fails. */
export const renderNoteMarkdown = renderMarkdown;

/** One editor line: the escaped text, or a line break for an empty line. */
export function editorLineHtml(text: string): string {
  return `<div class="editor-line">${text === '' ? '<br>' : escapeHtml(text)}</div>`;
}

/** Whether a text carries markup: a "<", a letter and later a ">". */
export const hasHtmlTag = (text: string) => /<[a-z][\s\S]*>/i.test(text);

const ADDRESS =
  /(?<![A-Za-z0-9_@/[(<"'])(?:https?:\/\/|www\.)?(?:[A-Za-z0-9][A-Za-z0-9-]*\.)+[A-Za-z]{2,}(?::\d+)?(?:[/?#][^\s<>"']*)?/gi;
const TRAILING = /[.,;:!?)]+$/;

const escapeAttribute = (text: string) =>
  text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

function linkifyPlain(text: string): string {
  return text.replace(ADDRESS, (match) => {
    const trailing = TRAILING.exec(match)?.[0] ?? '';
    const address = match.slice(0, match.length - trailing.length);
    if (address === '') return match;
    const target = /^https?:\/\//i.test(address) ? address : `https://${address}`;
    return `<a href="${escapeAttribute(target)}" target="_blank" rel="noopener noreferrer">${address}</a>${trailing}`;
  });
}

const SKIPPED_ELEMENTS = new Set(['a', 'code', 'pre', 'script', 'style']);

/** Turns web addresses into links; in HTML, only in text outside links, code, scripts and styles. */
export function linkifyText(text: string): string {
  if (text === '') return text;
  if (!hasHtmlTag(text)) return linkifyPlain(text);
  let depth = 0;
  return text
    .split(/(<[^>]*>)/)
    .map((part) => {
      const tag = /^<(\/)?([A-Za-z][A-Za-z0-9-]*)\b[^>]*?(\/)?>$/.exec(part);
      if (tag) {
        const name = tag[2].toLowerCase();
        if (SKIPPED_ELEMENTS.has(name) && !tag[3]) depth = Math.max(0, depth + (tag[1] ? -1 : 1));
        return part;
      }
      return depth === 0 && !part.startsWith('<') ? linkifyPlain(part) : part;
    })
    .join('');
}
