// The print-preview page's state and its load, save, print and close steps. The page only shows it; the
// commands, the save dialog, the window close and the renderer come in through PreviewServices.
import type { PrintPreviewInfo } from '$lib/api/types';
import type { SaveDialogOptions } from '$lib/bridge';
import { errorText } from '$lib/api/callCommand';
import type { PreviewPage } from './pdfPages';
import { DEFAULT_PREVIEW_TITLE, previewPdfFileName, withPdfExtension } from './previewPdf';

export interface PreviewServices {
  getPrintPreviewPdf(token: string): Promise<PrintPreviewInfo>;
  printPreviewPdf(token: string): Promise<unknown>;
  closePrintPreview(token: string): Promise<unknown>;
  readFileAsBase64(path: string): Promise<string>;
  saveBase64ToPath(data: string, path: string): Promise<unknown>;
  saveDialog(options: SaveDialogOptions): Promise<string | null>;
  closeWindow(): Promise<unknown>;
  renderPdfPages(path: string): Promise<PreviewPage[]>;
}

export const MISSING_PREVIEW_TEXT = 'Print preview is missing.';

export class PrintPreviewController {
  info = $state<PrintPreviewInfo | null>(null);
  pages = $state<PreviewPage[]>([]);
  loading = $state(true);
  busy = $state(false);
  status = $state('');
  error = $state('');

  readonly token: string;
  readonly #services: PreviewServices;
  #left = false;

  constructor(token: string, services: PreviewServices) {
    this.token = token;
    this.#services = services;
  }

  get title(): string {
    return this.info?.title || DEFAULT_PREVIEW_TITLE;
  }

  get pdfPath(): string | null {
    return this.info?.path ?? null;
  }

  get actionsDisabled(): boolean {
    return !this.pdfPath || this.busy;
  }

  /** Asks for the preview and draws its pages; an answer that arrives after `leave` is ignored. */
  async load(): Promise<void> {
    if (!this.token) {
      this.error = MISSING_PREVIEW_TEXT;
      this.loading = false;
      return;
    }
    try {
      const info = await this.#services.getPrintPreviewPdf(this.token);
      if (this.#left) return;
      this.info = info;
      if (info.error || !info.path) {
        this.pages = [];
        this.error = info.error ?? MISSING_PREVIEW_TEXT;
        return;
      }
      try {
        const pages = await this.#services.renderPdfPages(info.path);
        if (!this.#left) this.pages = pages;
      } catch (failure) {
        if (this.#left) return;
        this.pages = [];
        this.error = errorText(failure);
      }
    } catch (failure) {
      if (!this.#left) this.error = errorText(failure);
    } finally {
      if (!this.#left) this.loading = false;
    }
  }

  leave(): void {
    this.#left = true;
  }

  async printPdf(): Promise<void> {
    if (!this.token || !this.pdfPath || this.busy) return;
    await this.#busyStep('Opening print dialog...', 'Print dialog opened.', () =>
      this.#services.printPreviewPdf(this.token),
    );
  }

  async savePdf(): Promise<void> {
    const path = this.pdfPath;
    if (!path || this.busy) return;
    const chosen = await this.#services.saveDialog({
      defaultPath: previewPdfFileName(this.info?.title),
      filters: [{ name: 'PDF', extensions: ['pdf'] }],
    });
    if (!chosen || this.busy) return;
    await this.#busyStep('Saving PDF...', 'PDF saved.', async () => {
      const data = await this.#services.readFileAsBase64(path);
      await this.#services.saveBase64ToPath(data, withPdfExtension(chosen));
    });
  }

  async closePreview(): Promise<void> {
    if (this.token) {
      try {
        await this.#services.closePrintPreview(this.token);
        return;  // the native side closes this window
      } catch (failure) {
        console.error('Print preview cleanup failed:', failure);
      }
    }
    await this.#services.closeWindow();
  }

  async #busyStep(working: string, done: string, step: () => Promise<unknown>): Promise<void> {
    this.busy = true;
    this.status = working;
    this.error = '';
    try {
      await step();
      this.status = done;
    } catch (failure) {
      this.error = errorText(failure);
      this.status = '';
    } finally {
      this.busy = false;
    }
  }
}
