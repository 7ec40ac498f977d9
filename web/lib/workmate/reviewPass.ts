// The composition review pass: the region an answer touched, its adjustment budget, the geometry hints
// and prompt for the model, and the guard on the pass's tool calls.
import type { CanvasSnapshot, SnapshotElement, SnapshotScope } from './canvasSnapshot';
import type { ToolUseBlock } from './metadata';
import { reviewAdjustmentTools } from './toolCatalogue';

const BLOCK = 850;

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ReviewState {
  bounds: Rect;
  snapshot: CanvasSnapshot;
  touchedElementIds: Set<string>;
  adjustmentBudget: number;
  adjustmentsUsed: number;
}

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function blocksRect(blocks: readonly string[] | undefined): Rect | null {
  const cells = (blocks ?? []).map((b) => /^(-?\d+)-(-?\d+)$/.exec(String(b))).filter((m): m is RegExpExecArray => !!m);
  if (cells.length === 0) return null;
  const rows = cells.map((m) => Number(m[1]));
  const cols = cells.map((m) => Number(m[2]));
  const [r0, r1, c0, c1] = [Math.min(...rows), Math.max(...rows), Math.min(...cols), Math.max(...cols)];
  return { x: c0 * BLOCK, y: r0 * BLOCK, width: (c1 - c0 + 1) * BLOCK, height: (r1 - r0 + 1) * BLOCK };
}

export function elementRect(element: SnapshotElement): Rect | null {
  if (isNum(element.x) && isNum(element.y) && isNum(element.width) && isNum(element.height)) {
    const sx = element.scaleX ? element.scaleX : 1;
    const sy = element.scaleY ? element.scaleY : 1;
    return { x: element.x, y: element.y, width: Math.max(1, Math.abs(element.width * sx)), height: Math.max(1, Math.abs(element.height * sy)) };
  }
  if (element.type === 'zone') return blocksRect(element.zoneProperties?.blocks);
  return blocksRect(element.regionBlocks);
}

function signature(e: SnapshotElement): string {
  return JSON.stringify([
    e.type, e.origin, e.structureType, e.x, e.y, e.width, e.height, e.rotation, e.scaleX, e.scaleY, e.content,
    e.zoneProperties, e.mediaProperties, e.strokeProperties, e.regionBlocks, e.browserProperties,
  ]);
}

export function adjustmentBudgetFor(touched: number): number {
  return Math.min(6, Math.max(2, 1 + Math.ceil(Math.max(1, touched) / 4)));
}

export async function buildReviewRegion(
  before: CanvasSnapshot | null,
  after: CanvasSnapshot | null,
  requestSnapshot: (scope: SnapshotScope) => Promise<CanvasSnapshot>,
): Promise<ReviewState | null> {
  if (!before || !after) return null;
  const touched = new Set<string>();
  const rects: Rect[] = [];
  const add = (element: SnapshotElement) => {
    touched.add(element.id);
    const rect = elementRect(element);
    if (rect) rects.push(rect);
  };
  const previous = new Map(before.elements.map((e) => [e.id, e]));
  const current = new Set(after.elements.map((e) => e.id));
  for (const element of after.elements) {
    const old = previous.get(element.id);
    if (!old) add(element);
    else if (signature(old) !== signature(element)) {
      add(element);
      const rect = elementRect(old);
      if (rect) rects.push(rect);
    }
  }
  for (const element of before.elements) if (!current.has(element.id)) add(element);
  if (touched.size === 0 || rects.length === 0) return null;
  const left = Math.min(...rects.map((r) => r.x));
  const top = Math.min(...rects.map((r) => r.y));
  const right = Math.max(...rects.map((r) => r.x + r.width));
  const bottom = Math.max(...rects.map((r) => r.y + r.height));
  const bounds = { x: left - BLOCK, y: top - BLOCK, width: right - left + 2 * BLOCK, height: bottom - top + 2 * BLOCK };
  const snapshot = await requestSnapshot({ mode: 'viewport', viewport: bounds });
  return { bounds, snapshot, touchedElementIds: touched, adjustmentBudget: adjustmentBudgetFor(touched.size), adjustmentsUsed: 0 };
}

function kindName(e: SnapshotElement): string {
  if (e.type === 'structure') return e.structureType || 'structure';
  if (e.type === 'text') return 'text block';
  if (e.type === 'zone' || e.type === 'browser') return e.type;
  return e.type;
}

const percent = (ratio: number) => `${Math.round(ratio * 100)}%`;

export function reviewGeometryHints(state: ReviewState): string {
  const { x: bx, y: by, width: W, height: H } = state.bounds;
  const A = Math.max(1, W * H);
  const cx = bx + W / 2;
  const cy = by + H / 2;
  const touched = state.snapshot.elements
    .filter((e) => state.touchedElementIds.has(e.id))
    .map((e) => ({ e, rect: elementRect(e) }))
    .filter((t): t is { e: SnapshotElement; rect: Rect } => t.rect !== null)
    .map((t) => ({ ...t, area: t.rect.width * t.rect.height }));
  if (touched.length === 0) return '- No touched element geometry available. Only adjust if the layout issue is still clearly visible in the snapshot.';
  const lines: string[] = [];
  const fill = touched.reduce((sum, t) => sum + t.area, 0) / A;
  if (fill < 0.33) lines.push(`- The touched content currently uses only ${percent(fill)} of the local review window, so the region may be under-filled.`);
  const bySize = [...touched].sort((a, b) => b.area - a.area);
  const largest = bySize[0];
  const dx = Math.abs(largest.rect.x + largest.rect.width / 2 - cx) / Math.max(1, W);
  const dy = Math.abs(largest.rect.y + largest.rect.height / 2 - cy) / Math.max(1, H);
  if ((bySize.length === 1 || largest.area >= 1.35 * bySize[1].area) && (dx > 0.1 || dy > 0.1))
    lines.push(`- ${kindName(largest.e)} [id: ${largest.e.id}] is the dominant touched element but sits noticeably off-center within the local free space.`);
  for (const { e, rect } of touched) {
    const widthShare = rect.width / Math.max(1, W);
    const heightShare = rect.height / Math.max(1, H);
    const gaps = { left: rect.x - bx, right: bx + W - (rect.x + rect.width), top: rect.y - by, bottom: by + H - (rect.y + rect.height) };
    const flags: string[] = [];
    if (widthShare < 0.42 || heightShare < 0.22) flags.push(`small relative to the local window (${percent(widthShare)} width, ${percent(heightShare)} height)`);
    if (Math.abs(gaps.left - gaps.right) / Math.max(1, W) > 0.22) flags.push(`pulled toward the ${gaps.left < gaps.right ? 'left' : 'right'} side`);
    if (Math.abs(gaps.top - gaps.bottom) / Math.max(1, H) > 0.22) flags.push(`pulled toward the ${gaps.top < gaps.bottom ? 'top' : 'bottom'} side`);
    const all = Object.values(gaps);
    if (Math.min(...all) < 24 && Math.max(...all) > 510) flags.push('riding a local boundary despite clear spare room');
    if (flags.length) lines.push(`- ${kindName(e)} [id: ${e.id}] may be ${flags.join('; ')}.`);
  }
  if (lines.length === 0) return '- No strong geometry flags. Only adjust if you can clearly improve composition quality.';
  return lines.join('\n');
}

export function reviewPrompt(state: ReviewState, formatSnapshot: (snapshot: CanvasSnapshot) => string): string {
  const { x, y, width, height } = state.bounds;
  const r = (v: number) => Math.round(v / BLOCK);
  return [
    'Local composition polish pass.',
    '',
    'Review only the affected local region from the immediately previous turn.',
    'This is not a continuation of the main task.',
    '',
    'Affected bounds:',
    `- rows ${r(y)} to ${r(y + height)}`,
    `- cols ${r(x)} to ${r(x + width)}`,
    '',
    'Touched elements from this turn:',
    [...state.touchedElementIds].join(', '),
    '',
    `You may make up to ${state.adjustmentBudget} small corrective adjustments total.`,
    '',
    'Judge the local composition in this order:',
    '1. Placement: are touched elements sitting in the most sensible part of the available empty space?',
    '2. Scale: are touched elements large enough to be comfortably readable relative to the local region?',
    '3. Balance: if one touched element is clearly the focal object here, is it centered or intentionally anchored?',
    '4. Readability: if a checklist, mindmap, or text-heavy structure is too small for the available space, enlarge it slightly.',
    '5. Boundary fit: if touched content slightly spills past nearby block/grid boundaries or rides a boundary awkwardly when it could fit cleanly, nudge or scale it inward.',
    '',
    'Geometry hints from the current snapshot:',
    reviewGeometryHints(state),
    '',
    'Rules:',
    '- Stay inside the provided affected bounds.',
    '- Touch only elements created or modified in the previous turn.',
    '- Prefer composition polish, not reinterpretation.',
    '- Prefer one strong improvement over multiple fussy micro-moves.',
    '- Use clear empty space when it improves centering, balance, or readability.',
    '- Do not shrink content unless needed to stop overlap, crowding, or slight boundary spill.',
    '- Do not add new conceptual content.',
    '- Do not broaden scope.',
    '- Do not research, browse, or use browser/server tools.',
    '- Only stop with no tool calls if placement, scale, balance, readability, and boundary fit all already look good.',
    '',
    'Affected region snapshot:',
    formatSnapshot(state.snapshot),
  ].join('\n');
}

/** Nothing when the call is allowed during the pass, else the reason it is refused. */
export function reviewGuard(call: ToolUseBlock, state: ReviewState): string | null {
  if (!reviewAdjustmentTools.includes(call.name)) return `Review pass only allows: ${reviewAdjustmentTools.join(', ')}.`;
  const target = typeof call.input.element_id === 'string' ? call.input.element_id : call.input.zone_id;
  if (typeof target !== 'string' || !state.touchedElementIds.has(target))
    return 'Review pass can only touch elements created or modified in the immediately previous turn.';
  return null;
}
