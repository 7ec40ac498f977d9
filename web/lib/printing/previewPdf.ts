// Rules of the print-preview page that need no page: the default file name of "Save PDF", the render
// scale of a page, and the extension a chosen name may lack.
export const DEFAULT_PREVIEW_TITLE = 'Canvas Print';

/** The title as a file name: characters no file name may hold become "_", white space runs one space. */
export function previewPdfFileName(title: string | null | undefined): string {
  const cleaned = (title || DEFAULT_PREVIEW_TITLE)
    // eslint-disable-next-line no-control-regex
    .replace(/[<>:"/\\|?*\u0000-\u001f]/g, '_')
    .replace(/\s+/g, ' ')
    .trim();
  return `${cleaned || DEFAULT_PREVIEW_TITLE}.pdf`;
}

/** Device pixels per PDF point: the page drawn about 1800 pixels wide, between 1x and 2.5x, times the
 * window's pixel ratio (at most 2). */
export function renderScale(pageWidthPt: number, devicePixelRatio: number | undefined): number {
  const factor = Math.min(devicePixelRatio || 1, 2);
  return Math.max(1, Math.min(2.5, 1800 / pageWidthPt)) * factor;
}

/** Device pixels for a length in points at a scale, rounded up once float noise is trimmed (792 pt at
 * 1800/792 is 1800 pixels, not 1801). */
export function devicePixels(points: number, scale: number): number {
  return Math.ceil(Number((points * scale).toFixed(6)));
}

/** GTK's save dialog adds no extension: a chosen name without ".pdf" gets it. */
export function withPdfExtension(path: string): string {
  return /\.pdf$/i.test(path) ? path : `${path}.pdf`;
}
