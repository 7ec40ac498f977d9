// Storing a note's queued files as attachments when the note is saved.
import type { Attachment } from '$lib/api/types';
import { uploadFileType } from './fileTypes';

export interface QueuedFile {
  id: string;
  name: string;
  type: string;
  file: Blob | null;
}

export type AddAttachment = (data: string, filename: string, fileType: string) => Promise<Attachment>;

export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(file);
  });
}

export class UploadFailure extends Error {
  /** The queued items that were stored before the failure, with what each became. */
  constructor(
    message: string,
    readonly stored: Map<string, Attachment>,
  ) {
    super(message);
    this.name = 'UploadFailure';
  }
}

/**
 * Reads every queued file, then stores them all at once. Items already in `stored` (from an earlier try
 * that failed) are not sent again, so a retry never attaches a file twice. On failure the error carries
 * every item stored so far; on success the answer lists the attachments in queue order.
 */
export async function storeQueuedFiles(
  items: readonly QueuedFile[],
  add: AddAttachment,
  stored: Map<string, Attachment> = new Map(),
): Promise<Attachment[]> {
  const remaining = items.filter((item) => !stored.has(item.id));
  const payloads = await Promise.all(
    remaining.map(async (item) => {
      try {
        if (!item.file) throw new Error('no file');
        return await readAsDataUrl(item.file);
      } catch {
        throw new UploadFailure(`Failed to read ${item.name}`, stored);
      }
    }),
  );
  const results = await Promise.allSettled(
    remaining.map((item, index) => add(payloads[index], item.name, uploadFileType(item.type))),
  );
  let failure: unknown = null;
  results.forEach((result, index) => {
    if (result.status === 'fulfilled') stored.set(remaining[index].id, result.value);
    else failure ??= result.reason;
  });
  if (failure !== null) {
    const text = failure instanceof Error ? failure.message : String(failure);
    throw new UploadFailure(text, stored);
  }
  return items.flatMap((item) => {
    const attachment = stored.get(item.id);
    return attachment ? [attachment] : [];
  });
}
