// Pure pieces of the profile widget: initials, the picture crop and the prefilled deletion request.

/** Upper-case first letters of the first and last word; one word gives one letter; a blank name none. */
export function initialsOf(name: string): string | null {
  const words = name.trim().split(/\s+/).filter((word) => word.length > 0);
  if (words.length === 0) return null;
  const first = [...words[0]][0] ?? '';
  if (words.length === 1) return first.toUpperCase();
  const last = [...words[words.length - 1]][0] ?? '';
  return (first + last).toUpperCase();
}

export const AVATAR_SIZE = 128;
export const AVATAR_QUALITY = 0.85;

/** The centred square of an image: its corner and side, the side being the shorter of width and height. */
export function centredSquare(width: number, height: number): { sx: number; sy: number; side: number } {
  const side = Math.min(width, height);
  return { sx: (width - side) / 2, sy: (height - side) / 2, side };
}

export function accountDeletionMessage(email: string | null | undefined): string {
  const address = email?.trim();
  return `I want to request deletion of my Elvora account${address ? ` (${address})` : ''}.`;
}

const IMAGE_TYPES: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
};

export const AVATAR_EXTENSIONS = Object.keys(IMAGE_TYPES);

export function imageTypeOf(path: string): string {
  const extension = /\.([^./\\]+)$/.exec(path)?.[1]?.toLowerCase() ?? '';
  return IMAGE_TYPES[extension] ?? '';
}

export interface DecodedImage {
  width: number;
  height: number;
  source: CanvasImageSource;
}

export interface AvatarDeps {
  decode(objectUrl: string): Promise<DecodedImage>;
  createCanvas(width: number, height: number): HTMLCanvasElement;
  createObjectUrl(blob: Blob): string;
  revokeObjectUrl(url: string): void;
}

function decodeWithImageElement(objectUrl: string): Promise<DecodedImage> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight, source: image });
    image.onerror = () => reject(new Error('Failed to decode image.'));
    image.src = objectUrl;
  });
}

export const browserAvatarDeps: AvatarDeps = {
  decode: decodeWithImageElement,
  createCanvas(width, height) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas;
  },
  createObjectUrl: (blob) => URL.createObjectURL(blob),
  revokeObjectUrl: (url) => URL.revokeObjectURL(url),
};

/** The picture as a 128 × 128 JPEG data address of the image's centred square. */
export async function avatarFromBytes(bytes: Uint8Array, type: string, deps: AvatarDeps = browserAvatarDeps): Promise<string> {
  const url = deps.createObjectUrl(new Blob([bytes as BlobPart], type ? { type } : {}));
  try {
    let image: DecodedImage;
    try {
      image = await deps.decode(url);
    } catch {
      throw new Error('Failed to decode image.');
    }
    if (!(image.width > 0 && image.height > 0)) throw new Error('Failed to decode image.');
    const canvas = deps.createCanvas(AVATAR_SIZE, AVATAR_SIZE);
    const context = canvas.getContext('2d');
    if (!context) throw new Error('Canvas 2D context unavailable.');
    const { sx, sy, side } = centredSquare(image.width, image.height);
    context.drawImage(image.source, sx, sy, side, side, 0, 0, AVATAR_SIZE, AVATAR_SIZE);
    return canvas.toDataURL('image/jpeg', AVATAR_QUALITY);
  } finally {
    deps.revokeObjectUrl(url);
  }
}
