import { expect, it } from 'vitest';
import { attachmentDisplayName, attachmentKind, attachmentTag, viewerMediaType } from './attachmentKinds';
import { chipName, fileCategory, formatFileSize } from './fileTypes';
import { strokeBounds } from './strokes';

it.each([
  ['/a/b.WEBM', 'file', 'video', 'WEBM'],
  ['/a/b', 'audio', 'audio', 'AUDIO'],
  ['C:\\x\\notes.md', 'file', 'text', 'MD'],
  ['/a/b', 'file', 'document', 'FILE'],
  ['/a/b.pdf', 'file', 'pdf', 'PDF'],
])('%s of type %s is a %s tagged %s', (file_path, file_type, kind, tag) => {
  expect(attachmentKind({ file_path, file_type })).toBe(kind);
  expect(attachmentTag({ file_path, file_type })).toBe(tag);
});

it.each([
  ['/x/0f8fad5b-d9cb-469f-a165-70867728950e_notes.txt', 'notes.txt'],
  ['C:\\x\\0F8FAD5B-D9CB-469F-A165-70867728950E-a.png', 'a.png'],
  ['/x/', 'Attachment'],
])('%s displays as %s', (path, name) => {
  expect(attachmentDisplayName(path)).toBe(name);
});

it('plays a voice note as audio although its file is listed as a video', () => {
  expect(viewerMediaType('audio', 'video/webm', '/a/recording.webm')).toBe('audio/webm');
  expect(viewerMediaType('audio', 'application/octet-stream', '/a/song.mp3')).toBe('audio/mpeg');
  expect(viewerMediaType('video', 'video/webm', '/a/clip.webm')).toBe('video/webm');
});

it.each([
  [0, '0 B'],
  [1023, '1023 B'],
  [1024, '1 KB'],
  [1536, '1.5 KB'],
  [1048576, '1 MB'],
  [5 * 1024 ** 4, '5120 GB'],
])('%d bytes read %s', (size, text) => {
  expect(formatFileSize(size)).toBe(text);
});

it.each([
  ['application/x-7z-compressed', 'archive'],
  ['application/vnd.openxmlformats-officedocument.wordprocessingml.document', 'document'],
  ['application/vnd.ms-excel', 'spreadsheet'],
  ['application/json', 'text'],
  ['', 'file'],
])('%s is in the category %s', (type, category) => {
  expect(fileCategory(type)).toBe(category);
});

it('cuts long chip names and measures strokes', () => {
  expect(chipName('a'.repeat(29))).toBe(`${'a'.repeat(17)}...`);
  expect(chipName('a'.repeat(20))).toBe('a'.repeat(20));
  expect(strokeBounds([{ points: [{ x: 10, y: 10 }, { x: 30, y: 50 }], color: '#fff', width: 1, isEraser: false }])).toEqual({ minX: -10, minY: -10, maxX: 50, maxY: 70 });
  expect(strokeBounds([])).toEqual({ minX: 0, minY: 0, maxX: 100, maxY: 100 });
});
