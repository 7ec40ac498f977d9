import { describe, expect, it, vi } from 'vitest';
import type { PrintPreviewInfo } from '$lib/api/types';
import { MISSING_PREVIEW_TEXT, PrintPreviewController, type PreviewServices } from './printPreview.svelte';

const PAGE = { pageNumber: 1, width: 792, height: 396, dataUrl: 'data:image/png;base64,AA==' };
const current: PrintPreviewInfo = { token: 't1', path: '/d/webview-pdfs/main-1.pdf', title: 'Road map', error: null };

function services(overrides: Partial<PreviewServices> = {}): PreviewServices {
  return {
    getPrintPreviewPdf: vi.fn(async () => current),
    printPreviewPdf: vi.fn(async () => null),
    closePrintPreview: vi.fn(async () => null),
    readFileAsBase64: vi.fn(async () => 'JVBERg=='),
    saveBase64ToPath: vi.fn(async () => null),
    saveDialog: vi.fn(async () => '/home/u/road map'),
    closeWindow: vi.fn(async () => null),
    renderPdfPages: vi.fn(async () => [PAGE]),
    ...overrides,
  };
}

async function loaded(overrides: Partial<PreviewServices> = {}, token = 't1') {
  const s = services(overrides);
  const preview = new PrintPreviewController(token, s);
  await preview.load();
  return { preview, s };
}

describe('PrintPreviewController', () => {
  it('loads the preview of its token and draws its pages', async () => {
    const { preview, s } = await loaded();
    expect(s.renderPdfPages).toHaveBeenCalledWith('/d/webview-pdfs/main-1.pdf');
    expect([preview.loading, preview.error, preview.title, preview.pages]).toEqual([false, '', 'Road map', [PAGE]]);
    expect(preview.actionsDisabled).toBe(false);
  });

  it.each([
    ['no token', '', {}, MISSING_PREVIEW_TEXT],
    ['a preview that has gone', 't0', {
      getPrintPreviewPdf: async () => ({ token: 't0', path: null, title: 'Canvas Print', error: 'Print preview is no longer available.' }),
    }, 'Print preview is no longer available.'],
    ['a failed call', 't1', {
      getPrintPreviewPdf: async () => Promise.reject(new Error('getPrintPreviewPdf failed: poisoned lock')),
    }, 'getPrintPreviewPdf failed: poisoned lock'],
    ['a PDF that cannot be drawn', 't1', {
      renderPdfPages: async () => Promise.reject(new Error('Could not render PDF preview.')),
    }, 'Could not render PDF preview.'],
  ])('shows %s in the body with no pages', async (_name, token, overrides, error) => {
    const { preview } = await loaded(overrides as Partial<PreviewServices>, token);
    expect([preview.loading, preview.error, preview.pages]).toEqual([false, error, []]);
    if (token !== 't1') expect(preview.actionsDisabled).toBe(true);
  });

  it('ignores an answer that arrives after the page was left', async () => {
    let answer!: (info: PrintPreviewInfo) => void;
    const s = services({ getPrintPreviewPdf: () => new Promise((resolve) => (answer = resolve)) });
    const preview = new PrintPreviewController('t1', s);
    const loading = preview.load();
    preview.leave();
    answer(current);
    await loading;
    expect(preview.info).toBeNull();
    expect(s.renderPdfPages).not.toHaveBeenCalled();
  });

  it('starts only one print for two quick clicks, and a failed print gives way to the next', async () => {
    let finish!: () => void;
    const printPreviewPdf = vi.fn(() => new Promise<null>((resolve) => (finish = () => resolve(null))));
    const { preview } = await loaded({ printPreviewPdf });
    const first = preview.printPdf();
    expect([preview.busy, preview.status, preview.actionsDisabled]).toEqual([true, 'Opening print dialog...', true]);
    await preview.printPdf();
    await preview.savePdf();
    finish();
    await first;
    expect(printPreviewPdf).toHaveBeenCalledTimes(1);
    expect([preview.busy, preview.status]).toEqual([false, 'Print dialog opened.']);

    printPreviewPdf.mockImplementationOnce(async () => Promise.reject(new Error('printPreviewPdf failed: Timed out loading PDF for print dialog')));
    await preview.printPdf();
    expect([preview.error, preview.status]).toEqual(['printPreviewPdf failed: Timed out loading PDF for print dialog', '']);
    printPreviewPdf.mockImplementationOnce(async () => null);
    await preview.printPdf();
    expect([preview.error, preview.status, preview.pages]).toEqual(['', 'Print dialog opened.', [PAGE]]);
  });

  it('saves a copy under the chosen name with ".pdf" added, and a cancelled dialog changes nothing', async () => {
    const { preview, s } = await loaded();
    await preview.savePdf();
    expect(s.saveDialog).toHaveBeenCalledWith({ defaultPath: 'Road map.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    expect(s.readFileAsBase64).toHaveBeenCalledWith('/d/webview-pdfs/main-1.pdf');
    expect(s.saveBase64ToPath).toHaveBeenCalledWith('JVBERg==', '/home/u/road map.pdf');
    expect(preview.status).toBe('PDF saved.');

    vi.mocked(s.saveDialog).mockResolvedValueOnce(null);
    preview.status = 'kept';
    preview.error = 'also kept';
    await preview.savePdf();
    expect([preview.status, preview.error]).toEqual(['kept', 'also kept']);
    expect(s.saveBase64ToPath).toHaveBeenCalledTimes(1);
  });

  it('closes through the native side, and by itself when that fails or there is no token', async () => {
    const { preview, s } = await loaded();
    await preview.closePreview();
    expect(s.closePrintPreview).toHaveBeenCalledWith('t1');
    expect(s.closeWindow).not.toHaveBeenCalled();

    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(s.closePrintPreview).mockRejectedValueOnce(new Error('closePrintPreview failed: poisoned lock'));
    await preview.closePreview();
    expect(console.error).toHaveBeenCalledWith('Print preview cleanup failed:', expect.any(Error));
    expect(s.closeWindow).toHaveBeenCalledTimes(1);

    const { preview: untokened, s: other } = await loaded({}, '');
    await untokened.closePreview();
    expect(other.closePrintPreview).not.toHaveBeenCalled();
    expect(other.closeWindow).toHaveBeenCalledTimes(1);
  });
});
