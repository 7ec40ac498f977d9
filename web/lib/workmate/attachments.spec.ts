// Attachments: kinds, limits, media types, reading, and text from Office files and archives built here.
import { describe, expect, it, vi } from 'vitest';
import { deflateSync, strToU8, zipSync } from 'fflate';
import { buildUserBlocks, checkAttachment, pickerExtensions, pickerFilterName, classifyAttachment, resolveAttachmentMediaType, truncateFileText } from './attachments';
import { readAttachmentByPath, readPastedAttachment, type AttachmentCommands } from './attachmentReader';
import { extractDocumentText } from './documentText';

const MB = 1024 * 1024;
const refusal = (fn: () => unknown) => {
  try {
    fn();
    return null;
  } catch (error) {
    return (error as Error).message;
  }
};

describe('kinds and limits', () => {
  it.each([
    ['photo.PNG', '', 'image'],
    ['clip.webm', 'video/webm', 'audio'],
    ['Dockerfile', '', 'text'],
    ['.gitignore', '', null],
    ['notes', 'text/plain', 'text'],
    ['deck.pptx', '', 'office'],
    ['bundle.zip', 'application/zip', 'archive'],
    ['data.bin', 'application/octet-stream', null],
  ])('%s (%s) is %s', (name, type, kind) => {
    expect(classifyAttachment({ name, mediaType: type })).toBe(kind);
  });

  it.each([
    ['clip.webm', '', 'audio', 'audio/webm'],
    ['Dockerfile', '', 'text', 'text/plain'],
    ['movie.avi', 'video/x-msvideo', 'video', 'video/avi'],
    ['movie.bin', 'video/x-ms-wmv', 'video', 'video/wmv'],
    ['song.m4a', 'application/octet-stream', 'audio', 'audio/mp4'],
  ] as const)('%s with %s is sent as %s %s', (name, reported, kind, type) => {
    expect(resolveAttachmentMediaType(name, reported, kind)).toBe(type);
  });

  it.each([
    ['a 25 MB MP4 for Gemini', { name: 'a.mp4', size: 25 * MB, mediaType: 'video/mp4' }, 'gemini-2.5-pro', 'a.mp4 is too large to attach here. The limit is 20 MB.'],
    ['a 25 MB MP3 for Gemini', { name: 'a.mp3', size: 25 * MB, mediaType: 'audio/mpeg' }, 'gemini-2.5-pro', null],
    ['an MP3 for OpenAI', { name: 'a.mp3', size: 10, mediaType: 'audio/mpeg' }, 'gpt-5.5', 'OpenAI cannot read audio files here. Switch to Gemini to attach this.'],
    ['a PDF for Codex', { name: 'a.pdf', size: 10, mediaType: 'application/pdf' }, 'codex:gpt-5.5', 'Codex cannot read PDF files here.'],
    ['an image for an unknown model', { name: 'a.png', size: 10, mediaType: 'image/png' }, 'mystery', 'this model cannot read image files here.'],
    ['a file without a kind', { name: 'a.exe', size: 10, mediaType: '' }, 'gpt-5.5', 'OpenAI cannot read a.exe here.'],
    ['a 40 MB log', { name: 'huge.log', size: 40 * MB, mediaType: 'text/plain' }, 'gpt-5.5', 'huge.log is too large to attach here. The limit is 32 MB.'],
    ['a 40 MB zip', { name: 'huge.zip', size: 40 * MB, mediaType: '' }, 'gpt-5.5', 'huge.zip is too large to attach here. The limit is 32 MB.'],
  ])('%s', (_, file, model, message) => {
    expect(refusal(() => checkAttachment(file, model))).toBe(message);
  });
});

it('offers each model the extensions it reads, each once', () => {
  expect(pickerFilterName('codex:gpt-5.5')).toBe('Files Codex can read');
  const codex = pickerExtensions('codex:gpt-5.5');
  expect(codex.slice(0, 6)).toEqual(['jpg', 'jpeg', 'png', 'gif', 'webp', 'txt']);
  expect(codex).not.toContain('pdf');
  expect(codex.slice(-4)).toEqual(['docx', 'xlsx', 'pptx', 'zip']);
  const gemini = pickerExtensions('gemini-2.5-pro');
  expect(gemini.filter((e) => e === 'webm')).toHaveLength(1);
  expect(gemini.slice(-3)).toEqual(['wmv', '3gp', '3gpp']);
  expect(pickerExtensions('mystery')).not.toContain('png');
});

describe('reading', () => {
  it('refuses an empty pasted text file and reads a pasted image as base64', async () => {
    await expect(readPastedAttachment(new File([], 'empty.txt', { type: 'text/plain' }), 'gpt-5.5')).rejects.toThrow('File is empty (0 bytes).');
    await expect(readPastedAttachment(new File(['  \n'], 'blank.md'), 'gpt-5.5')).rejects.toThrow('blank.md does not contain readable text Workmate can send to the model.');
    await expect(readPastedAttachment(new File([new Uint8Array([0x63, 0x61, 0x66, 0xe9])], 'latin1.txt'), 'gpt-5.5')).rejects.toThrow(
      'latin1.txt is not UTF-8 text, so Workmate cannot read it.',
    );
    expect(await readPastedAttachment(new File(['café'], 'utf8.txt'), 'gpt-5.5')).toMatchObject({ type: 'text', text: 'café' });
    const image = await readPastedAttachment(new File([new Uint8Array([1, 2, 3])], 'dot.png', { type: 'image/png' }), 'gpt-5.5');
    expect(image).toMatchObject({ type: 'image', mediaType: 'image/png', base64: 'AQID', size: 3 });
  });

  it('stages a path, keeps the path the user gave and extracts an archive', async () => {
    const zip = zipSync({ 'b.txt': strToU8('bee'), 'a.md': strToU8('ay') });
    const commands: AttachmentCommands = {
      stageUserFile: async () => ({ path: '/managed/paste/files.zip', name: 'files.zip' }),
      fileMetadata: async () => ({ name: 'files.zip', size: zip.length, mediaType: 'application/zip' }),
      readFileAsBase64: async () => btoa(String.fromCharCode(...zip)),
      readTextFile: async () => '',
    };
    const attachment = await readAttachmentByPath('/home/ada/files.zip', 'gpt-5.5', commands);
    expect(attachment).toMatchObject({ name: 'files.zip', type: 'archive', base64: '', originalPath: '/home/ada/files.zip', text: '--- a.md ---\nay\n\n--- b.txt ---\nbee' });
    expect(buildUserBlocks(' Look ', [attachment])).toEqual([
      { type: 'file_text', name: 'files.zip', media_type: 'application/zip', text: attachment.text },
      { type: 'text', text: 'Look' },
    ]);
  });
});

it('refuses a text file above 32 MB by its size, before reading it', async () => {
  const commands: AttachmentCommands = {
    stageUserFile: async () => ({ path: '/managed/huge.log', name: 'huge.log' }),
    fileMetadata: async () => ({ name: 'huge.log', size: 33 * MB, mediaType: 'text/plain' }),
    readFileAsBase64: async () => Promise.reject(new Error('read')),
    readTextFile: async () => Promise.reject(new Error('read')),
  };
  await expect(readAttachmentByPath('/var/log/huge.log', 'gpt-5.5', commands)).rejects.toThrow('huge.log is too large to attach here. The limit is 32 MB.');
});

/** A zip whose central directory names one deflated entry under every name given. */
function sharedDataZip(data: Uint8Array, names: string[]): Uint8Array {
  const deflated = deflateSync(data);
  const name = (n: string) => strToU8(n);
  const local = new Uint8Array(30 + deflated.length);
  const lv = new DataView(local.buffer);
  lv.setUint32(0, 0x04034b50, true);
  lv.setUint16(8, 8, true);
  lv.setUint32(18, deflated.length, true);
  lv.setUint32(22, data.length, true);
  local.set(deflated, 30);
  const central = names.map((n) => {
    const entry = new Uint8Array(46 + name(n).length);
    const v = new DataView(entry.buffer);
    v.setUint32(0, 0x02014b50, true);
    v.setUint16(10, 8, true);
    v.setUint32(20, deflated.length, true);
    v.setUint32(24, data.length, true);
    v.setUint16(28, name(n).length, true);
    v.setUint32(42, 0, true);
    entry.set(name(n), 46);
    return entry;
  });
  const size = central.reduce((s, c) => s + c.length, 0);
  const end = new Uint8Array(22);
  const ev = new DataView(end.buffer);
  ev.setUint32(0, 0x06054b50, true);
  ev.setUint16(8, names.length, true);
  ev.setUint16(10, names.length, true);
  ev.setUint32(12, size, true);
  ev.setUint32(16, local.length, true);
  const out = new Uint8Array(local.length + size + end.length);
  out.set(local, 0);
  let at = local.length;
  for (const c of central) {
    out.set(c, at);
    at += c.length;
  }
  out.set(end, at);
  return out;
}

describe('text of documents', () => {
  const xml = (body: string) => `<?xml version="1.0"?><root xmlns:w="urn:w">${body}</root>`;

  it('reads a docx body and xlsx sheets in plain text order', () => {
    const docx = zipSync({ 'word/document.xml': strToU8(xml('<w:p><w:r><w:t> Hello </w:t></w:r><w:r><w:t>world\n again</w:t></w:r></w:p>')) });
    expect(extractDocumentText(docx, 'a.docx')).toBe('--- word/document.xml ---\nHello world again');
    const pptx = zipSync({ 'ppt/slides/slide2.xml': strToU8(xml('<a>Two</a>')), 'ppt/slides/slide1.xml': strToU8(xml('<a>One</a><b>broken</b')), 'ppt/notes.xml': strToU8(xml('<a>x</a>')) });
    expect(extractDocumentText(pptx, 'deck.pptx')).toBe('--- ppt/slides/slide2.xml ---\nTwo');
    const sheets = Object.fromEntries(['sheet2', 'sheet10', 'sheet1', 'sheet11'].map((s) => [`xl/worksheets/${s}.xml`, strToU8(xml(`<c>${s}</c>`))]));
    const xlsx = zipSync({ ...sheets, 'xl/sharedStrings.xml': strToU8(xml('<si>shared</si>')), 'xl/styles.xml': strToU8(xml('<s>no</s>')) });
    expect(extractDocumentText(xlsx, 'book.xlsx').match(/--- [^ ]+ ---/g)).toEqual([
      '--- xl/sharedStrings.xml ---', '--- xl/worksheets/sheet1.xml ---', '--- xl/worksheets/sheet10.xml ---',
      '--- xl/worksheets/sheet11.xml ---', '--- xl/worksheets/sheet2.xml ---',
    ]);
  });

  it('takes only the first 30 text files of an archive and refuses one with none', () => {
    const files = Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`f${String(i).padStart(2, '0')}.txt`, strToU8(`file ${i}`)]));
    const text = extractDocumentText(zipSync({ ...files, 'image.png': new Uint8Array([1]) }), 'many.zip');
    expect(text.match(/--- f\d+\.txt ---/g)).toHaveLength(30);
    expect(text).toContain('--- f29.txt ---');
    expect(() => extractDocumentText(zipSync({ 'a.png': new Uint8Array([1, 2]) }), 'pics.zip')).toThrow('pics.zip does not contain readable text Workmate can send to the model.');
  });

  it('reads an archive that inflates far beyond the budget only up to the budget', () => {
    const bomb = zipSync({ 'big.txt': new Uint8Array(24 * MB).fill(97), 'small.txt': strToU8('tail') }, { level: 1 });
    expect(bomb.length).toBeLessThan(MB);
    const text = extractDocumentText(bomb, 'bomb.zip');
    expect(text.startsWith('--- big.txt ---\naaaa')).toBe(true);
    expect(text).not.toContain('small.txt');
    expect(text.length).toBeLessThan(500_100);
  });

  it('bounds the markup it reads per part and per file, however much a small crafted file names', () => {
    // One part of empty markup, named as 40 slides: 4 MB of elements each, in a file of a few kB.
    const part = strToU8(`<p:sld>${'<a/>'.repeat(MB)}<a>late</a></p:sld>`);
    const deck = sharedDataZip(part, Array.from({ length: 40 }, (_, i) => `ppt/slides/slide${i + 1}.xml`));
    expect(deck.length).toBeLessThan(40 * 1024);
    const limits = { partChars: 1_000_000, fileChars: 2_500_000, partElements: 100_000, fileElements: 150_000 };
    const decode = vi.spyOn(TextDecoder.prototype, 'decode');
    expect(() => extractDocumentText(deck, 'deck.pptx', limits)).toThrow('deck.pptx does not contain readable text Workmate can send to the model.');
    const decoded = decode.mock.results.reduce((sum, r) => sum + String(r.value).length, 0);
    expect(decoded).toBeLessThan(1_500_000);
    // The real bounds still read a whole ordinary part.
    const ordinary = strToU8(`<p:sld>${'<a/>'.repeat(200_000)}<a>late</a></p:sld>`);
    expect(extractDocumentText(sharedDataZip(ordinary, ['ppt/slides/slide1.xml']), 'one.pptx')).toBe('--- ppt/slides/slide1.xml ---\nlate');
  });

  it('cuts a long text with the truncation line', () => {
    const cut = truncateFileText('x'.repeat(500_001));
    expect(cut.slice(500_000)).toBe('\n\n[File text truncated after 500,000 characters.]');
  });
});
