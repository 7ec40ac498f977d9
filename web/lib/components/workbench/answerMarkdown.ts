// The Markdown of Workbench answers, rendered and cleaned as Workmate's messages are. Rendered texts are
// kept (most recent last), so that a chat opened again or a list re-rendered does not render each answer
// anew; a streaming answer's earlier lengths fall out as newer texts come in.
import { renderMessageMarkdown } from '$lib/workmate/messageMarkdown';

const KEPT = 4000;
const rendered = new Map<string, string>();

export function answerHtml(text: string): string {
  const known = rendered.get(text);
  if (known !== undefined) {
    rendered.delete(text);
    rendered.set(text, known);
    return known;
  }
  const html = renderMessageMarkdown(text);
  rendered.set(text, html);
  if (rendered.size > KEPT) rendered.delete(rendered.keys().next().value!);
  return html;
}
