import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('$lib/bridge', () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

import { CAPTURE_FAILED_TEXT, printCanvas } from './printCanvas';
import { PRINT_STYLE_ID, PRINT_SURFACE_ID } from './printSurface';

const PNG = 'data:image/png;base64,iVBORw0KGgo=';

// jsdom never loads images: stand in a decoder that reports a 2000 x 1000 picture at once.
beforeEach(() => {
  Object.defineProperty(HTMLImageElement.prototype, 'decode', { configurable: true, value: async () => {} });
  vi.spyOn(HTMLImageElement.prototype, 'naturalWidth', 'get').mockReturnValue(2000);
  vi.spyOn(HTMLImageElement.prototype, 'naturalHeight', 'get').mockReturnValue(1000);
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => {
    setTimeout(() => callback(0), 0);
    return 0;
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  invoke.mockReset();
  delete (HTMLImageElement.prototype as { decode?: unknown }).decode;
});

const leftovers = () => [document.getElementById(PRINT_SURFACE_ID), document.getElementById(PRINT_STYLE_ID)];

describe('printCanvas', () => {
  it('prints the page it laid out, opens the preview and removes the layout afterwards', async () => {
    const seen: string[] = [];
    invoke.mockImplementation(async (command: string, args: Record<string, unknown>) => {
      if (command === 'webview_print_to_pdf') {
        const style = document.getElementById(PRINT_STYLE_ID)?.textContent ?? '';
        seen.push(style.match(/@page \{ size: ([^;]+);/)?.[1] ?? 'no page rule');
        seen.push(document.querySelector(`#${PRINT_SURFACE_ID} .canvas-print-header-name`)?.textContent ?? 'no header');
        // The PDF is titled after the document; in print the page is shorter than its paper, so that the
        // paper's rounding to whole points adds no second page.
        seen.push(`title ${document.title}`);
        seen.push(style.match(/#elvora-canvas-print-pdf-surface \{ position: static[^}]*height: ([^;]+);/)?.[1] ?? 'no print height');
        return '/data/webview-pdfs/main-1.pdf';
      }
      seen.push(`${command} ${JSON.stringify(args)}`);
      return 'token';
    });
    const notices: string[] = [];
    document.title = 'Elvora - Home';
    await printCanvas({
      spaceName: '',
      printHeaderEnabled: true,
      captureCanvasAsPngDataUrl: () => PNG,
      showExportNotice: (kind, text) => notices.push(`${kind}: ${text}`),
    });
    expect(seen).toEqual([
      '11in 6.125in',
      'Canvas',
      'title Canvas',
      'calc(6.125in - 1px) !important',
      'open_print_preview_window {"path":"/data/webview-pdfs/main-1.pdf","title":"Canvas"}',
    ]);
    expect(invoke).toHaveBeenCalledWith('webview_print_to_pdf', { label: 'main' });
    expect(notices).toEqual(['success: Opened print preview.']);
    expect(leftovers()).toEqual([null, null]);
    expect(document.title).toBe('Elvora - Home');
  });

  it('without a header the image is the page', async () => {
    let page = '';
    invoke.mockImplementation(async (command: string) => {
      if (command === 'webview_print_to_pdf') {
        page = document.getElementById(PRINT_STYLE_ID)?.textContent?.match(/@page \{ size: ([^;]+);/)?.[1] ?? '';
        expect(document.querySelector('.canvas-print-header')).toBeNull();
      }
      return 'x';
    });
    await printCanvas({ spaceName: 'Plan', captureCanvasAsPngDataUrl: () => PNG, showExportNotice: () => {} });
    expect(page).toBe('11in 5.5in');
    expect(invoke).toHaveBeenLastCalledWith('open_print_preview_window', { path: 'x', title: 'Plan' });
  });

  it('says so when the capture gives no image, and calls nothing', async () => {
    const notices: string[] = [];
    await printCanvas({
      spaceName: 'Plan',
      captureCanvasAsPngDataUrl: async () => null,
      showExportNotice: (kind, text) => notices.push(`${kind}: ${text}`),
    });
    expect(notices).toEqual([`error: ${CAPTURE_FAILED_TEXT}`]);
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ['webview_print_to_pdf', 'Print failed: webviewPrintToPdf failed: Webview not found'],
    ['open_print_preview_window', 'Print failed: openPrintPreviewWindow failed: Print preview is limited to PDF files.'],
  ])('a failing %s leaves no surface behind', async (failing, notice) => {
    invoke.mockImplementation(async (command: string) => {
      if (command !== failing) return '/data/webview-pdfs/main-1.pdf';
      throw command === 'webview_print_to_pdf' ? 'Webview not found' : 'Print preview is limited to PDF files.';
    });
    const notices: string[] = [];
    await printCanvas({
      spaceName: 'Plan',
      captureCanvasAsPngDataUrl: () => PNG,
      showExportNotice: (kind, text) => notices.push(`${kind}: ${text}`),
    });
    expect(notices).toEqual([`error: ${notice}`]);
    expect(leftovers()).toEqual([null, null]);
  });

  it('a surface left from an earlier print is replaced, not doubled', async () => {
    const stale = document.createElement('div');
    stale.id = PRINT_SURFACE_ID;
    document.body.append(stale);
    invoke.mockImplementation(async () => {
      expect(document.querySelectorAll(`#${PRINT_SURFACE_ID}`)).toHaveLength(1);
      expect(document.getElementById(PRINT_SURFACE_ID)).not.toBe(stale);
      return 'x';
    });
    await printCanvas({ spaceName: 'Plan', captureCanvasAsPngDataUrl: () => PNG, showExportNotice: () => {} });
    expect(leftovers()).toEqual([null, null]);
  });
});
