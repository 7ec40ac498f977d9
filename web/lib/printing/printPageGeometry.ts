// The one page of a canvas print, in inches: 11 in wide (1056 CSS pixels, 792 points), as high as the
// image's aspect asks (at least 1 in), plus the optional header band.
export const PAGE_WIDTH_IN = 11;
export const DEFAULT_IMAGE_HEIGHT_IN = 8.5;
export const HEADER_HEIGHT_IN = 0.625;

export interface PrintPageGeometry {
  pageWidthIn: number;
  pageHeightIn: number;
  imageHeightIn: number;
  headerHeightIn: number;
}

export function printPageGeometry(imageWidth: number, imageHeight: number, printHeaderEnabled: boolean): PrintPageGeometry {
  const aspect = imageWidth > 0 && imageHeight > 0 ? imageWidth / imageHeight : PAGE_WIDTH_IN / DEFAULT_IMAGE_HEIGHT_IN;
  const imageHeightIn =
    Number.isFinite(aspect) && aspect > 0 ? Math.max(1, PAGE_WIDTH_IN / aspect) : DEFAULT_IMAGE_HEIGHT_IN;
  const headerHeightIn = printHeaderEnabled ? HEADER_HEIGHT_IN : 0;
  return { pageWidthIn: PAGE_WIDTH_IN, pageHeightIn: imageHeightIn + headerHeightIn, imageHeightIn, headerHeightIn };
}
