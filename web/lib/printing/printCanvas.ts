// Printing a canvas: its picture laid out as one page in the main window's document, the main web view
// printed to a PDF, and the print-preview window opened on that PDF.
import { openPrintPreviewWindow, webviewPrintToPdf } from '$lib/api/commands';
import { errorText } from '$lib/api/callCommand';
import { loadImageSize } from './imageReady';
import { mountPrintSurface } from './printSurface';

export type ExportNoticeKind = 'success' | 'error';

export interface PrintCanvasOptions {
  spaceName: string;
  printHeaderEnabled?: boolean;
  captureCanvasAsPngDataUrl: () => Promise<string | null> | string | null;
  showExportNotice: (kind: ExportNoticeKind, text: string) => void;
}

export const CAPTURE_FAILED_TEXT =
  'Canvas capture failed. The canvas may contain elements that cannot be rendered as an image.';

export async function printCanvas(options: PrintCanvasOptions): Promise<void> {
  const { spaceName, printHeaderEnabled = false, captureCanvasAsPngDataUrl, showExportNotice } = options;
  let cleanup: (() => void) | null = null;
  let restoreTitle: (() => void) | null = null;
  try {
    const dataUrl = await captureCanvasAsPngDataUrl();
    if (!dataUrl) {
      showExportNotice('error', CAPTURE_FAILED_TEXT);
      return;
    }
    const size = await loadImageSize(dataUrl);
    cleanup = await mountPrintSurface({
      dataUrl,
      spaceName,
      printHeaderEnabled,
      imageWidth: size?.width ?? 0,
      imageHeight: size?.height ?? 0,
    });
    // The layout stays in the page until the PDF is written and the preview has answered. The PDF takes
    // its title from the document's.
    const title = document.title;
    document.title = spaceName || 'Canvas';
    restoreTitle = () => (document.title = title);
    const path = await webviewPrintToPdf('main');
    restoreTitle();
    restoreTitle = null;
    await openPrintPreviewWindow(path, spaceName || 'Canvas');
    showExportNotice('success', 'Opened print preview.');
  } catch (error) {
    console.error('Print failed:', error);
    showExportNotice('error', `Print failed: ${errorText(error)}`);
  } finally {
    restoreTitle?.();
    cleanup?.();
  }
}
