// The review region, its budget, hints and prompt, and the guard on the pass's calls.
import { describe, expect, it } from 'vitest';
import type { CanvasSnapshot, SnapshotElement } from './canvasPort';
import { adjustmentBudgetFor, buildReviewRegion, reviewGeometryHints, reviewGuard, reviewPrompt } from './reviewPass';
import { use } from './testing/fakes';

const snap = (...elements: SnapshotElement[]): CanvasSnapshot => ({ spaceName: 'S', elements });
const viewport = async () => snap();
const region = (before: CanvasSnapshot, after: CanvasSnapshot) => buildReviewRegion(before, after, async () => after);
const note: SnapshotElement = { id: 'n1', type: 'text', x: 850, y: 850, width: 300, height: 100 };

describe('the review region', () => {
  it('is nothing for identical snapshots or a missing one', async () => {
    expect(await buildReviewRegion(snap(note), snap(note), viewport)).toBeNull();
    expect(await buildReviewRegion(null, snap(note), viewport)).toBeNull();
  });

  it('widens one new text by a block on every side and reads it in the prompt', async () => {
    const state = (await region(snap(), snap(note)))!;
    expect(state).toMatchObject({ bounds: { x: 0, y: 0, width: 2000, height: 1800 }, adjustmentBudget: 2, adjustmentsUsed: 0 });
    const prompt = reviewPrompt(state, () => 'SNAPSHOT');
    expect(prompt).toContain('Affected bounds:\n- rows 0 to 2\n- cols 0 to 2\n');
    expect(prompt).toContain('You may make up to 2 small corrective adjustments total.');
    expect(prompt.endsWith('Affected region snapshot:\nSNAPSHOT')).toBe(true);
  });

  it.each([[1, 2], [4, 2], [5, 3], [9, 4], [30, 6]])('gives %i touched elements a budget of %i', (n, budget) => {
    expect(adjustmentBudgetFor(n)).toBe(budget);
  });

  it('counts a removed element and a recoloured zone by their old rectangles and blocks', async () => {
    const zone = (color: string): SnapshotElement => ({ id: 'z', type: 'zone', zoneProperties: { blocks: ['2-3', '3-4'], color } });
    const state = (await region(snap(note, zone('red')), snap(zone('blue'))))!;
    expect([...state.touchedElementIds]).toEqual(['z', 'n1']);
    expect(state.bounds).toEqual({ x: 0, y: 0, width: 850 * 6, height: 850 * 5 });
    expect(reviewPrompt(state, () => '')).toContain('Touched elements from this turn:\nz, n1\n');
    expect(reviewGeometryHints(state)).not.toContain('n1');
  });

  it('flags small, off-centre and boundary-riding elements, and says so when no geometry is known', async () => {
    const state = (await region(snap(), snap(note)))!;
    expect(reviewGeometryHints(state).split('\n')).toEqual([
      '- The touched content currently uses only 1% of the local review window, so the region may be under-filled.',
      '- text block [id: n1] may be small relative to the local window (15% width, 6% height).',
    ]);
    const moved = { ...note, x: 10, y: 10 };
    expect(reviewGeometryHints({ ...state, snapshot: snap(moved) }).split('\n').slice(1)).toEqual([
      '- text block [id: n1] is the dominant touched element but sits noticeably off-center within the local free space.',
      '- text block [id: n1] may be small relative to the local window (15% width, 6% height); pulled toward the left side; pulled toward the top side; riding a local boundary despite clear spare room.',
    ]);
    expect(reviewGeometryHints({ ...state, snapshot: snap() })).toBe(
      '- No touched element geometry available. Only adjust if the layout issue is still clearly visible in the snapshot.',
    );
  });

  it('allows only adjustments of touched elements', async () => {
    const state = (await region(snap(), snap(note, { id: 'z', type: 'zone', zoneProperties: { blocks: ['1-1'] } })))!;
    expect(reviewGuard(use('canvas_add_text'), state)).toBe(
      'Review pass only allows: canvas_move_element, canvas_transform_element, canvas_edit_text, canvas_edit_structure_text, canvas_edit_zone.',
    );
    expect(reviewGuard(use('canvas_move_element', { element_id: 'other' }), state)).toBe(
      'Review pass can only touch elements created or modified in the immediately previous turn.',
    );
    expect(reviewGuard(use('canvas_edit_zone', { zone_id: 'z' }), state)).toBeNull();
  });
});
