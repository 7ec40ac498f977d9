// The snapshot's text form, and the snapshot read from canvas markup.
import { describe, expect, it } from 'vitest';
import { buildCanvasSnapshot } from '$lib/canvas/planner/buildSnapshot';
import { formatCanvasSnapshot } from './snapshotText';
import type { SnapshotElement } from './canvasPort';

const text = (elements: SnapshotElement[]) => formatCanvasSnapshot({ elements });

describe('text form', () => {
  it('says when the canvas is empty', () => {
    expect(text([])).toBe('## Canvas State\n(Empty canvas — nothing placed yet)');
  });

  it('writes texts, structures, zones, drawings and regions in their sections', () => {
    const out = text([
      { id: 'user-text-1275-850', type: 'text', origin: 'user', x: 1275, y: 850, width: 100, height: 20, content: '<b>Hello</b>' },
      { id: 'p1', type: 'text', origin: 'planner', x: 0, y: 0, content: 'x'.repeat(400) },
      { id: 's1', type: 'structure', origin: 'planner', structureType: 'flowchart', x: 0, y: 1700, width: 500, height: 400, scaleX: 1.4, scaleY: 1.4, content: '[flow-node:1]="Start"' },
      { id: 'z1', type: 'zone', zoneProperties: { name: 'Plan', blocks: ['2-0', '2-1'], description: 'Steps' } },
      { id: 'z2', type: 'zone', zoneProperties: { name: 'Hidden', blocks: ['0-0'], hidden: true } },
      { id: 'stroke-0', type: 'stroke', x: 0, y: 0, width: 900, height: 10, strokeProperties: { color: '#f00', isEraser: false } },
      { id: 'stroke-1', type: 'stroke', x: 0, y: 0, width: 1, height: 1, strokeProperties: { color: '#000', isEraser: true } },
      { id: 'r1', type: 'connectedRegion', regionBlocks: ['3-3', '3-4'] },
    ]);
    expect(out).toBe(
      [
        '## Canvas State\nPopulated area: rows 0–3, columns 0–4\nBlock size: 850×850px. Items in the same column auto-stack vertically.',
        '### Zone: "Plan" [id: z1] (rows 2–2, cols 0–1)\nSteps\n  • Flowchart [id: s1] @ row 2, col 0; x=0px, y=1700px (560×700px): "[flow-node:1]="Start""',
        [
          '### Unzoned Elements',
          '  • Text [id: user-text-1275-850] [user] @ row 1, col 2; x=1275px, y=850px (20×100px): "Hello"',
          `  • Text [id: p1] @ row 0, col 0; x=0px, y=0px: "${'x'.repeat(300)}..."`,
        ].join('\n'),
        '### Drawings\n  • Drawing @ rows 0–0, cols 0–1 (#f00)',
        '### Connected Regions\n  • Blocks (3,3), (3,4) are linked',
      ].join('\n\n'),
    );
  });

  it('names browsers and locked applications with their tabs', () => {
    const out = text([
      {
        id: 'b1',
        type: 'browser',
        origin: 'planner',
        x: 850,
        y: 0,
        browserProperties: { activeUrl: 'https://a.test/', activeTabTitle: 'A', tabs: [{ title: 'A', url: 'https://a.test/' }], canGoBack: true, canGoForward: false, lockedAppPlatformId: 'mail', lockedAppLabel: 'Mail' },
      },
    ]);
    expect(out).toContain(
      '  • Mail Resource Tile (locked-app, platformId="mail", logged-in via shared profile) [id: b1] @ row 0, col 1; x=850px, y=0px: active="A" url=https://a.test/ | tabs: ["A" (https://a.test/)] | canGoBack',
    );
  });
});

describe('snapshot of markup', () => {
  it('gives user text its position id, lists initial content once and numbers empty nodes', () => {
    document.body.innerHTML = `<div id="s">
      <div class="editor-line" style="left: 1275px; top: 850px">Same</div>
      <div class="initial-content" style="left: 10px; top: 20px"><div class="editor-line">Same</div></div>
      <div class="initial-content" style="left: 30.4px; top: 40.6px">Other</div>
      <div class="inserted-structure" data-structure-id="f1" data-structure-type="flowchart" data-planner-origin="planner" style="left: 5px; top: 6px; width: 50px; height: 60px">
        <div class="structure-flowchart" data-scale-x="1.4"><div class="flow-node"></div><div class="flow-node">Start</div></div>
      </div></div>`;
    const snapshot = buildCanvasSnapshot(
      { surface: document.getElementById('s'), spaceName: 'Plans', strokes: () => [], zones: () => [], connectedRegions: () => [] },
      undefined,
    );
    expect(snapshot.elements.map((e) => [e.id, e.origin])).toEqual([
      ['user-text-1275-850', 'user'],
      ['user-text-0-0', 'user'],
      ['initial-content-30-41', 'user'],
      ['f1', 'planner'],
    ]);
    expect(snapshot.elements[3]).toMatchObject({ structureType: 'flowchart', content: '[flow-node:1]="Start"', scaleX: 1.4, width: 50 });
  });

  it('shows the model the text a user typed, not its markup, and lists it once when initial content repeats it', () => {
    document.body.innerHTML = `<div id="s"><div class="editor-line" style="left: 0px; top: 0px"></div>
      <div class="initial-content" style="left: 10px; top: 20px"></div></div>`;
    const typed = 'Is 5 < 6 & "x" > y?  &lt;b&gt; stays text';
    for (const element of document.querySelectorAll<HTMLElement>('#s > div')) element.textContent = typed;
    const snapshot = buildCanvasSnapshot(
      { surface: document.getElementById('s'), spaceName: 'Plans', strokes: () => [], zones: () => [], connectedRegions: () => [] },
      undefined,
    );
    expect(snapshot.elements).toHaveLength(1);
    expect(formatCanvasSnapshot(snapshot)).toContain(`: "${typed}"`);
  });
});
