// Cleaning of HTML before it goes into a page, and Markdown rendering. One sanitiser per page, made on
// first use; outside a page (no window) every cleaning function escapes instead.
import createDOMPurify, { type Config, type DOMPurify, type UponSanitizeAttributeHookEvent } from 'dompurify';
import { Marked } from 'marked';

const SAFE_ADDRESS =
  /^(?:https?:|mailto:|tel:|asset:|blob:|#|\/(?!\/)|data:image\/(?:png|jpeg|jpg|gif|webp);base64,)/i;

/** Whether an address may stay in a cleaned link, image or other address attribute. */
export function isSafeAddress(address: string): boolean {
  return SAFE_ADDRESS.test(address);
}

const HTML_ESCAPES: Record<string, string> = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;',
};

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

const NAMED_REFERENCES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };

function referencedCharacter(code: number): string | null {
  const valid = code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff);
  return valid ? String.fromCodePoint(code) : null;
}

/**
 * The text of serialised markup, trimmed: its tags left out and its character references read, in one
 * pass (so "&amp;lt;" is the text "&lt;"). A reference it does not know stays as written.
 */
export function markupText(html: string): string {
  return html
    .replace(/<[^>]*>/g, '')
    .replace(/&(?:#(\d{1,7})|#[xX]([0-9a-fA-F]{1,6})|([a-zA-Z]+));/g, (whole, decimal?: string, hex?: string, name?: string) => {
      if (name !== undefined) return NAMED_REFERENCES[name] ?? whole;
      return referencedCharacter(decimal !== undefined ? Number(decimal) : parseInt(hex!, 16)) ?? whole;
    })
    .trim();
}

// The sanitiser's own address check, which it applies to every attribute value that could be an address,
// widened by the program's own schemes; the hook below then applies the strict rule to links and images.
const ALLOWED_URI =
  /^(?:(?:(?:f|ht)tps?|mailto|tel|callto|sms|cid|xmpp|matrix|asset|blob):|[^a-z]|[a-z+.\-]+(?:[^a-z+.\-:]|$))/i;

// Every attribute that names something to load or open; one rule decides them all, on every element.
const ADDRESS_ATTRIBUTES = new Set(['href', 'src', 'poster', 'background', 'action', 'formaction', 'xlink:href', 'cite', 'data']);

// The drawing subset of SVG that canvas shapes, connectors and links use: no foreignObject, no use, no
// scripts, and no outside references (url() in a presentation attribute, href on a drawing element).
const SVG_TAGS = ['svg', 'polygon', 'line', 'path'];
const SVG_ATTRIBUTES = [
  'viewbox', 'preserveaspectratio', 'points', 'x1', 'y1', 'x2', 'y2', 'd', 'fill', 'fill-opacity', 'fill-rule',
  'stroke', 'stroke-width', 'stroke-linecap', 'stroke-linejoin', 'stroke-dasharray', 'stroke-opacity',
  'vector-effect', 'opacity', 'xmlns',
];
const SVG_NAMESPACE = 'http://www.w3.org/2000/svg';
const URL_REFERENCE = /url\s*\(/i;

let purifier: DOMPurify | null = null;

// Decided as the sanitiser reads each attribute, so that no element's attributes are read twice.
function checkAttribute(node: Element, event: UponSanitizeAttributeHookEvent): void {
  const name = event.attrName;
  const value = event.attrValue;
  if (ADDRESS_ATTRIBUTES.has(name) && !isSafeAddress(value.trim())) event.keepAttr = false;
  else if (node.namespaceURI === SVG_NAMESPACE && (name === 'href' || URL_REFERENCE.test(value))) event.keepAttr = false;
}

function openLinksOutside(node: Element): void {
  if (node.nodeName !== 'A') return;
  node.setAttribute('target', '_blank');
  node.setAttribute('rel', 'noopener noreferrer');
}

function sanitizer(): DOMPurify | null {
  if (typeof window === 'undefined') return null;
  if (purifier) return purifier;
  const instance = createDOMPurify(window);
  if (!instance.isSupported) return null;
  instance.addHook('uponSanitizeAttribute', checkAttribute);
  instance.addHook('afterSanitizeAttributes', openLinksOutside);
  purifier = instance;
  return instance;
}

/** The tags of notes and rendered Markdown: simple formatting, lists, tables, links and images. */
export const NOTE_TAGS = [
  'a', 'b', 'blockquote', 'br', 'code', 'del', 'div', 'em', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'i',
  'img', 'li', 'ol', 'p', 'pre', 's', 'span', 'strong', 'sub', 'sup', 'table', 'tbody', 'td', 'th', 'thead',
  'tr', 'u', 'ul',
];
const NOTE_ATTRIBUTES = ['alt', 'class', 'colspan', 'href', 'rel', 'rowspan', 'src', 'target', 'title'];
/** Removed with their content wherever HTML is cleaned. */
const ALWAYS_REMOVED = ['embed', 'form', 'iframe', 'input', 'math', 'object', 'script', 'select', 'style', 'template', 'textarea'];

const MARKDOWN_CONFIG: Config = {
  ALLOWED_TAGS: NOTE_TAGS,
  ALLOWED_ATTR: NOTE_ATTRIBUTES,
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  FORBID_TAGS: [...ALWAYS_REMOVED, 'svg'],
  FORBID_ATTR: ['style'],
  ALLOWED_URI_REGEXP: ALLOWED_URI,
  // Links may point at embedded images too; the hook keeps only the safe data addresses.
  ADD_DATA_URI_TAGS: ['a'],
};

const RICH_CONFIG: Config = {
  USE_PROFILES: { html: true },
  ADD_TAGS: SVG_TAGS,
  ADD_ATTR: [
    'aria-hidden', 'aria-label', 'contenteditable', 'data-planner-id', 'data-structure-id', 'draggable', 'role',
    'style', 'title', ...SVG_ATTRIBUTES,
  ],
  ALLOW_DATA_ATTR: true,
  FORBID_TAGS: [...ALWAYS_REMOVED, 'foreignobject', 'use'],
  ALLOWED_URI_REGEXP: ALLOWED_URI,
  // Links may point at embedded images too; the hook keeps only the safe data addresses.
  ADD_DATA_URI_TAGS: ['a'],
};

function clean(html: string, config: Config): string {
  const instance = sanitizer();
  if (!instance) return escapeHtml(html);
  return instance.sanitize(html, { ...config, RETURN_TRUSTED_TYPE: false }) as string;
}

/** Cleans HTML made from Markdown: a small fixed set of tags and attributes, no style, no data attributes. */
export const sanitizeMarkdownHtml = (html: string) => clean(html, MARKDOWN_CONFIG);

/**
 * Cleans the rich HTML of canvases and their elements: ordinary HTML with styles and data attributes, and the
 * drawing subset of SVG.
 */
export const sanitizeRichHtml = (html: string) => clean(html, RICH_CONFIG);

/**
 * `sanitizeRichHtml` as nodes, to be put into a page without serialising and parsing the markup again;
 * outside a page, the escaped text.
 */
export function sanitizeRichFragment(html: string, doc: Document): DocumentFragment {
  const instance = sanitizer();
  if (!instance) {
    const fragment = doc.createDocumentFragment();
    fragment.append(doc.createTextNode(html));
    return fragment;
  }
  return instance.sanitize(html, { ...RICH_CONFIG, RETURN_DOM_FRAGMENT: true }) ?? doc.createDocumentFragment();
}

/** Whether cleaning runs (in a page) rather than escaping. */
export const sanitizerAvailable = () => sanitizer() !== null;

/** The markup of nodes (a fragment is emptied into the holder). */
export function fragmentHtml(fragment: DocumentFragment, doc: Document): string {
  const holder = doc.createElement('template');
  holder.content.append(fragment);
  return holder.innerHTML;
}

// The host under which the asset protocol serves files is reached through its own scheme ("asset:"), never
// over http, so every http(s) address is a load from outside.
export function isRemoteHttpUrl(address: string): boolean {
  if (address.startsWith('#') || /^\/(?!\/)/.test(address)) return false;
  try {
    const base = typeof window === 'undefined' ? undefined : window.location.href;
    const url = new URL(address, base);
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}

// What blocking took away is kept on the element under these names, so that the stored text keeps the
// original: blocking holds for one open only.
const BLOCKED_HTML = 'data-blocked-html';
const BLOCKED_PREFIX = 'data-blocked-';
const BLOCKABLE = ['src', 'srcset', 'poster', 'background', 'style'];

function blockedImagePlaceholder(image: Element): HTMLElement {
  const span = image.ownerDocument.createElement('span');
  span.className = 'blocked-remote-image-placeholder';
  span.setAttribute('role', 'img');
  span.setAttribute('aria-label', 'Remote image blocked');
  span.setAttribute(BLOCKED_HTML, image.outerHTML);
  span.textContent = 'Remote image blocked';
  return span;
}

function blockAttribute(element: Element, name: string, replacement: string | null = null): void {
  element.setAttribute(BLOCKED_PREFIX + name, element.getAttribute(name) ?? '');
  if (replacement === null) element.removeAttribute(name);
  else element.setAttribute(name, replacement);
}

/**
 * Takes out every mark of blocking found in stored markup: only blocking in this open sets them, so marks
 * that come with the markup are someone else's, and putting them back would load what they name.
 */
export function dropBlockedMarks(root: ParentNode): void {
  for (const element of [...root.querySelectorAll('*')]) {
    for (const name of element.getAttributeNames()) {
      if (name.startsWith(BLOCKED_PREFIX)) element.removeAttribute(name);
    }
  }
}

/**
 * Puts back what blocking took away, in a copy that is about to be stored; the copy is cleaned after. The
 * copy must belong to a document without a window: restored images and media would load in the page's own.
 */
export function restoreBlockedRemote(root: ParentNode): void {
  for (const placeholder of [...root.querySelectorAll(`[${BLOCKED_HTML}]`)]) {
    const template = placeholder.ownerDocument!.createElement('template');
    template.innerHTML = placeholder.getAttribute(BLOCKED_HTML) ?? '';
    placeholder.replaceWith(template.content);
  }
  for (const name of BLOCKABLE) {
    for (const element of [...root.querySelectorAll(`[${BLOCKED_PREFIX}${name}]`)]) {
      element.setAttribute(name, element.getAttribute(BLOCKED_PREFIX + name) ?? '');
      element.removeAttribute(BLOCKED_PREFIX + name);
    }
  }
}

/** Splits a style attribute into its declarations, leaving ";" inside quotes and brackets alone. */
function splitDeclarations(style: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quote: string | null = null;
  let start = 0;
  for (let i = 0; i < style.length; i++) {
    const c = style[i];
    if (quote) {
      if (c === '\\') i++;
      else if (c === quote) quote = null;
    } else if (c === '"' || c === "'") quote = c;
    else if (c === '(') depth++;
    else if (c === ')') depth = Math.max(0, depth - 1);
    else if (c === ';' && depth === 0) {
      parts.push(style.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(style.slice(start));
  return parts.map((part) => part.trim()).filter((part) => part.length > 0);
}

// CSS reads "\r\n", "\r" and "\f" as "\n". A backslash before a newline continues a line (inside a string
// both go), before 1 to 6 hex digits (with one optional white space after them) it names a code point,
// before any other character it stands for that character.
const CSS_NEWLINE = /\r\n?|\f/g;
const CSS_ESCAPE = /\\(?:(\n)|([0-9a-fA-F]{1,6})[ \t\n]?|([^\n0-9a-fA-F]))/g;

/** A style text with its escapes and line continuations written out, as the CSS parser reads it (`\75 rl(` is `url(`). */
export function decodeCssEscapes(text: string): string {
  if (!text.includes('\\')) return text;
  return text.replace(CSS_NEWLINE, '\n').replace(CSS_ESCAPE, (_match, newline: string | undefined, hex: string | undefined, other: string | undefined) => {
    if (newline !== undefined) return '';
    if (other !== undefined) return other;
    const code = Number.parseInt(hex!, 16);
    return code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ? '\ufffd' : String.fromCodePoint(code);
  });
}

const CSS_URL = /url\(\s*(?:"([^"]*)"|'([^']*)'|([^)]*))\s*\)/gi;
// image-set() also takes bare quoted addresses.
const CSS_IMAGE_SET = /image-set\(([^]*)\)/i;
const CSS_QUOTED = /"([^"]*)"|'([^']*)'/g;
const CSS_COMMENT = /\/\*[^]*?(?:\*\/|$)/g;
// The properties whose value can load an image or another document. A var() in them may bring in an
// address from a custom property of the element or of any parent, which is not judged here.
const IMAGE_PROPERTY =
  /^(?:-webkit-)?(?:background(?:-image)?|border-image(?:-source)?|list-style(?:-image)?|content|cursor|mask(?:-image|-border(?:-source)?|-box-image(?:-source)?)?|shape-outside|(?:backdrop-)?filter|clip-path|marker(?:-start|-mid|-end)?|fill|stroke|box-reflect|offset-path)$/i;

function namesRemoteAddress(value: string): boolean {
  for (const match of value.matchAll(CSS_URL)) {
    if (isRemoteHttpUrl((match[1] ?? match[2] ?? match[3] ?? '').trim())) return true;
  }
  const imageSet = CSS_IMAGE_SET.exec(value);
  if (imageSet) {
    for (const match of imageSet[1].matchAll(CSS_QUOTED)) {
      if (isRemoteHttpUrl((match[1] ?? match[2] ?? '').trim())) return true;
    }
  }
  return false;
}

function loadsRemoteImage(declaration: string): boolean {
  const decoded = decodeCssEscapes(declaration);
  // Comments vanish before the engine reads a declaration; judged with and without them.
  for (const text of new Set([decoded, decoded.replace(CSS_COMMENT, '')])) {
    if (namesRemoteAddress(text)) return true;
    const colon = text.indexOf(':');
    if (colon > 0 && /var\(/i.test(text.slice(colon)) && IMAGE_PROPERTY.test(text.slice(0, colon).trim())) return true;
  }
  return false;
}

function srcsetIsRemote(srcset: string): boolean {
  return srcset
    .split(',')
    .map((candidate) => candidate.trim().split(/\s+/)[0] ?? '')
    .some((address) => address.length > 0 && isRemoteHttpUrl(address));
}

/**
 * Takes out of cleaned nodes everything that would load from outside, for this open: remote images become
 * placeholders; remote media, srcset, poster, background and style images are set aside on the element.
 */
export function blockRemoteLoads(root: ParentNode): void {
  for (const image of [...root.querySelectorAll('img[src]')]) {
    if (isRemoteHttpUrl(image.getAttribute('src') ?? '')) image.replaceWith(blockedImagePlaceholder(image));
  }
  for (const media of [...root.querySelectorAll('video[src], audio[src], source[src], track[src]')]) {
    if (isRemoteHttpUrl((media.getAttribute('src') ?? '').trim())) blockAttribute(media, 'src');
  }
  // Images also load through srcset (img, picture's source), a video's poster and the old background
  // attribute; the sanitiser keeps all three.
  for (const element of [...root.querySelectorAll('[srcset]')]) {
    if (srcsetIsRemote(element.getAttribute('srcset') ?? '')) blockAttribute(element, 'srcset');
  }
  for (const name of ['poster', 'background']) {
    for (const element of [...root.querySelectorAll(`[${name}]`)]) {
      if (isRemoteHttpUrl((element.getAttribute(name) ?? '').trim())) blockAttribute(element, name);
    }
  }
  for (const element of [...root.querySelectorAll('[style]')]) {
    const style = element.getAttribute('style') ?? '';
    if (!/url\(|image-set\(|var\(|\\/i.test(style)) continue;
    const declarations = splitDeclarations(style);
    const kept = declarations.filter((declaration) => !loadsRemoteImage(declaration));
    if (kept.length === declarations.length) continue;
    blockAttribute(element, 'style', kept.length === 0 ? null : kept.join('; '));
  }
}

/** `sanitizeRichHtml` with `blockRemoteLoads`. */
export function sanitizeRichHtmlBlockingRemote(html: string): string {
  if (typeof document === 'undefined' || !sanitizer()) return sanitizeRichHtml(html);
  const fragment = sanitizeRichFragment(html, document);
  blockRemoteLoads(fragment);
  return fragmentHtml(fragment, document);
}

const markdown = new Marked({ gfm: true, breaks: true, async: false });

/** GitHub-flavoured Markdown, single line breaks kept, rendered and cleaned; the escaped text on failure. */
export function renderMarkdown(text: string): string {
  try {
    const html = markdown.parse(text, { async: false });
    return sanitizeMarkdownHtml(html);
  } catch {
    return escapeHtml(text);
  }
}

/** One line of plain text as one editor line; an empty line holds a line break so it keeps its height. */
export function plainLineToHtml(line: string): string {
  return `<div class="editor-line">${line.length === 0 ? '<br>' : escapeHtml(line)}</div>`;
}
