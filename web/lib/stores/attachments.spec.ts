import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { attachments, newAttachmentId } from './attachments.svelte';

beforeEach(() => {
  vi.useFakeTimers();
  URL.createObjectURL = vi.fn(() => 'blob:preview');
  URL.revokeObjectURL = vi.fn();
});

afterEach(() => {
  attachments.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const file = (name: string, type: string) => new File(['12345'], name, { type });

it('makes ids of the documented form', () => {
  expect(newAttachmentId(1718000000000, 0.123456789)).toMatch(/^att_1718000000000_[0-9a-z]{7}$/);
});

it('gives images a preview at once and runs the files one after another to done', async () => {
  // Each file takes 1 to 2.5 s at random: pin it near the middle (about 1.8 s), with distinct ids.
  let draws = 0;
  vi.spyOn(Math, 'random').mockImplementation(() => 0.5 + 0.01 * draws++);
  const adding = attachments.addFiles([file('a.png', 'image/png'), file('b.mp4', 'video/mp4')]);
  await vi.advanceTimersByTimeAsync(0);
  expect(attachments.current.map((i) => [i.name, i.previewURL, i.status])).toEqual([
    ['a.png', 'blob:preview', 'uploading'],
    ['b.mp4', null, 'pending'],
  ]);
  await vi.advanceTimersByTimeAsync(2500);
  expect(attachments.current.map((i) => [i.status, i.progress])).toEqual([['done', 100], ['uploading', expect.any(Number)]]);
  await vi.advanceTimersByTimeAsync(2500);
  await adding;
  expect(attachments.current.map((i) => i.status)).toEqual(['done', 'done']);
  expect(attachments.getFiles().map((f) => f.name)).toEqual(['a.png', 'b.mp4']);

  attachments.remove(attachments.current[0].id);
  expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:preview');
  expect(attachments.getAll().map((i) => i.name)).toEqual(['b.mp4']);
});

it('retry runs an item again from zero', async () => {
  const adding = attachments.addFiles([file('c.txt', 'text/plain')]);
  await vi.advanceTimersByTimeAsync(3000);
  await adding;
  const id = attachments.current[0].id;
  attachments.current = attachments.current.map((i) => ({ ...i, status: 'error', error: 'x' }));
  const retrying = attachments.retry(id);
  expect(attachments.current[0]).toMatchObject({ status: 'uploading', progress: 0 });
  expect('error' in attachments.current[0]).toBe(false);
  await vi.advanceTimersByTimeAsync(3000);
  await retrying;
  expect(attachments.current[0].status).toBe('done');
});
