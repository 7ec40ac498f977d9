// Names and types of pictures pasted into the canvas.

const PASTE_EXTENSIONS: Record<string, string> = { 'image/jpeg': 'jpg', 'image/webp': 'webp', 'image/gif': 'gif' };

/** The name a pasted picture without a name is stored under: pasted-image-<ISO time, ":" and "." as "-">. */
export function pastedImageName(type: string, now: Date = new Date()): string {
  const stamp = now.toISOString().replace(/[:.]/g, '-');
  return `pasted-image-${stamp}.${PASTE_EXTENSIONS[type] ?? 'png'}`;
}

/**
 * The first picture of a paste, named and typed for storing. Pictures read back from the clipboard carry a
 * made-up name, so the caller passes `unnamed` for them.
 */
export function namedPastedImage(files: readonly File[], { now = new Date(), unnamed = false } = {}): File | null {
  const file = files.find((candidate) => candidate.type.startsWith('image/'));
  if (!file) return null;
  const type = file.type || 'image/png';
  if (file.name && !unnamed) return file;
  return new File([file], pastedImageName(type, now), { type });
}
