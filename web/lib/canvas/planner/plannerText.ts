// The text Workmate places on the canvas: the formatting its prompt offers (<b>, <i>, <u> and a span with a
// font size) becomes formatting, through the canvas's sanitiser; any other markup stays as characters.
import { escapeHtml, sanitizeRichFragment } from '$lib/utils/html';

const SIZE = /^\s*font-size\s*:\s*(\d{1,3}(?:\.\d{1,2})?)(px|pt|em|rem|%)\s*;?\s*$/i;
const TAG = /<(\/?)(b|i|u|span)(\s+style\s*=\s*(?:"([^"<>]*)"|'([^'<>]*)'))?\s*>/gi;

/** The markup of a text: the allowed tags kept in a normalised form, balanced, every other character escaped. */
export function plannerTextHtml(text: string): string {
  const open: string[] = [];
  let html = '';
  let at = 0;
  for (const match of text.matchAll(TAG)) {
    const [whole, closing, rawName, styled, doubleQuoted, singleQuoted] = match;
    const name = rawName.toLowerCase();
    let tag: string | null = null;
    if (closing) {
      if (!styled && open.at(-1) === name) {
        open.pop();
        tag = `</${name}>`;
      }
    } else if (name === 'span') {
      const size = SIZE.exec(doubleQuoted ?? singleQuoted ?? '');
      if (size) tag = `<span style="font-size: ${size[1]}${size[2].toLowerCase()}">`;
    } else if (!styled) tag = `<${name}>`;
    if (tag === null) continue;
    html += escapeHtml(text.slice(at, match.index)) + tag;
    if (!closing) open.push(name);
    at = match.index + whole.length;
  }
  html += escapeHtml(text.slice(at));
  while (open.length) html += `</${open.pop()}>`;
  return html;
}

/** The placed text as nodes of `doc`, cleaned by the canvas's sanitiser. */
export function plannerTextFragment(text: string, doc: Document): DocumentFragment {
  return sanitizeRichFragment(plannerTextHtml(text), doc);
}
