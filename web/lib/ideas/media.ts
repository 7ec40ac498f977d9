// Playing stored media: the web view does not play audio or video from the asset scheme, so a stored
// file is read through the bridge and played from a Blob URL.
import { readFileAsBase64 } from '$lib/api/commands';

export function base64ToBlob(base64: string, type: string): Blob {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return new Blob([bytes], { type: type.includes('*') ? '' : type });
}

/** A Blob URL of a stored file; the caller releases it. */
export async function storedFileBlobUrl(path: string, type: string): Promise<string> {
  return URL.createObjectURL(base64ToBlob(await readFileAsBase64(path), type));
}

/** Opens an address in the system's default browser. */
export { shellOpen as openExternal } from '$lib/bridge';
