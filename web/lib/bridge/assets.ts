/** The address under which a page can load a local file within the configured asset folders. */
export function assetUrl(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}
