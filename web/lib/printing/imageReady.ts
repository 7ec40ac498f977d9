// Waiting until an image can be drawn or printed, with a limit: a broken or slow image never holds a
// print up for longer than the timeout.
export const IMAGE_READY_TIMEOUT_MS = 5000;

export async function waitForImageReady(image: HTMLImageElement, timeoutMs = IMAGE_READY_TIMEOUT_MS): Promise<void> {
  image.loading = 'eager';
  image.decoding = 'async';
  if (image.src && typeof image.decode === 'function') {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const decoded = await Promise.race([
      image.decode().then(
        () => true,
        () => false,
      ),
      new Promise<boolean>((resolve) => (timer = setTimeout(() => resolve(true), timeoutMs))),
    ]);
    clearTimeout(timer);
    if (decoded) return;
  }
  await new Promise<void>((resolve) => {
    const done = () => {
      image.removeEventListener('load', done);
      image.removeEventListener('error', done);
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(done, timeoutMs);
    image.addEventListener('load', done);
    image.addEventListener('error', done);
  });
}

/** The natural size of the image behind a data URL, or null when it cannot be read. */
export async function loadImageSize(dataUrl: string): Promise<{ width: number; height: number } | null> {
  try {
    const image = new Image();
    image.decoding = 'async';
    image.loading = 'eager';
    image.src = dataUrl;
    await waitForImageReady(image, IMAGE_READY_TIMEOUT_MS);
    const { naturalWidth: width, naturalHeight: height } = image;
    return width > 0 && height > 0 ? { width, height } : null;
  } catch {
    return null;
  }
}
