// Downloads against a simulated host: the file's address lives until the host reports the end.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { FakeHost, HostError } from '../../tests/fakeHost';
import { appNotice, clearNotice } from '$lib/stores/notice.svelte';
import { DOWNLOAD_FINISHED_EVENT, downloadFile } from './downloads';

const host = new FakeHost();
let clicked: { download: string; href: string }[] = [];
let addresses = 0;

beforeEach(() => {
  clicked = [];
  URL.createObjectURL = vi.fn(() => `blob:elvora://localhost/${++addresses}`);
  URL.revokeObjectURL = vi.fn();
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    clicked.push({ download: this.download, href: this.href });
  });
  clearNotice();
});
afterEach(() => vi.restoreAllMocks());

const file = { name: 'notes.txt', type: 'text/plain', file: new Blob(['body']) };

it.each([
  ['saved', { path: '/home/jane/notes.txt', error: null }, { kind: 'success', text: 'Saved to /home/jane/notes.txt' }],
  ['failed', { path: null, error: 'No space left on device' }, { kind: 'error', text: 'Download failed: No space left on device' }],
  ['cancelled in the dialog', { path: null, error: null }, null],
])('downloads under the file name and keeps its address until the host reports it %s', async (_, end, notice) => {
  await downloadFile(file);
  expect(clicked).toEqual([{ download: 'notes.txt', href: expect.stringMatching(/^blob:/) }]);
  expect(URL.revokeObjectURL).not.toHaveBeenCalled();
  host.emit(DOWNLOAD_FINISHED_EVENT, { uri: clicked[0].href, ...end });
  expect(URL.revokeObjectURL).toHaveBeenCalledWith(clicked[0].href);
  expect(appNotice.current === null ? null : { kind: appNotice.current.kind, text: appNotice.current.text }).toEqual(notice);
});

it('downloads a stored file from its bytes, and says so when they cannot be read', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const stored = { name: 'song.mp3', type: 'audio/mpeg', file: null, sourcePath: '/data/attachments/song.mp3' };
  host.handle('read_file_as_base64', () => 'aGk=');
  await downloadFile(stored);
  expect(host.requests.filter((r) => r.cmd === 'read_file_as_base64').map((r) => r.args)).toEqual([{ path: stored.sourcePath }]);
  expect(clicked.map((link) => link.download)).toEqual(['song.mp3']);

  host.handle('read_file_as_base64', () => {
    throw new HostError("Refusing to read '/x': file is outside Elvora-managed storage");
  });
  await downloadFile(stored);
  expect(clicked).toHaveLength(1);
  expect(appNotice.current?.kind).toBe('error');
});
