import { describe, expect, it } from 'vitest';
import { parseIdeaContent } from '$lib/ideas/content';
import { carriedFields, fullSaveContent, settingsSaveContent } from './contentWriter';

describe('canvas writers', () => {
  const stored = JSON.stringify({
    text: 'old',
    strokes: [],
    titlePosition: 'right',
    showDivider: false,
    coverImage: '/c.png',
    isSpace: true,
    spaceName: 'S',
    extra: 'kept by the settings save',
    remoteImagesTrusted: false,
    canvasSettings: { autoSaveMode: 'off' },
  });

  it('writes the full record in its order, leaving absent fields and unknown keys out', () => {
    const content = parseIdeaContent(stored);
    const text = fullSaveContent(carriedFields(content), {
      text: 'new',
      strokes: [],
      spaceName: 'Name',
      connectedRegions: [],
      zones: [],
      canvasSettings: { ...content.canvasSettings, showGridVisible: false },
      remoteImagesTrusted: true,
    });
    const written = JSON.parse(text);
    expect(Object.keys(written)).toEqual([
      'coverImage', 'showDivider', 'showTimestamp', 'text', 'strokes', 'isSpace', 'spaceName', 'connectedRegions', 'zones',
      'canvasSettings', 'remoteImagesTrusted',
    ]);
    expect(Object.keys(written.canvasSettings)).toEqual([
      'showGridVisible', 'showZonesVisible', 'autoSaveMode', 'printHeaderEnabled', 'showMarkdownToolbar', 'showCanvasScrollbars',
      'showStructureSidebar',
    ]);
    expect(written.canvasSettings).toMatchObject({ showGridVisible: false, autoSaveMode: 'off' });
    expect(text).not.toContain('browserTilesTrusted');
  });

  it('the settings save keeps the stored record and replaces only the settings', () => {
    const written = JSON.parse(settingsSaveContent(stored, { ...parseIdeaContent(stored).canvasSettings, printHeaderEnabled: true }));
    expect(written.text).toBe('old');
    expect(written.extra).toBe('kept by the settings save');
    expect(written.canvasSettings.printHeaderEnabled).toBe(true);
  });
});
