// Drawing every page of a PDF of the print PDF folder as a PNG data URL, with PDF.js and its worker from
// the program's own assets. The file is fetched by its asset address from this page.
import workerSrc from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { assetUrl } from '$lib/bridge';
import { devicePixels, renderScale } from './previewPdf';

export interface PreviewPage {
  pageNumber: number;
  width: number; // at scale 1, in points
  height: number;
  dataUrl: string;
}

export const NO_CANVAS_TEXT = 'Could not render PDF preview.';

export async function renderPdfPages(path: string): Promise<PreviewPage[]> {
  const pdfjs = await import('pdfjs-dist');
  pdfjs.GlobalWorkerOptions.workerSrc = workerSrc;
  const response = await fetch(assetUrl(path));
  if (!response.ok) throw new Error(`Could not load the PDF (${response.status} ${response.statusText}).`);
  const data = new Uint8Array(await response.arrayBuffer());
  const document = await pdfjs.getDocument({ data, isEvalSupported: false }).promise;
  try {
    const pages: PreviewPage[] = [];
    for (let pageNumber = 1; pageNumber <= document.numPages; pageNumber++) {
      const page = await document.getPage(pageNumber);
      const base = page.getViewport({ scale: 1 });
      const scale = renderScale(base.width, window.devicePixelRatio);
      const viewport = page.getViewport({ scale });
      const canvas = window.document.createElement('canvas');
      canvas.width = devicePixels(base.width, scale);
      canvas.height = devicePixels(base.height, scale);
      const context = canvas.getContext('2d');
      if (!context) throw new Error(NO_CANVAS_TEXT);
      await page.render({ canvas, canvasContext: context, viewport }).promise;
      pages.push({ pageNumber, width: base.width, height: base.height, dataUrl: canvas.toDataURL('image/png') });
      page.cleanup();
    }
    return pages;
  } finally {
    void document.destroy();
  }
}
