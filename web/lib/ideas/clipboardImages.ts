// Images of a paste. WebKitGTK hands a paste event only the clipboard's text types, so when the event
// carries nothing at all the clipboard is read again, during the paste, for its pictures.

export function eventImageFiles(data: DataTransfer): File[] {
  return Array.from(data.items)
    .filter((item) => item.type.includes('image'))
    .flatMap((item) => {
      const file = item.getAsFile();
      return file ? [file] : [];
    });
}

/** Whether the event's clipboard data is empty, so the pictures of the paste must be read separately. */
export const carriesNothing = (data: DataTransfer) => data.items.length === 0 && data.types.length === 0;

export async function readClipboardImages(clipboard: Clipboard | undefined = navigator.clipboard): Promise<File[]> {
  if (!clipboard?.read) return [];
  const files: File[] = [];
  for (const item of await clipboard.read()) {
    const type = item.types.find((candidate) => candidate.includes('image'));
    if (!type) continue;
    const blob = await item.getType(type);
    const extension = type.split('/')[1]?.split(/[;+]/)[0] || 'png';
    files.push(new File([blob], `image.${extension}`, { type }));
  }
  return files;
}
