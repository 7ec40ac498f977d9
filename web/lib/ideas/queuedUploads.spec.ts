import { expect, it, vi } from 'vitest';
import type { Attachment } from '$lib/api/types';
import { storeQueuedFiles, UploadFailure } from './queuedUploads';

const item = (id: string, name: string, type: string) => ({ id, name, type, file: new Blob(['hi'], { type }) });
const stored = (name: string): Attachment => ({ id: `s-${name}`, file_path: `/x/${name}`, file_type: 'file', created_at: '' });

it('stores every file with its kind, and a retry after a failure sends only what is missing', async () => {
  const items = [item('1', 'a.png', 'image/png'), item('2', 'b.webm', 'audio/webm'), item('3', 'c.bin', '')];
  let failFor: string | null = 'b.webm';
  const add = vi.fn(async (data: string, filename: string, _fileType: string) => {
    if (filename === failFor) throw new Error('disk full');
    expect(data).toMatch(/^data:.*;base64,aGk=$/);
    return stored(filename);
  });

  const memory = new Map<string, Attachment>();
  const failure = await storeQueuedFiles(items, add, memory).catch((error: unknown) => error);
  expect(failure).toBeInstanceOf(UploadFailure);
  expect((failure as UploadFailure).message).toBe('disk full');
  expect([...memory.keys()]).toEqual(['1', '3']);
  expect(add.mock.calls.map((c) => [c[1], c[2]])).toEqual([['a.png', 'image'], ['b.webm', 'audio'], ['c.bin', 'file']]);

  failFor = null;
  add.mockClear();
  const all = await storeQueuedFiles(items, add, memory);
  expect(add.mock.calls.map((c) => c[1])).toEqual(['b.webm']);
  expect(all.map((a) => a.id)).toEqual(['s-a.png', 's-b.webm', 's-c.bin']);
});

it('names a file it cannot read and stores nothing', async () => {
  const add = vi.fn();
  await expect(storeQueuedFiles([{ id: '1', name: 'gone.txt', type: '', file: null }], add)).rejects.toThrow('Failed to read gone.txt');
  expect(add).not.toHaveBeenCalled();
});
