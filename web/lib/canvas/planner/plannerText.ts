// The text Workmate places on the canvas: the formatting its prompt offers (<b>, <i>, <u> and a span with a
// font size) becomes formatting, through the canvas's sanitiser; any other markup stays as characters.
import { escapeHtml, sanitizeRichFragment } from '$lib/utils/html';

const SIZE = /^\s*font-size\s*:\s*(\d{1,3}(?:\.\d{1,2})?)(px|pt|em|rem|%)\s*;?\s*$/i;
const TAG = /<(\/?)(b|i|u|span)(\s+style\s*=\s*(?:"([^"<>]*)"|'([^'<>]*)'))?\s*>/gi;

/**
 * The markup of a text: the allowed tags kept in a normalised form and balanced, every other character
 * escaped. Tags that do not nest are mended as they close: closing a tag closes those opened inside it,
 * and a closing tag with nothing of its name open is dropped. A tag that is not allowed stays as
 * characters, its closing tag with it.
 */
export function plannerTextHtml(text: string): string {
  const open: { name: string; kept: boolean }[] = [];
  let html = '';
  let at = 0;
  for (const match of text.matchAll(TAG)) {
    const [whole, closing, rawName, styled, doubleQuoted, singleQuoted] = match;
    const name = rawName.toLowerCase();
    let tag: string | null = null;
    if (closing) {
      if (styled) continue;
      let index = open.length - 1;
      while (index >= 0 && open[index].name !== name) index--;
      // The closing tag of a tag that stayed as characters stays so too.
      if (index >= 0 && !open[index].kept) {
        open.splice(index, 1);
        continue;
      }
      // It closes its tag and the tags opened inside it; with none of its name open it is dropped.
      tag = index < 0 ? '' : open.splice(index).filter((o) => o.kept).reverse().map((o) => `</${o.name}>`).join('');
    } else if (name === 'span') {
      const size = SIZE.exec(doubleQuoted ?? singleQuoted ?? '');
      if (size) tag = `<span style="font-size: ${size[1]}${size[2].toLowerCase()}">`;
    } else if (!styled) tag = `<${name}>`;
    if (!closing) open.push({ name, kept: tag !== null });
    if (tag === null) continue;
    html += escapeHtml(text.slice(at, match.index)) + tag;
    at = match.index + whole.length;
  }
  html += escapeHtml(text.slice(at));
  for (const o of open.reverse()) if (o.kept) html += `</${o.name}>`;
  return html;
}

/** The placed text as nodes of `doc`, cleaned by the canvas's sanitiser. */
export function plannerTextFragment(text: string, doc: Document): DocumentFragment {
  return sanitizeRichFragment(plannerTextHtml(text), doc);
}
