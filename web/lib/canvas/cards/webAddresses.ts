// Addresses a content card may load or open: absolute http(s) addresses outside the program's own page.

/** The address when it is an absolute http or https address, otherwise "". */
export function webAddress(text: string | null | undefined): string {
  const trimmed = (text ?? '').trim();
  if (!/^https?:\/\//i.test(trimmed)) return '';
  try {
    const url = new URL(trimmed);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : '';
  } catch {
    return '';
  }
}

const pageOrigin = () => (typeof location === 'undefined' ? '' : location.origin);

/** The address a card frame may load: a web address, never the program's own origin. */
export function frameAddress(text: string | null | undefined, ownOrigin: string = pageOrigin()): string {
  const address = webAddress(text);
  if (address === '') return '';
  return new URL(address).origin === ownOrigin ? '' : address;
}

const VIDEO_ID = /^[A-Za-z0-9_-]{6,}$/;

/** The video id of a video-service address: the short link's path, or "v", or the segment after "/embed/". */
export function videoId(text: string | null | undefined): string {
  const address = webAddress(text);
  if (address === '') return '';
  const url = new URL(address);
  const host = url.hostname.toLowerCase().replace(/^www\./, '');
  let id = '';
  if (host === 'youtu.be') {
    id = url.pathname.split('/').filter(Boolean)[0] ?? '';
  } else if (host === 'youtube.com' || host.endsWith('.youtube.com')) {
    id = url.searchParams.get('v') ?? '';
    if (id === '') id = /\/embed\/([^/?#]+)/.exec(url.pathname)?.[1] ?? '';
  }
  return VIDEO_ID.test(id) ? id : '';
}

export const videoThumbnailUrl = (id: string) => `https://img.youtube.com/vi/${encodeURIComponent(id)}/hqdefault.jpg`;
export const videoEmbedUrl = (id: string) => `https://www.youtube.com/embed/${encodeURIComponent(id)}?autoplay=1`;
