// The file name that the save dialogs propose for a canvas.

const RESERVED = /[<>:"/\\|?*]/g;

/** The canvas name ("Canvas" when empty) with the characters files cannot hold turned into "_". */
export function exportFileName(spaceName: string, extension: 'vsq' | 'png'): string {
  const name = spaceName === '' ? 'Canvas' : spaceName;
  return `${name.replace(RESERVED, '_')}.${extension}`;
}
