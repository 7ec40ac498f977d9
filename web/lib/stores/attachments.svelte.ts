// Queues of files picked, dropped, pasted or recorded for a note that is not saved yet. No bytes leave
// the page while files wait here: the progress only shows that a file was taken. Each note editor owns a
// queue of its own, so files never outlive the editor they were queued in; `attachments` is the window's.
import { isImageType } from '$lib/ideas/fileTypes';

export * from '$lib/ideas/fileTypes';

export type PendingStatus = 'pending' | 'uploading' | 'done' | 'error';

export interface PendingAttachment {
  id: string;
  file: File | null;
  name: string;
  size: number;
  type: string;
  previewURL: string | null;
  previewURLNeedsRevoke: boolean;
  status: PendingStatus;
  progress: number;
  error?: string;
  /** Set for a saved attachment shown in the viewer: the address of the stored file. */
  sourceURL?: string;
  /** Set with `sourceURL`: the stored file's path, through which its media is played. */
  sourcePath?: string;
}

export function newAttachmentId(now = Date.now(), random = Math.random()): string {
  return `att_${now}_${random.toString(36).slice(2, 9).padEnd(7, '0')}`;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class AttachmentQueue {
  current = $state<PendingAttachment[]>([]);
  // Items are taken one after another, so the progress of several files runs strictly in turn.
  private queue: Promise<void> = Promise.resolve();

  async addFiles(files: Iterable<File>): Promise<void> {
    const items: PendingAttachment[] = [...files].map((file) => {
      const preview = isImageType(file.type) ? URL.createObjectURL(file) : null;
      return {
        id: newAttachmentId(),
        file,
        name: file.name,
        size: file.size,
        type: file.type,
        previewURL: preview,
        previewURLNeedsRevoke: preview !== null,
        status: 'pending',
        progress: 0,
      };
    });
    if (items.length === 0) return;
    this.current = [...this.current, ...items];
    for (const item of items) await this.enqueue(item.id);
  }

  remove(id: string): void {
    const item = this.current.find((entry) => entry.id === id);
    if (item?.previewURLNeedsRevoke && item.previewURL) URL.revokeObjectURL(item.previewURL);
    this.current = this.current.filter((entry) => entry.id !== id);
  }

  clear(): void {
    for (const item of this.current) if (item.previewURLNeedsRevoke && item.previewURL) URL.revokeObjectURL(item.previewURL);
    this.current = [];
  }

  getAll(): PendingAttachment[] {
    return this.current;
  }

  getFiles(): File[] {
    return this.current.flatMap((item) => (item.file ? [item.file] : []));
  }

  async ensurePreviews(): Promise<PendingAttachment[]> {
    return this.current;
  }

  async retry(id: string): Promise<void> {
    if (!this.patch(id, { status: 'uploading', progress: 0, error: undefined })) return;
    await this.enqueue(id);
  }

  private enqueue(id: string): Promise<void> {
    const run = this.queue.then(() => this.take(id));
    this.queue = run.catch(() => {});
    return run;
  }

  private async take(id: string): Promise<void> {
    try {
      if (!this.patch(id, { status: 'uploading' })) return;
      const wait = 100 + 150 * Math.random();
      for (let step = 1; step <= 10; step += 1) {
        await sleep(wait);
        if (!this.patch(id, { progress: step * 10 })) return;
      }
      this.patch(id, { status: 'done', progress: 100 });
    } catch (error) {
      this.patch(id, { status: 'error', error: error instanceof Error && error.message ? error.message : 'Upload failed' });
    }
  }

  /** Changes an item that is still queued; answers false once it is gone. */
  private patch(id: string, change: Partial<PendingAttachment>): boolean {
    let found = false;
    this.current = this.current.map((item) => {
      if (item.id !== id) return item;
      found = true;
      const next = { ...item, ...change };
      if ('error' in change && change.error === undefined) delete next.error;
      return next;
    });
    return found;
  }
}

export const attachments = new AttachmentQueue();
