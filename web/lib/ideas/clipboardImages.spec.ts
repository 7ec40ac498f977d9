import { expect, it } from 'vitest';
import { readClipboardImages } from './clipboardImages';

it('reads the pictures of the clipboard as files and skips items without one', async () => {
  const png = new Blob(['png'], { type: 'image/png' });
  const clipboard = {
    read: async () => [
      { types: ['text/plain'], getType: async () => new Blob(['t']) },
      { types: ['text/html', 'image/png'], getType: async () => png },
    ],
  } as unknown as Clipboard;
  const files = await readClipboardImages(clipboard);
  expect(files.map((file) => [file.name, file.type, file.size])).toEqual([['image.png', 'image/png', 3]]);
  expect(await readClipboardImages({} as Clipboard)).toEqual([]);
});
