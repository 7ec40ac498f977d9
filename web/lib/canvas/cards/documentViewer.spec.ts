import { describe, expect, it, vi } from 'vitest';
import { openDocument, viewerRequest } from './documentViewer';

const card = (data: Record<string, string>) => {
  const element = document.createElement('div');
  Object.assign(element.dataset, data);
  return element;
};

describe('document viewer', () => {
  it.each([
    [{ filePath: '/att/3f2504e0-4f89-11d3-9a0c-0305e82c3301_paper.pdf', mediaSubtype: 'pdf' }, { kind: 'pdf', name: 'paper.pdf' }],
    [{ filePath: '/att/notes.md', mediaType: 'file' }, { kind: 'text', name: 'notes.md' }],
    [{ filePath: '/att/report.docx', mediaSubtype: 'file' }, { kind: 'open', name: 'report.docx' }],
    [{ filePath: '/att/photo.png', mediaSubtype: 'image' }, null],
    [{ filePath: '/att/take.wav', mediaType: 'audio' }, null],
    [{ mediaSubtype: 'pdf' }, null],
  ])('%j opens %j', (data, expected) => {
    const request = viewerRequest(card(data));
    if (expected === null) expect(request).toBeNull();
    else expect(request).toMatchObject(expected);
  });

  it('never hands a refused path to the shell', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const openFile = vi.fn(async () => {
      throw new Error("Refusing to open '/usr/bin/xterm': file is outside Elvora-managed storage");
    });
    await openDocument('/usr/bin/xterm', { openFile });
    expect(openFile).toHaveBeenCalledTimes(1);
    expect(errors).toHaveBeenCalledWith('Failed to open document:', expect.any(Error));
    errors.mockRestore();
  });
});
