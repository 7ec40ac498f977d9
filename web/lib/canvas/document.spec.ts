import { describe, expect, it } from 'vitest';
import { catalogueEntry, CATALOGUE_KINDS, ROOT_CLASS_KINDS } from './catalogue';
import { connectorLayers, normalizeConnectorStructure, setDotSpacing } from './connectors';
import { bringUpToDate, cleanCanvasHtml, cleanStoredHtml, loadDocument, readResourceInitialState, serializeDocument } from './document';
import type { CanvasContext } from './kindHooks';
import { structureTypeOf } from './planner/buildSnapshot';
import { panelKindOf } from './structures/panelKind';

const surfaceOf = (html = '') => {
  const surface = document.createElement('div');
  surface.innerHTML = html;
  document.body.replaceChildren(surface);
  return surface;
};
const noWorkbenches = new Map();
const canvas = {} as CanvasContext;

describe('loading', () => {
  it('puts a two-line note into one initial-content block with one region', () => {
    const surface = surfaceOf();
    const outcome = loadDocument(surface, { text: 'one\na & b', remoteImagesTrusted: undefined, hasConnectedRegions: false }, () => 'r1');
    const block = surface.querySelector<HTMLElement>('.initial-content')!;
    expect(surface.children).toHaveLength(1);
    expect(block.style.left).toBe('42540px');
    expect(block.style.top).toBe('42540px');
    expect(block.dataset.plannerId).toBe('initial-content-42540-42540');
    expect(block.innerHTML).toBe('<div class="editor-line">one</div><div class="editor-line">a &amp; b</div>');
    expect(outcome.newRegion).toEqual({ id: 'r1', blocks: ['50-50'] });
  });

  it('keeps the regions a canvas has, and gives an empty note one empty line', () => {
    const surface = surfaceOf();
    const outcome = loadDocument(surface, { text: '', remoteImagesTrusted: true, hasConnectedRegions: true });
    expect(outcome.newRegion).toBeNull();
    expect(surface.querySelector('.initial-content')!.innerHTML).toBe('<div class="editor-line"><br></div>');
  });

  it('cleans a stored canvas: scripts and frames go, data attributes, styles and shapes stay', () => {
    const star = catalogueEntry('shape-star')!.html;
    const stored = `<div class="initial-content"></div><div class="inserted-structure" data-structure-type="shape-star" data-x="1" style="left: 5px">${star}</div><script>alert(1)</script><iframe src="https://x"></iframe>`;
    const surface = surfaceOf();
    loadDocument(surface, { text: stored, remoteImagesTrusted: true, hasConnectedRegions: true });
    expect(surface.querySelector('script, iframe')).toBeNull();
    const element = surface.querySelector<HTMLElement>('.inserted-structure')!;
    expect(element.dataset.x).toBe('1');
    expect(element.style.left).toBe('5px');
    expect(element.querySelector('polygon')!.getAttribute('points')).toBe('50,5 61,35 95,35 68,57 79,90 50,70 21,90 32,57 5,35 39,35');
  });

  it('reopening the same text gives the same cleaned document, and blocks remote images on each untrusted open', () => {
    const text = '<div class="initial-content"><img src="https://x.example/i.png"><script>x()</script></div><div class="inserted-structure" onclick="x()" data-structure-type="star"></div>';
    const opened = [true, false, false, true].map((trusted) => {
      const surface = surfaceOf();
      loadDocument(surface, { text, remoteImagesTrusted: trusted, hasConnectedRegions: true });
      return surface.innerHTML;
    });
    expect(opened[0]).toBe('<div class="initial-content"><img src="https://x.example/i.png"></div><div class="inserted-structure" data-structure-type="star"></div>');
    expect(opened[1]).toContain('blocked-remote-image-placeholder');
    expect(opened[2]).toBe(opened[1]);
    expect(opened[3]).toBe(opened[0]);
  });

  it('rewrites tab icons to their page origin', () => {
    const html = cleanCanvasHtml(
      '<div data-url="https://example.com/a/b"><img class="browser-tab-favicon" src="https://evil.example/x.png" onerror="x()"></div>',
      false,
    );
    const icon = surfaceOf(html).querySelector('img')!;
    expect(icon.getAttribute('src')).toBe('https://example.com/favicon.ico');
    expect(icon.dataset.faviconPageUrl).toBe('https://example.com/a/b');
  });

  it('gives tab icons no address outside while remote loads are blocked', () => {
    const html = cleanCanvasHtml('<div data-url="https://example.com/a"><img class="browser-tab-favicon" src="data:image/png;base64,AA"></div>', true);
    const icon = surfaceOf(html).querySelector('img')!;
    expect(icon.getAttribute('src')).toMatch(/^data:image\/png;base64,/);
  });

  it('takes no mark of blocking from stored markup, so a save cannot turn it into a load', () => {
    const stored =
      '<div class="initial-content"><img data-blocked-src="https://x.example/a.png" alt="a">' +
      '<span class="blocked-remote-image-placeholder" data-blocked-html="&lt;img src=&quot;https://x.example/b.png&quot;&gt;">b</span>' +
      '<div data-blocked-style="background: url(https://x.example/c.png)">c</div></div>';
    for (const trusted of [true, false]) {
      const surface = surfaceOf();
      loadDocument(surface, { text: stored, remoteImagesTrusted: trusted, hasConnectedRegions: true });
      expect(surface.innerHTML).not.toContain('data-blocked-');
      const saved = serializeDocument(surface, { caretLine: null, workbenches: noWorkbenches })!;
      expect(saved).not.toContain('x.example');
    }
    // A Reset's stored initial state is judged alike, and blocked while the canvas's loads are.
    expect(cleanStoredHtml('<img data-blocked-src="https://x.example/a.png">', false)).toBe('<img>');
    expect(cleanStoredHtml('<img src="https://x.example/a.png">', true)).toContain('blocked-remote-image-placeholder');
  });
});

describe('bringing elements up to date', () => {
  it('rebases an old structure scaled about its centre to origin 0 0 at the same place', () => {
    const surface = surfaceOf(
      '<div class="inserted-structure" data-structure-type="checklist" style="left: 100px; top: 200px; width: 200px; height: 160px"><div class="structure-checklist" data-scale-x="2" data-scale-y="2" data-original-width="200" style="transform: scale(2); transform-origin: center center"></div></div>',
    );
    bringUpToDate(surface, { canvas, browserTilesTrusted: true, workbenches: noWorkbenches, mountedViews: new Map() });
    const element = surface.firstElementChild as HTMLElement;
    const root = element.firstElementChild as HTMLElement;
    expect([element.style.left, element.style.top, element.style.width]).toEqual(['0px', '120px', '']);
    expect(root.style.transformOrigin).toBe('0 0');
    expect(root.dataset.originalWidth).toBeUndefined();
  });

  it('makes resource elements uneditable and records a media card\'s initial state once', () => {
    const surface = surfaceOf(
      '<div class="inserted-structure media-structure" data-attachment-id="a1" data-file-path="/f.png" style="width: 300px; height: 200px"><img src="/f.png"></div>',
    );
    const options = { canvas, browserTilesTrusted: true, workbenches: noWorkbenches, mountedViews: new Map() };
    bringUpToDate(surface, options);
    const card = surface.firstElementChild as HTMLElement;
    expect(card.getAttribute('contenteditable')).toBe('false');
    const state = readResourceInitialState(card)!;
    expect(state).toMatchObject({ version: 1, kind: 'media', width: '300px', attachmentId: 'a1', filePath: '/f.png', html: '<img src="/f.png">' });
    card.dataset.resourceInitialState = '{"version":2,"kind":"media"}';
    expect(readResourceInitialState(card)).toBeNull();
  });
});

describe('serialising', () => {
  it('drops empty lines but the caret\'s, empties Workbench views and keeps blocked images', () => {
    const surface = surfaceOf();
    loadDocument(
      surface,
      {
        text: '<div class="initial-content"><div class="editor-line">a</div><div class="editor-line"><br></div><div class="editor-line" id="caret"><br></div><img src="https://x.example/i.png"></div><div class="inserted-structure workbench-structure"><div class="structure-workbench"><div class="workbench-resource-root"><p>mounted</p></div></div></div>',
        remoteImagesTrusted: false,
        hasConnectedRegions: true,
      },
    );
    expect(surface.querySelector('img')).toBeNull();
    const text = serializeDocument(surface, { caretLine: surface.querySelector('#caret'), workbenches: noWorkbenches })!;
    const out = surfaceOf(text);
    expect(out.querySelectorAll('.editor-line')).toHaveLength(2);
    expect(out.querySelector('img')!.getAttribute('src')).toBe('https://x.example/i.png');
    expect(out.querySelector('.workbench-resource-root')!.innerHTML).toBe('');
  });

  it('keeps no selection in the stored text, and loads none from it', () => {
    const surface = surfaceOf();
    surface.innerHTML = '<div class="inserted-structure browser-structure selected" data-structure-id="t"><div class="selected">x</div></div>';
    const text = serializeDocument(surface, { caretLine: null, workbenches: noWorkbenches })!;
    expect(surfaceOf(text).querySelector('[data-structure-id]')!.classList.contains('selected')).toBe(false);
    expect(cleanCanvasHtml(surface.innerHTML, false)).not.toContain('browser-structure selected');
    // A class of the element's own content stays.
    expect(surfaceOf(text).querySelector('[data-structure-id] .selected')).not.toBeNull();
  });

  it('answers null without a surface', () => {
    expect(serializeDocument(null, { caretLine: null, workbenches: noWorkbenches })).toBeNull();
  });
});

describe('catalogue', () => {
  it('holds the 22 kinds, each surviving the canvas sanitiser with its root class', () => {
    expect(CATALOGUE_KINDS).toHaveLength(22);
    const rootClassOf: Record<string, string> = Object.fromEntries(ROOT_CLASS_KINDS.map(([cls, kind]) => [kind, cls]));
    for (const kind of CATALOGUE_KINDS) {
      const entry = catalogueEntry(kind)!;
      const root = surfaceOf(entry.html).firstElementChild!;
      const expected = rootClassOf[kind] ?? (kind.startsWith('shape-') ? 'structure-shape' : 'structure-connector');
      expect(root.classList.contains(expected)).toBe(true);
      if (!(kind in rootClassOf)) expect(root.classList.contains(kind)).toBe(true);
      expect(cleanCanvasHtml(entry.html, false)).toBe(entry.html);
    }
    expect(catalogueEntry('connector-dotted')).toMatchObject({ width: 1080, height: 150 });
    expect(surfaceOf(catalogueEntry('connector-dotted')!.html).querySelectorAll('.dot-segment')).toHaveLength(6);
    expect(catalogueEntry('toString')).toBeNull();
  });

  it.each([
    ['structure-decision-tree', 'decisiontree', 'decisiontree'],
    ['structure-matrix', 'matrix2x2', 'matrix2x2'],
    ['structure-shape', 'shape', 'shape'],
    ['structure-connector', '', 'connector'],
    ['structure-content-card', '', 'content-card'],
    ['structure-browser', 'browser', null],
    ['structure-workbench', 'workbench', null],
    ['structure-unknown', '', null],
  ])('tells a root of class %s to the settings panel as "%s" and to the snapshot as %s', (cls, panelKind, snapshotType) => {
    const element = surfaceOf(`<div class="inserted-structure" data-structure-type="kind"><div class="${cls}"></div></div>`)
      .firstElementChild as HTMLElement;
    expect(panelKindOf(element)).toBe(panelKind);
    expect(structureTypeOf(element.firstElementChild)).toBe(snapshotType);
  });

  it('puts the decision branches inside the decision step', () => {
    const step = surfaceOf(catalogueEntry('flowchart')!.html).querySelector('.flow-node.decision')!.parentElement!;
    expect([...step.children].map((c) => c.textContent)).toEqual(['Decision?', 'Yes', 'No', '⟳', '×']);
  });
});

describe('connectors', () => {
  it('stacks two direct connectors, moving the first one\'s rotation to the stack', () => {
    const surface = surfaceOf(
      '<div class="inserted-structure" data-structure-type="connector-line"><div class="structure-connector connector-line" data-rotation="30" style="transform: rotate(30deg)"></div><div class="structure-connector connector-arrow" style="margin-top: 4px"></div></div>',
    );
    const element = surface.firstElementChild as HTMLElement;
    normalizeConnectorStructure(element);
    const stack = element.querySelector<HTMLElement>(':scope > .connector-stack')!;
    expect(stack.children).toHaveLength(2);
    expect([...stack.children].every((c) => c.classList.contains('connector-layer'))).toBe(true);
    expect(stack.dataset.rotation).toBe('30');
    expect((stack.children[0] as HTMLElement).style.transform).toBe('');
    expect((stack.children[1] as HTMLElement).style.marginTop).toBe('');
  });

  it('turns the older layers form into a stack and sets dot spacing', () => {
    const surface = surfaceOf(
      '<div class="inserted-structure" data-structure-type="connector-dotted"><div class="connector-layers"><div class="structure-connector connector-dotted"><div class="dotted-segments"></div></div></div></div>',
    );
    const element = surface.firstElementChild as HTMLElement;
    expect(connectorLayers(element)).toHaveLength(1);
    expect(element.querySelector('.connector-layers')).toBeNull();
    setDotSpacing(element, 'abc');
    expect(element.dataset.dotSpacing).toBeUndefined();
    setDotSpacing(element, '12');
    expect(element.dataset.dotSpacing).toBe('12');
    expect(element.querySelector<HTMLElement>('.dotted-segments')!.style.getPropertyValue('--dot-spacing')).toBe('12px');
  });
});
