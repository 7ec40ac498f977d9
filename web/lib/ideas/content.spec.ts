import { describe, expect, it } from 'vitest';
import {
  convertContentToSpace,
  displayTitle,
  isCanvasContent,
  isPendingImport,
  parseIdeaContent,
  searchNeedle,
  searchText,
  titleOffsetOf,
} from './content';

describe('reading content', () => {
  it('reads text that is not JSON, or JSON without text, as a plain note', () => {
    expect(parseIdeaContent('hello')).toMatchObject({ text: 'hello', strokes: [], isSpace: false });
    const onlyFlag = '{"isSpace":true}';
    expect(parseIdeaContent(onlyFlag)).toMatchObject({ text: onlyFlag, isSpace: false });
    expect(isCanvasContent(onlyFlag)).toBe(true);
    expect(isCanvasContent('{"isSpace":"yes","text":""}')).toBe(false);
  });

  it('defaults settings field by field and drops ill-typed flags', () => {
    const content = parseIdeaContent(
      JSON.stringify({ text: '', canvasSettings: { autoSaveMode: 'sometimes', printHeaderEnabled: 'true', showMarkdownToolbar: null }, remoteImagesTrusted: 'no', coverImage: '' }),
    );
    expect(content.canvasSettings).toEqual({
      showGridVisible: true,
      showZonesVisible: true,
      autoSaveMode: 'all-edits',
      printHeaderEnabled: false,
      showMarkdownToolbar: true,
      showCanvasScrollbars: true,
      showStructureSidebar: true,
    });
    expect('remoteImagesTrusted' in content).toBe(false);
    expect('coverImage' in content).toBe(false);
  });

  it('drops zones and connected regions that cannot be read and keeps the rest', () => {
    const content = parseIdeaContent(
      JSON.stringify({
        text: '',
        zones: [{ id: 'a', blocks: 5 }, { id: 'b', blocks: ['50-50', 7], name: 'Kept' }, 'junk', null, { blocks: ['51-51'] }, { id: 'b', blocks: ['52-52'] }],
        connectedRegions: [{ id: 'r', blocks: { '50-50': true } }, { id: 's', blocks: ['50-50'] }],
      }),
    );
    expect(content.zones).toEqual([{ id: 'b', blocks: ['50-50'], name: 'Kept' }]);
    expect(content.connectedRegions).toEqual([{ id: 's', blocks: ['50-50'] }]);
    expect(parseIdeaContent(JSON.stringify({ text: '', zones: { id: 'a' } })).zones).toEqual([]);
  });

  it.each([
    [{ titlePosition: 'right' }, 1],
    [{ titlePosition: 'right', titleOffset: 0.25 }, 0.25],
    [{}, 0],
  ])('title offset of %j is %d', (fields, offset) => {
    expect(titleOffsetOf(fields)).toBe(offset);
  });

  it('hides only unacknowledged imported canvases and notes', () => {
    expect(isPendingImport(JSON.stringify({ text: '', isSpace: true, remoteImagesTrusted: false }))).toBe(true);
    expect(isPendingImport(JSON.stringify({ text: '![p](https://x.example/p.png)', remoteImagesTrusted: false }))).toBe(true);
    expect(isPendingImport(JSON.stringify({ text: '', remoteImagesTrusted: false, importWarningAcknowledged: true }))).toBe(false);
    expect(isPendingImport(JSON.stringify({ text: '', isSpace: true, remoteImagesTrusted: false, importWarningAcknowledged: true }))).toBe(false);
    expect(isPendingImport(JSON.stringify({ text: '', isSpace: true }))).toBe(false);
  });
});

describe('converting a note into a canvas', () => {
  it('moves stroke points and marks the content as a canvas, keeping other keys', () => {
    const stored = JSON.stringify({ text: 'x', strokes: [{ points: [{ x: 10, y: 20 }], color: '#fff', width: 4, isEraser: false }], coverImage: '/a.png' });
    const converted = JSON.parse(convertContentToSpace(stored));
    expect(converted.strokes[0].points).toEqual([{ x: 42550, y: 42560 }]);
    expect(converted).toMatchObject({ isSpace: true, contentPosition: { x: 42540, y: 42540 }, coverImage: '/a.png', connectedRegions: [] });
  });
});

describe('display and search texts', () => {
  it.each([
    [JSON.stringify({ text: '<b>Hello</b>   <!-- x --><script>bad()</script>world' }), 'Hello world'],
    [JSON.stringify({ text: '', isSpace: true, spaceName: '' }), 'Canvas'],
    ['a &amp; b', 'a &amp; b'],
  ])('display title of %s', (stored, title) => {
    expect(displayTitle(stored)).toBe(title);
  });

  it('decodes references, folds white space and lower-cases for search', () => {
    expect(searchText('a &amp; b&nbsp;&#65;&#x42; &bogus; &#99999999;')).toBe('a & b ab &bogus; &#99999999;');
    expect(searchText(JSON.stringify({ text: '<b>hello</b>\n<i>world</i>' }))).toBe('hello world');
    expect(searchNeedle('  Hello   World ')).toBe('hello world');
    expect(searchNeedle('   ')).toBeNull();
  });
});
