// The pictures of PDF and text cards: the first page of a PDF and the preview of a text, as PNG addresses.
// PDF bytes come through the bridge (the page may not fetch from the asset scheme), and PDF.js runs with
// script evaluation off.
import workerSrc from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { drawTextPreview, PREVIEW_HEIGHT, PREVIEW_WIDTH, previewColors } from './textPreview';

export const THUMBNAIL_WIDTH = 300;
export const THUMBNAIL_HEIGHT = 400;

/** The scale that fits a page of `width` by `height` into the thumbnail box. */
export function thumbnailScale(width: number, height: number): number {
  if (!(width > 0) || !(height > 0)) return 1;
  return Math.min(THUMBNAIL_WIDTH / width, THUMBNAIL_HEIGHT / height);
}

const bytesOf = (base64: string) => Uint8Array.from(atob(base64), (char) => char.charCodeAt(0));

/** The first page of a stored PDF as a PNG address; throws when it cannot be rendered. */
export async function pdfThumbnail(path: string, readFileAsBase64: (path: string) => Promise<string>): Promise<string> {
  const pdfjs = await import('pdfjs-dist');
  pdfjs.GlobalWorkerOptions.workerSrc = workerSrc;
  const pdf = await pdfjs.getDocument({ data: bytesOf(await readFileAsBase64(path)), isEvalSupported: false }).promise;
  try {
    const page = await pdf.getPage(1);
    const base = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: thumbnailScale(base.width, base.height) });
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(viewport.width));
    canvas.height = Math.max(1, Math.round(viewport.height));
    const context = canvas.getContext('2d');
    if (!context) throw new Error('No drawing context');
    await page.render({ canvas, canvasContext: context, viewport }).promise;
    page.cleanup();
    return canvas.toDataURL('image/png');
  } finally {
    void pdf.destroy();
  }
}

/** The preview picture of a text in the page's colours, or null without a drawing context. */
export function textPreviewPicture(text: string, doc: Document = document): string | null {
  const canvas = doc.createElement('canvas');
  canvas.width = PREVIEW_WIDTH;
  canvas.height = PREVIEW_HEIGHT;
  const context = canvas.getContext('2d');
  if (!context) return null;
  const view = doc.defaultView;
  drawTextPreview(context, text, previewColors(view ? view.getComputedStyle(doc.documentElement) : null));
  return canvas.toDataURL('image/png');
}
