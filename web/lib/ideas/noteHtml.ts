// The HTML of notes: the note sanitiser, Markdown rendering, editor lines and turning addresses into links.
import createDOMPurify, { type DOMPurify } from 'dompurify';
import { Marked } from 'marked';
import { escapeHtml } from '$lib/utils/html';

const NOTE_TAGS = [
  'a', 'b', 'blockquote', 'br', 'code', 'del', 'div', 'em', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'i', 'img',
  'li', 'ol', 'p', 'pre', 's', 'span', 'strong', 'sub', 'sup', 'table', 'tbody', 'td', 'th', 'thead', 'tr', 'u', 'ul',
];
const NOTE_ATTRIBUTES = ['alt', 'class', 'colspan', 'href', 'rel', 'rowspan', 'src', 'target', 'title'];
const ALWAYS_REMOVED = ['form', 'iframe', 'input', 'math', 'object', 'script', 'style', 'svg', 'template'];

const ALLOWED_ADDRESS =
  /^(?:https?:|mailto:|tel:|asset:|#|\/(?!\/)|data:image\/(?:png|jpeg|jpg|gif|webp);base64,|blob:)/i;

export const isAllowedNoteAddress = (address: string) => ALLOWED_ADDRESS.test(address);

// A sanitiser of its own, so its hook does not touch the other cleaning profiles of the page.
let purifier: DOMPurify | null = null;

function notePurifier(): DOMPurify {
  if (purifier) return purifier;
  purifier = createDOMPurify(window);
  purifier.addHook('afterSanitizeAttributes', (node) => {
    if (node.tagName === 'A') {
      const href = node.getAttribute('href');
      if (href !== null && !isAllowedNoteAddress(href.trim())) node.removeAttribute('href');
      node.setAttribute('target', '_blank');
      node.setAttribute('rel', 'noopener noreferrer');
    } else if (node.tagName === 'IMG') {
      const src = node.getAttribute('src');
      if (src !== null && !isAllowedNoteAddress(src.trim())) node.removeAttribute('src');
    }
  });
  return purifier;
}

/** Cleans note HTML down to simple formatting, links and images with safe addresses. */
export function sanitizeNoteHtml(html: string): string {
  if (typeof window === 'undefined' || typeof document === 'undefined') return escapeHtml(html);
  return notePurifier().sanitize(html, {
    ALLOWED_TAGS: NOTE_TAGS,
    ALLOWED_ATTR: NOTE_ATTRIBUTES,
    ALLOW_DATA_ATTR: false,
    FORBID_TAGS: ALWAYS_REMOVED,
    ALLOWED_URI_REGEXP: ALLOWED_ADDRESS,
  });
}

const markdown = new Marked({ breaks: true, gfm: true, async: false });

/** Markdown (line breaks kept) as cleaned HTML; the escaped text when rendering fails. */
export function renderNoteMarkdown(text: string): string {
  try {
    return sanitizeNoteHtml(markdown.parse(text, { async: false }));
  } catch {
    return escapeHtml(text);
  }
}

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
