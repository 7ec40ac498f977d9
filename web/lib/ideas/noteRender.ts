// A note's stored text as the HTML the card and the editor show.
import { blockRemoteLoads } from '$lib/utils/html';
import { hasHtmlTag, linkifyText, renderNoteMarkdown, sanitizeNoteHtml } from './noteHtml';

/** The content of an "initial-content" block when the text has one, else the text itself. */
function initialContent(text: string): string {
  if (!text.includes('initial-content')) return text;
  const holder = document.createElement('div');
  holder.innerHTML = sanitizeNoteHtml(text);
  const block = holder.querySelector('.initial-content');
  if (!block) return text;
  return block.innerHTML || block.textContent || text;
}

/** The note's HTML; with `blockRemote` (a note from an imported file) remote pictures are placeholders. */
export function renderNoteText(text: string, unwrapInitialContent = false, blockRemote = false): string {
  const source = unwrapInitialContent ? initialContent(text) : text;
  const linked = linkifyText(source);
  const html = hasHtmlTag(source) ? sanitizeNoteHtml(linked) : renderNoteMarkdown(linked);
  if (!blockRemote || typeof document === 'undefined') return html;
  // A template's content loads nothing.
  const holder = document.createElement('template');
  holder.innerHTML = html;
  blockRemoteLoads(holder.content);
  return holder.innerHTML;
}

/** The address of a link that a click landed on, if any. */
export function clickedLink(event: MouseEvent): string | null {
  const target = event.target instanceof Element ? event.target.closest('a') : null;
  return target?.getAttribute('href') ?? null;
}
