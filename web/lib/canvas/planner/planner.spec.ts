// Workmate's tools on the real canvas editor: each call goes over the command bus to the open canvas,
// changes its markup through the editor's own operations and is one undo step.
import { fireEvent, render, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../../../tests/fakeHost';
import type { Idea } from '$lib/api/types';
import type { PlannerBrowserTiles } from './browserTiles';

vi.mock('$lib/diagnostics/analytics', () => ({ captureAnalyticsEvent: vi.fn() }));

const host = new FakeHost();
const { default: Canvas } = await import('$lib/components/canvas/Canvas.svelte');
const { ideas } = await import('$lib/stores/ideas.svelte');
const { busCanvasPort: port } = await import('$lib/workmate/busCanvasPort.svelte');
const { registerPlannerBrowserTiles } = await import('./browserTiles');
const { setPageCommands } = await import('./pageAutomation');

const stored = (content: string): Idea => ({
  id: 'c1',
  content,
  group_id: null,
  created_at: '2025-01-01T00:00:00Z',
  updated_at: '2025-01-01T00:00:00Z',
  attachments: [],
});

const writes: string[] = [];

beforeEach(() => {
  port.resetPlacementStacking();
  writes.length = 0;
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  host
    .handle('get_workbenches', () => [])
    .handle('canvas_save_pending', () => null)
    .handle('plugin:window|is_maximized', () => false)
    .handle('update_idea', (request) => {
      const { content } = request.args as { content: string };
      writes.push(content);
      return { ...stored(content), updated_at: `2025-01-02T00:00:0${writes.length}Z` };
    });
});

afterEach(() => {
  ideas.current = [];
  registerPlannerBrowserTiles(null);
  setPageCommands(null);
});

async function open(content = JSON.stringify({ text: '', isSpace: true, canvasSettings: { autoSaveMode: 'off' } })) {
  const idea = stored(content);
  ideas.current = [idea];
  const onReady = vi.fn();
  const view = render(Canvas, { props: { idea, onReady, onClose: vi.fn() } });
  await waitFor(() => expect(onReady).toHaveBeenCalled());
  const surface = view.container.querySelector<HTMLElement>('.canvas-surface')!;
  const undo = async () => {
    await fireEvent.keyDown(window, { key: 'z', ctrlKey: true });
  };
  return { ...view, surface, undo };
}

let calls = 0;
async function tool(name: string, input: Record<string, unknown>) {
  const result = await port.executeWorkmateTool({ type: 'tool_use', id: `t${++calls}`, name, input }, null, () => 'c1');
  return { ...result, json: result.is_error ? null : (JSON.parse(result.content as string) as Record<string, unknown>) };
}
const nodeTexts = (element: Element, selector: string) => [...element.querySelectorAll(selector)].map((n) => n.textContent?.trim());

describe('texts', () => {
  it('places text with the formatting its prompt offers, that one undo removes, and finds user text by its position', async () => {
    const { surface, undo } = await open(
      JSON.stringify({ text: 'first\nsecond', isSpace: true, canvasSettings: { autoSaveMode: 'off' } }),
    );
    const text =
      '<b>bold</b> <I>it</I> <u>under</u> <span style="font-size: 28px">big</span> <script>x()</script> <span style="color:red">red</span> <img src=x onerror=alert(1)> <b>open';
    const added = await tool('canvas_add_text', { row: 0, col: 1, text });
    const line = surface.querySelector<HTMLElement>(`[data-planner-id="${added.json!.elementId}"]`)!;
    expect([...line.querySelectorAll('*')].map((e) => `${e.tagName.toLowerCase()}:${e.textContent}`)).toEqual(['b:bold', 'i:it', 'u:under', 'span:big', 'b:open']);
    expect(line.querySelector('span')!.style.fontSize).toBe('28px');
    expect(line.textContent).toBe('bold it under big <script>x()</script> <span style="color:red">red</span> <img src=x onerror=alert(1)> open');
    expect([line.style.left, line.style.top]).toEqual(['850px', '0px']);
    await undo();
    expect(surface.querySelector('.editor-line[data-planner-id]')).toBeNull();

    // Two user lines: the id names the one at that position, not the first.
    const own = (top: number, text: string) => {
      const l = document.createElement('div');
      l.className = 'editor-line';
      Object.assign(l.style, { position: 'absolute', left: '120px', top: `${top}px` });
      l.textContent = text;
      surface.appendChild(l);
    };
    own(40, 'one');
    own(900, 'two');
    const edit = await tool('canvas_edit_text', { element_id: 'user-text-120-900', new_text: 'changed', explicit_user_request: true });
    expect(edit.is_error).toBeUndefined();
    expect(nodeTexts(surface, '.editor-line:not(.initial-content .editor-line)')).toEqual(['one', 'changed']);

    const snapshot = await port.requestCanvasSnapshot();
    const initial = snapshot.elements.filter((e) => e.id.startsWith('initial-content-'));
    expect(initial.length).toBeLessThanOrEqual(1);
    const moved = await tool('canvas_move_element', { target_type: 'text', element_id: 'user-text-120-40', row: 2, col: 0, explicit_user_request: true });
    expect(moved.is_error).toBeUndefined();
    expect(surface.querySelector<HTMLElement>('.editor-line:not(.initial-content .editor-line)')!.style.top).toBe('1700px');
  });

  it('edits the initial-content block at the position its id names', async () => {
    const { surface } = await open(JSON.stringify({ text: 'note text', isSpace: true, canvasSettings: { autoSaveMode: 'off' } }));
    const first = surface.querySelector<HTMLElement>('.initial-content')!;
    const second = first.cloneNode(true) as HTMLElement;
    second.style.left = '1700px';
    second.style.top = '0px';
    second.textContent = 'another note';
    surface.appendChild(second);
    const id = `initial-content-${Math.round(parseFloat(second.style.left))}-${Math.round(parseFloat(second.style.top))}`;
    const snapshot = await port.requestCanvasSnapshot();
    expect(snapshot.elements.map((e) => e.id)).toContain(id);
    await tool('canvas_edit_text', { element_id: id, new_text: 'edited', explicit_user_request: true });
    expect(second.textContent).toBe('edited');
    expect(first.textContent).toContain('note text');
    const missing = await tool('canvas_edit_text', { element_id: 'initial-content-5-5', new_text: 'x', explicit_user_request: true });
    expect(missing.content).toBe("Tool error: Text element 'initial-content-5-5' not found");
  });
});

// Per kind: the nodes a new node is one of, and the selector name the tools use for them.
const KINDS: [string, string, string][] = [
  ['flowchart', '.flow-node', 'flow-node'],
  ['mindmap', '.mind-branch', 'mind-branch'],
  ['checklist', '.check-text', 'check-text'],
  ['timeline', '.timeline-label', 'timeline-label'],
  ['kanban', '.kanban-card span', 'kanban-card-span'],
  ['storyboard', '.frame-content', 'frame-content'],
  ['gantt', '.gantt-label', 'gantt-label'],
  ['hierarchy', '.hier-node', 'hier-node'],
  ['decisiontree', '.dt-node', 'dt-node'],
  ['fishbone', '.bone', 'bone'],
];

describe('structures of each kind', () => {
  it.each(KINDS)('%s: add, edit, move, add a node, remove it, remove the structure; each one undo step', async (type, nodeClass, cls) => {
    const { surface, undo } = await open();
    const added = await tool('canvas_add_structure', { type, row: 1, col: 1 });
    const id = added.json!.elementId as string;
    expect(id).not.toBe('');
    const element = surface.querySelector<HTMLElement>(`[data-structure-id="${id}"]`)!;
    expect(element.dataset.plannerOrigin).toBe('planner');
    // A mind map's layout grows about its centre; placed by Workmate it keeps the planned corner too.
    expect([element.style.left, element.style.top]).toEqual(['850px', '850px']);
    expect((element.firstElementChild as HTMLElement).dataset.scaleX).toBe('1.4');

    const before = element.querySelectorAll(nodeClass).length;
    const addNode = await tool('canvas_add_structure_node', { element_id: id, text: 'Added by Workmate' });
    expect(addNode.is_error).toBeUndefined();
    expect(element.querySelectorAll(nodeClass).length).toBe(before + 1);
    const expected = type === 'hierarchy' ? 'New Node' : 'Added by Workmate';
    expect(nodeTexts(element, nodeClass)).toContain(expected);

    const edited = await tool('canvas_edit_structure_text', { element_id: id, node_selector: `${cls}:0`, new_text: 'Renamed' });
    expect(edited.content).not.toMatch(/error/);
    expect(element.querySelectorAll(nodeClass)[0].textContent).toContain('Renamed');
    const outOfRange = await tool('canvas_edit_structure_text', { element_id: id, node_selector: `${cls}:99`, new_text: 'x' });
    expect(outOfRange.content).toBe(`Tool error: Node index 99 out of range (0-${before}) for '.${cls}'`);

    const index = nodeTexts(element, nodeClass).findIndex((t) => t === expected);
    await tool('canvas_remove_structure_node', { element_id: id, node_selector: `${cls}:${index}` });
    expect(nodeTexts(element, nodeClass)).not.toContain(expected);
    await undo();
    expect(nodeTexts(surface, `[data-structure-id="${id}"] ${nodeClass}`)).toContain(expected);

    await tool('canvas_move_element', { target_type: 'structure', element_id: id, row: 2, col: 3 });
    const moved = surface.querySelector<HTMLElement>(`[data-structure-id="${id}"]`)!;
    expect([moved.style.left, moved.style.top]).toEqual(['2550px', '1700px']);

    await tool('canvas_remove_element', { target_type: 'structure', element_id: id });
    expect(surface.querySelector(`[data-structure-id="${id}"]`)).toBeNull();
    await undo();
    expect(surface.querySelector(`[data-structure-id="${id}"]`)).not.toBeNull();
  });

  it('keeps the planned corner of a mind map whose layout grows about its centre', async () => {
    const { surface } = await open();
    // Parts with a size, as a laid-out page gives them: the map's layout is larger than its template.
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(180);
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(60);
    const { json } = await tool('canvas_add_structure', { type: 'mindmap', row: 1, col: 2 });
    const element = surface.querySelector<HTMLElement>(`[data-structure-id="${json!.elementId}"]`)!;
    const { catalogueEntry } = await import('../catalogue');
    expect(element.style.width).not.toBe(`${catalogueEntry('mindmap')!.width}px`);
    expect([element.style.left, element.style.top]).toEqual(['1700px', '850px']);
  });

  it('refuses a node on a kind without nodes and leaves the canvas as it was', async () => {
    const { surface } = await open();
    const { json } = await tool('canvas_add_structure', { type: 'shape-star', row: 0, col: 0 });
    const html = surface.innerHTML;
    const result = await tool('canvas_add_structure_node', { element_id: json!.elementId });
    expect(result.content).toBe('Tool error: Unknown structure type for addStructureNode');
    expect(surface.innerHTML).toBe(html);
  });
});

describe('zones, regions, strokes and cards', () => {
  it('creates zones with their defaults, links and unlinks blocks, draws, and shows all of it in the snapshot', async () => {
    await open();
    const zone = await tool('canvas_create_zone', { blocks: ['0-0', '0-1'], name: 'Ideas', connect_blocks: true });
    const linked = await tool('canvas_connect_blocks', { blocks: ['2-2', '2-3'] });
    await tool('canvas_disconnect_blocks', { blocks: ['2-3'] });
    await tool('canvas_draw_line', { from_row: 0, from_col: 0, to_row: 1, to_col: 1, color: '#f00' });
    await tool('canvas_add_content_card', { card_type: 'link', url: 'https://example.com/', title: 'Example', row: 3, col: 0 });
    const snapshot = await port.requestCanvasSnapshot();
    const z = snapshot.elements.find((e) => e.id === zone.json!.zoneId)!;
    expect(z.zoneProperties).toMatchObject({
      name: 'Ideas',
      label: 'Ideas',
      textColor: '#ffffff',
      backgroundColor: 'transparent',
      borderColor: 'transparent',
      borderWidth: 8,
      borderStyle: 'solid',
      opacity: 1,
    });
    const regions = snapshot.elements.filter((e) => e.type === 'connectedRegion').map((e) => e.regionBlocks);
    expect(regions).toContainEqual(['0-0', '0-1']);
    expect(snapshot.elements.some((e) => e.id === linked.json!.regionId)).toBe(false);
    expect(snapshot.elements.find((e) => e.type === 'stroke')?.strokeProperties).toMatchObject({ color: '#f00', width: 4, pointCount: 2 });
    const card = snapshot.elements.find((e) => e.structureType === 'content-card')!;
    expect(card.origin).toBe('planner');
    const text = port.formatCanvasSnapshot(snapshot);
    expect(text).toContain('### Zone: "Ideas"');
    expect(text).toContain('### Drawings');
  });
});

describe('commands beside the user', () => {
  it('keeps the user\'s own undo steps and autosave while a page command waits', async () => {
    const { surface, undo } = await open(JSON.stringify({ text: '', isSpace: true, canvasSettings: { autoSaveMode: 'user-edits' } }));
    let release: () => void = () => {};
    const waits: string[] = [];
    let reads = 0;
    setPageCommands({
      evalWithResult: async () => {
        waits.push('eval');
        await new Promise<void>((resolve) => (release = resolve));
        return JSON.stringify({ ok: true, x: 1, y: 1 });
      },
      // A page that takes all input: its counters grow with every read.
      cdp: async (_label, method, params) => {
        if (method !== 'Runtime.evaluate') return '{}';
        // The page is slow to answer the command's first script.
        if (String(params.expression).startsWith('JSON.stringify({ counts: ') && waits.length === 0) {
          waits.push('eval');
          await new Promise<void>((resolve) => (release = resolve));
        }
        const n = ++reads;
        const counts = { doc: 'd', mouseup: n, keyup: n * 10, wheel: n, loading: false };
        const expression = String(params.expression);
        const value = expression.startsWith('JSON.stringify({ counts: ')
          ? JSON.stringify({ counts, answer: expression.includes('activeElement') ? 'ok' : JSON.stringify({ ok: true, x: 1, y: 1 }) })
          : JSON.stringify(counts);
        return JSON.stringify({ result: { type: 'string', value } });
      },
      upload: async () => null,
      sleep: async () => {},
    });
    const tiles: PlannerBrowserTiles = {
      tile: (id) => (id === 'b1' ? { id, tabs: [], activeTabId: null, lockedApp: null } : null),
      tiles: () => [],
      webviewLabel: () => 'tile-b1',
      create: () => null,
      navigate: () => {},
      back: () => {},
      forward: () => {},
      reload: () => {},
      openTab: () => '',
      closeTab: async () => {},
      switchTab: () => {},
      close: () => {},
    };
    registerPlannerBrowserTiles(tiles);
    // The region made on opening is saved first; Workmate places a text before the page command.
    await waitFor(() => expect(writes).toHaveLength(1), { timeout: 4000 });
    await tool('canvas_add_text', { row: 1, col: 0, text: 'earlier' });
    const typing = tool('browser_type', { instance_id: 'b1', selector: '#q', text: 'hi' });
    await waitFor(() => expect(waits).toEqual(['eval']));

    // The user types while the page command waits: an undo step and a save of the user's own.
    const line = document.createElement('div');
    line.className = 'editor-line';
    surface.appendChild(line);
    fireEvent(surface, new InputEvent('beforeinput', { bubbles: true }));
    line.textContent = 'typed by the user';
    fireEvent(surface, new InputEvent('input', { bubbles: true }));
    await waitFor(() => expect(writes.slice(1).some((w) => w.includes('typed by the user'))).toBe(true), { timeout: 4000 });

    // A second command runs and ends meanwhile; the first one then ends too.
    await tool('canvas_add_text', { row: 0, col: 0, text: 'meanwhile' });
    release();
    expect((await typing).is_error).toBeUndefined();
    await undo();
    expect(surface.textContent).not.toContain('meanwhile');
    expect(surface.textContent).toContain('typed by the user');
    await undo();
    expect(surface.textContent).not.toContain('typed by the user');
    expect(surface.textContent).toContain('earlier');
  });
});
