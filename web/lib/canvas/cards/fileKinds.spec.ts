import { describe, expect, it } from 'vitest';
import { defaultCardSize, displayName, documentLabel, fileExtension, isPdf, isTextDocument, mediaKind, mediaKindLabel } from './fileKinds';

describe('media kinds', () => {
  it.each([
    ['file', 'C:\\media\\Clip.WEBM', 'video', 'Video', 400, 225],
    ['file', '/a/notes.markdown', 'text', 'Text Document', 200, 260],
    ['file', '/a/report.pdf', 'pdf', 'PDF', 200, 260],
    ['file', '/a/archive', 'file', 'File', 180, 120],
    ['audio', '/a/song.mp4', 'audio', 'Audio', 320, 70],
    ['file', '/a/voice.webm', 'video', 'Video', 400, 225],
    ['file', '/a/take.flac', 'audio', 'Audio', 320, 70],
    ['file', '/a/shot.SVG', 'image', 'Image', 300, 200],
    ['image', '/a/whatever.bin', 'image', 'Image', 300, 200],
    ['file', '/a/report.docx', 'file', 'File', 180, 120],
    ['file', '/a.dir/noext', 'file', 'File', 180, 120],
  ])('%s %s is %s', (type, path, kind, label, width, height) => {
    expect(mediaKind(type, path)).toBe(kind);
    expect(mediaKindLabel(kind)).toBe(label);
    expect(defaultCardSize(kind)).toEqual({ width, height });
  });

  it('treats unknown kinds as files and missing paths as having no extension', () => {
    expect(mediaKindLabel('spreadsheet')).toBe('File');
    expect(defaultCardSize('')).toEqual({ width: 180, height: 120 });
    expect(mediaKind(undefined, undefined)).toBe('file');
    expect([fileExtension(null), fileExtension('C:\\x.y\\name'), fileExtension('a/b.TXT')]).toEqual(['', '', 'txt']);
    expect([isPdf('x/Y.PDF'), isPdf('pdf'), isTextDocument('a\\b.yml'), isTextDocument('a.docx')]).toEqual([true, false, true, false]);
  });
});

describe('display names', () => {
  it.each([
    ['C:\\att\\3F2504E0-4F89-11D3-9A0C-0305E82C3301_report.pdf', 'report.pdf'],
    ['/att/3f2504e0-4f89-11d3-9a0c-0305e82c3301-clip.mp4', 'clip.mp4'],
    ['/att/3f2504e0-4f89-11d3-9a0c-0305e82c3301.png', '3f2504e0-4f89-11d3-9a0c-0305e82c3301.png'],
    ['/att/plain name.txt', 'plain name.txt'],
    ['/att/', 'Unknown'],
    ['', 'Unknown'],
  ])('%s → %s', (path, name) => expect(displayName(path)).toBe(name));

  it('labels document cards', () => {
    expect([documentLabel('file'), documentLabel('pdf')]).toEqual(['File', 'Document']);
  });
});
