// Markdown of Workmate messages. A picture from the web is never fetched by itself: it becomes a link the
// user may open (an address a model wrote can carry what it read). Embedded pictures stay.
import { isRemoteHttpUrl, renderMarkdown } from '$lib/utils/html';

function pictureLabel(image: HTMLImageElement, address: string): string {
  const alt = image.getAttribute('alt')?.trim();
  if (alt) return `Image: ${alt}`;
  try {
    return `Image: ${new URL(address).host}`;
  } catch {
    return 'Image';
  }
}

export function renderMessageMarkdown(text: string): string {
  const html = renderMarkdown(text);
  if (typeof document === 'undefined' || !/<img/i.test(html)) return html;
  // A template's content is inert: nothing in it loads while it is rewritten.
  const template = document.createElement('template');
  template.innerHTML = html;
  for (const image of [...template.content.querySelectorAll('img')]) {
    const address = (image.getAttribute('src') ?? '').trim();
    if (!isRemoteHttpUrl(address)) continue;
    const inLink = image.closest('a') !== null;
    const replacement = document.createElement(inLink ? 'span' : 'a');
    replacement.className = 'remote-image-link';
    replacement.textContent = pictureLabel(image, address);
    if (!inLink) {
      replacement.setAttribute('href', address);
      replacement.setAttribute('target', '_blank');
      replacement.setAttribute('rel', 'noopener noreferrer');
    }
    image.replaceWith(replacement);
  }
  return template.innerHTML;
}
