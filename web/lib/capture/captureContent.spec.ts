import { describe, expect, it } from 'vitest';
import { buildCaptureContent, cleanEditorHtml, detectLinks, fileToUpload } from './captureContent';

const editorWith = (html: string) => {
  const editor = document.createElement('div');
  editor.innerHTML = html;
  return editor;
};

describe('cleanEditorHtml', () => {
  it.each([
    ['one empty line', '<div class="editor-line"><br></div>', ''],
    ['only empty lines', '<div class="editor-line"></div><div class="editor-line"><br></div>', ''],
    ['text and an empty line', '<div class="editor-line">Hi <b>there</b></div><div class="editor-line"></div>', '<div>Hi <b>there</b></div><div><br></div>'],
    ['another class kept', '<div class="editor-line note">x</div>', '<div class="note">x</div>'],
    ['a bullet line', '<div class="editor-line">• item</div>', '<div>• item</div>'],
  ])('%s', (_, html, cleaned) => {
    const editor = editorWith(html);
    expect(cleanEditorHtml(editor)).toBe(cleaned);
    expect(editor.innerHTML).toBe(html); // the live editor is left alone
  });
});

describe('buildCaptureContent', () => {
  const stroke = { points: [{ x: 1, y: 2 }], color: '#f4f4f5', width: 4, isEraser: false };
  it('keeps "text" then "strokes", falling back to the trimmed plain text', () => {
    expect(buildCaptureContent('<div>a</div>', 'a', [])).toBe('{"text":"<div>a</div>","strokes":[]}');
    expect(buildCaptureContent('', '  plain  ', [stroke])).toBe(
      '{"text":"plain","strokes":[{"points":[{"x":1,"y":2}],"color":"#f4f4f5","width":4,"isEraser":false}]}',
    );
    expect(buildCaptureContent('', '', [])).toBe('{"text":"","strokes":[]}');
  });
});

describe('detectLinks', () => {
  it.each([
    ['see https://a.example/x and http://b.example', ['https://a.example/x', 'http://b.example']],
    ['ftp://a.example and www.example.com', []],
    ['(https://a.example)', ['https://a.example)']],
  ])('%s', (text, links) => {
    expect(detectLinks(text)).toEqual(links);
  });
});

describe('fileToUpload', () => {
  it('carries the bytes as a base64 data URL of the file type', async () => {
    const upload = await fileToUpload(new File([new Uint8Array([0, 255, 1])], 'a.bin', { type: 'image/png' }));
    expect(upload).toEqual({ filename: 'a.bin', mimeType: 'image/png', data: 'data:image/png;base64,AP8B' });
  });

  it('types a file without a type as octet-stream', async () => {
    const upload = await fileToUpload(new File(['hi'], 'notes'));
    expect(upload).toEqual({ filename: 'notes', mimeType: 'application/octet-stream', data: 'data:application/octet-stream;base64,aGk=' });
  });
});
