// The canvas's exchange actions: save as a canvas file, save as a PNG, copy as a PNG, print. One runs at
// a time (the busy flag); a second click while one runs does nothing.
import type { DialogFilter, SaveDialogOptions } from '$lib/bridge';
import { CAPTURE_FAILED_TEXT } from '$lib/printing/printCanvas';
import { failureText } from './importFlow.svelte';
import { exportFileName } from './names';

export type ExportNoticeKind = 'success' | 'error';

export const STILL_UNSAVED_TEXT = 'Export failed: the canvas could not be saved first. Save it and try again.';

export interface ShareDeps {
  ideaId: () => string;
  spaceName: () => string;
  printHeaderEnabled: () => boolean;
  /** Waits for a running save and saves while changes remain; true when nothing is left unsaved. */
  saveAll: () => Promise<boolean>;
  hasUnsavedChanges: () => boolean;
  capture: () => Promise<string | null>;
  saveDialog: (options: SaveDialogOptions) => Promise<string | null>;
  exportCanvas: (id: string, outputPath: string) => Promise<unknown>;
  saveBase64ToPath: (data: string, path: string) => Promise<unknown>;
  savePastedFile: (data: string, filename: string) => Promise<string>;
  copyImageToClipboard: (path: string) => Promise<unknown>;
  deletePastedFile: (path: string) => Promise<unknown>;
  print: (options: {
    spaceName: string;
    printHeaderEnabled: boolean;
    captureCanvasAsPngDataUrl: () => Promise<string | null>;
    showExportNotice: (kind: ExportNoticeKind, text: string) => void;
  }) => Promise<void>;
  notice: (kind: ExportNoticeKind, text: string) => void;
}

const VSQ_FILTER: DialogFilter = { name: 'Elvora Canvas', extensions: ['vsq'] };
const PNG_FILTER: DialogFilter = { name: 'PNG Image', extensions: ['png'] };
const PNG_PREFIX = /^data:image\/png;base64,/;

export class ShareActions {
  busy = $state(false);

  constructor(private readonly deps: ShareDeps) {}

  /** Runs one action under the busy flag; false when another one runs. */
  private async run(action: () => Promise<void>): Promise<boolean> {
    if (this.busy) return false;
    this.busy = true;
    try {
      await action();
    } finally {
      this.busy = false;
    }
    return true;
  }

  saveAsVsq = () =>
    this.run(async () => {
      const { deps } = this;
      try {
        // The export reads the stored canvas: what the user sees must be stored first, including edits
        // made while an earlier save ran.
        if (deps.hasUnsavedChanges() && !(await deps.saveAll())) {
          deps.notice('error', STILL_UNSAVED_TEXT);
          return;
        }
        const path = await deps.saveDialog({ filters: [VSQ_FILTER], defaultPath: exportFileName(deps.spaceName(), 'vsq') });
        if (!path) return;
        await deps.exportCanvas(deps.ideaId(), path);
        deps.notice('success', `Exported to ${path}`);
      } catch (error) {
        console.error('Export .vsq failed:', error);
        deps.notice('error', `Export failed: ${failureText(error)}`);
      }
    });

  saveAsImage = () =>
    this.run(async () => {
      const { deps } = this;
      try {
        const dataUrl = await this.picture();
        if (!dataUrl) return;
        const path = await deps.saveDialog({ filters: [PNG_FILTER], defaultPath: exportFileName(deps.spaceName(), 'png') });
        if (!path) return;
        await deps.saveBase64ToPath(dataUrl, path);
        deps.notice('success', `Image saved to ${path}`);
      } catch (error) {
        console.error('Export image failed:', error);
        deps.notice('error', `Export failed: ${failureText(error)}`);
      }
    });

  copyAsImage = () =>
    this.run(async () => {
      const { deps } = this;
      try {
        const dataUrl = await this.picture();
        if (!dataUrl) return;
        const stored = await deps.savePastedFile(dataUrl.replace(PNG_PREFIX, ''), 'canvas-capture.png');
        try {
          await deps.copyImageToClipboard(stored);
        } finally {
          // The clipboard holds its own copy of the picture; the stored file is not needed either way.
          await deps.deletePastedFile(stored).catch((error: unknown) => console.error('Copy as image failed:', error));
        }
        deps.notice('success', 'Copied canvas to clipboard. Paste anywhere to use it.');
      } catch (error) {
        console.error('Copy as image failed:', error);
        deps.notice('error', `Copy failed: ${failureText(error)}`);
      }
    });

  /** The canvas as a PNG data address; none, after telling the user, when it could not be taken. */
  private async picture(): Promise<string | null> {
    const dataUrl = await this.deps.capture();
    if (!dataUrl) this.deps.notice('error', CAPTURE_FAILED_TEXT);
    return dataUrl || null;
  }

  print = () =>
    this.run(() =>
      this.deps.print({
        spaceName: this.deps.spaceName(),
        printHeaderEnabled: this.deps.printHeaderEnabled(),
        captureCanvasAsPngDataUrl: () => this.deps.capture(),
        showExportNotice: this.deps.notice,
      }),
    );
}
