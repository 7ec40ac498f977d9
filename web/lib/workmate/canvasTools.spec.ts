// The canvas and browser tools over a recording bus: the commands they post, the checks that refuse a
// command before it is posted, placement stacking, the user-content guard and the bus's time limits.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { commandResults, plannerBus, snapshotRequest, snapshotResult, type CommandResult } from '$lib/canvas/commandBus.svelte';
import { refusal } from './busCommands';
import { requestCanvasSnapshot, sendPlannerCommand, setBusTimers } from './canvasBus.svelte';
import { arrowPoints, circlePoints, createCanvasTools, executeWorkmateTool, PlacementColumns } from './canvasTools';
import type { CanvasSnapshot } from './canvasPort';

function harness(snapshot: CanvasSnapshot | null = { elements: [] }) {
  const sent: { verb: string; params: Record<string, unknown> }[] = [];
  const snapshots = vi.fn(async () => {
    if (!snapshot) throw new Error('Snapshot request timed out after 3000ms');
    return snapshot;
  });
  const placement = new PlacementColumns();
  const answers: Record<string, CommandResult> = {};
  const tools = createCanvasTools({
    send: async (verb, params) => {
      sent.push({ verb, params });
      return answers[verb] ?? { commandId: 'c', ok: true, data: verb.startsWith('add') ? { elementId: `${verb}-1` } : { success: true } };
    },
    snapshot: snapshots,
    format: () => 'TEXT',
    placement,
  });
  const call = (name: string, input: Record<string, unknown>) =>
    executeWorkmateTool({ type: 'tool_use', id: 'tu1', name, input }, null, () => 'idea', tools, async () => 'workbench');
  return { sent, snapshots, placement, answers, call };
}

afterEach(() => setBusTimers(null));

describe('placement', () => {
  it('stacks items in their column and seeds from the snapshot', () => {
    const columns = new PlacementColumns();
    expect(columns.stackedY(0, 0)).toBe(0);
    columns.record(0, 0, 150);
    expect(columns.stackedY(0, 0)).toBe(165);
    columns.record(0, 165, 150);
    expect(columns.stackedY(0, 0)).toBe(330);
    columns.seed({ elements: [{ id: 'a', type: 'text', x: 0, y: 1000, height: 500, scaleY: 2 }, { id: 'z', type: 'zone', x: 0, y: 9000, height: 9 }] });
    expect(columns.stackedY(0, 1)).toBe(2015);
    expect(columns.stackedY(0, 3)).toBe(2550);
  });

  it('places a text at whole blocks and records its height', async () => {
    const h = harness();
    const result = await h.call('canvas_add_text', { row: 2.4, col: 3.6, text: 'Hi' });
    expect(h.sent[0]).toEqual({ verb: 'addText', params: { x: 3400, y: 1700, text: 'Hi' } });
    expect(JSON.parse(result.content as string)).toEqual({ ok: true, elementId: 'addText-1' });
    await h.call('canvas_add_text', { row: 2, col: 4, text: 'Next' });
    expect(h.sent[1].params.y).toBe(1700 + 150 + 15);
  });

  it('scales a new structure up and moves without rounding or stacking', async () => {
    const h = harness();
    await h.call('canvas_add_structure', { type: 'flowchart', row: 0, col: 0 });
    expect(h.sent[1]).toEqual({ verb: 'transformElement', params: { targetType: 'structure', elementId: 'addStructure-1', scaleX: 1.4, scaleY: 1.4 } });
    await h.call('canvas_move_element', { target_type: 'text', element_id: 'planner-1', row: 0.5, col: 1 });
    expect(h.sent[2].params).toMatchObject({ x: 850, y: 425 });
  });
});

describe('drawing shapes', () => {
  it('gives circles and arrow heads their sizes', () => {
    expect(circlePoints(0, 0, 425)).toHaveLength(108);
    expect(circlePoints(0, 0, 42.5)).toHaveLength(25);
    const barb = (points: { x: number; y: number }[]) => Math.hypot(points[2].x - points[1].x, points[2].y - points[1].y);
    expect(barb(arrowPoints(0, 0, 30, 0))).toBeCloseTo(8);
    expect(barb(arrowPoints(0, 0, 1000, 0))).toBeCloseTo(20);
  });
});

describe('refusals', () => {
  it.each([
    ['canvas_draw', { points: [{ row: 0, col: 0 }, { row: 1, col: 1 }], color: 'red', width: 50 }, "Tool error: [addStroke] 'width' must be between 1 and 40"],
    ['canvas_add_structure', { type: 'spiral', row: 0, col: 0 }, "Tool error: [addStructure] Invalid structure type 'spiral'"],
    ['canvas_edit_structure_text', { element_id: 's1', node_selector: 'flow-node', new_text: 'x' }, 'Tool error: [editStructureText] Invalid nodeSelector \'flow-node\'. Must be "css-class:index" format (e.g., "flow-node:0")'],
    ['canvas_edit_zone', { zone_id: 'z', opacity: 2 }, "Tool error: [editZone] 'opacity' must be a number between 0 and 1"],
    ['browser_upload_file', { instance_id: 'b', selector: 'input', paths: ['/etc/passwd'] }, 'Tool error: Raw filesystem paths are not allowed for browser uploads.'],
    ['str_replace_based_edit_tool', {}, expect.stringContaining('Tool error: The Workmate text editor tool is disabled')],
    ['not_a_tool', {}, 'Unknown tool: not_a_tool'],
  ])('%s is refused without posting', async (name, input, content) => {
    const h = harness();
    const result = await h.call(name, input);
    expect(result).toMatchObject({ is_error: true, content });
    expect(h.sent.filter((s) => s.verb !== 'transformElement')).toEqual([]);
  });

  it('checks in the listed order and names the verb', () => {
    expect(refusal('moveElement', { targetType: 'zone', elementId: 'e', x: 1, y: 2 })?.error).toBe(
      "[moveElement] Invalid targetType 'zone'. Must be 'text' or 'structure'.",
    );
    expect(refusal('editText', { elementId: 'e' })?.error).toBe("[editText] At least one of 'newText' or 'fontSize' must be provided");
    expect(refusal('connectBlocks', { blocks: ['0-0'] })?.error).toBe("[connectBlocks] 'blocks' must be a string array with at least 2 element(s)");
  });

  it('passes a failed command on with its text, or the verb and " failed"', async () => {
    const h = harness();
    h.answers.addText = { commandId: 'c', ok: false, error: 'Canvas not initialized' };
    h.answers.clearStrokes = { commandId: 'c', ok: false };
    expect((await h.call('canvas_add_text', { row: 0, col: 0, text: 'a' })).content).toBe('Tool error: Canvas not initialized');
    expect((await h.call('canvas_clear_drawing', {})).content).toBe('Tool error: clearStrokes failed');
  });
});

describe('user content guard', () => {
  it('refuses position ids of the user without a snapshot, checks other ids against it', async () => {
    const h = harness({ elements: [{ id: 'u1', type: 'structure', origin: 'user' }, { id: 'p1', type: 'structure', origin: 'planner' }] });
    const edit = await h.call('canvas_edit_text', { element_id: 'user-text-10-20', new_text: 'x' });
    expect(edit.content).toBe(
      "Tool error: Cannot edit 'user-text-10-20': this is user-created content. Set explicit_user_request=true only when the user directly asked for this exact change.",
    );
    expect(h.snapshots).not.toHaveBeenCalled();
    expect((await h.call('canvas_remove_element', { target_type: 'structure', element_id: 'u1' })).is_error).toBe(true);
    expect((await h.call('canvas_remove_element', { target_type: 'structure', element_id: 'p1' })).is_error).toBeUndefined();
    expect((await h.call('canvas_move_element', { target_type: 'structure', element_id: 'u1', row: 1, col: 1, explicit_user_request: true })).is_error).toBeUndefined();
  });

  it('refuses when the snapshot cannot be taken', async () => {
    const h = harness(null);
    expect((await h.call('canvas_transform_element', { target_type: 'text', element_id: 'x', rotation: 4 })).content).toBe(
      "Tool error: Cannot transform 'x': Workmate could not verify whether this is user-created content.",
    );
  });
});

describe('the bus', () => {
  function fakeTimers() {
    const pending: { fn: () => void; ms: number }[] = [];
    setBusTimers({ setTimeout: (fn, ms) => pending.push({ fn, ms }), clearTimeout: () => {} });
    return pending;
  }

  it('ends a command nobody takes at its time limit and ignores other ids', async () => {
    const timers = fakeTimers();
    const done = sendPlannerCommand('addText', { x: 0, y: 0, text: 'a' });
    const posted = plannerBus.current!;
    commandResults.current = { commandId: 'another', ok: true };
    flushSync();
    expect(timers[0].ms).toBe(5000);
    timers[0].fn();
    expect(await done).toEqual({ commandId: posted.id, ok: false, error: "Command 'addText' timed out after 5000ms" });
    expect(commandResults.current).toEqual({ commandId: 'another', ok: true });
    commandResults.current = null;
    plannerBus.current = null;
  });

  it('gives typing and uploads their own limits', () => {
    const timers = fakeTimers();
    void sendPlannerCommand('browserType', {});
    void sendPlannerCommand('browserUploadFile', {});
    expect(timers.map((t) => t.ms)).toEqual([30000, 300000]);
    plannerBus.current = null;
  });

  it('lets only the request an answer names take it, so a late answer never serves a later request', async () => {
    const timers = fakeTimers();
    const first = requestCanvasSnapshot();
    const firstId = snapshotRequest.current!.id;
    timers[0].fn();
    await expect(first).rejects.toThrow('Snapshot request timed out after 3000ms');

    const second = requestCanvasSnapshot();
    const secondId = snapshotRequest.current!.id;
    snapshotResult.current = { requestId: firstId, snapshot: { timestamp: 1, elements: [{ id: 'stale', type: 'text' }] } };
    flushSync();
    snapshotResult.current = { requestId: secondId, snapshot: { timestamp: 2, elements: [] } };
    flushSync();
    expect((await second).timestamp).toBe(2);
    snapshotRequest.current = null;
  });
});
