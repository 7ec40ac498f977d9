// Grid blocks, connected regions and the geometry of zones: bounds, centres, 4-connected components,
// connecting and reconnecting blocks, where labels go and how large they are.
import type { CanvasZone, ConnectedRegion } from '$lib/ideas/content';
import { BLOCK_SIZE } from '../zoom';

export interface Cell {
  row: number;
  col: number;
}

export function parseBlock(id: string): Cell | null {
  const match = /^(\d{1,3})-(\d{1,3})$/.exec(id);
  if (!match) return null;
  const row = Number(match[1]);
  const col = Number(match[2]);
  return row < 100 && col < 100 ? { row, col } : null;
}

export const blockKey = (cell: Cell) => `${cell.row}-${cell.col}`;

const cells = (blocks: readonly string[]) => blocks.map(parseBlock).filter((cell): cell is Cell => cell !== null);

export function blockBounds(blocks: readonly string[]): { minRow: number; maxRow: number; minCol: number; maxCol: number } | null {
  const list = cells(blocks);
  if (list.length === 0) return null;
  return {
    minRow: Math.min(...list.map((c) => c.row)),
    maxRow: Math.max(...list.map((c) => c.row)),
    minCol: Math.min(...list.map((c) => c.col)),
    maxCol: Math.max(...list.map((c) => c.col)),
  };
}

/** The mean of the block centres. */
export function blockCentre(blocks: readonly string[]): { x: number; y: number } | null {
  const list = cells(blocks);
  if (list.length === 0) return null;
  const half = BLOCK_SIZE / 2;
  return {
    x: list.reduce((sum, c) => sum + c.col * BLOCK_SIZE + half, 0) / list.length,
    y: list.reduce((sum, c) => sum + c.row * BLOCK_SIZE + half, 0) / list.length,
  };
}

/** The 4-connected groups of blocks, each walked breadth first (right, left, down, up), in the order of their first block. */
export function components(blocks: readonly string[]): string[][] {
  const present = new Set(cells(blocks).map(blockKey));
  const seen = new Set<string>();
  const groups: string[][] = [];
  for (const start of cells(blocks).map(blockKey)) {
    if (seen.has(start)) continue;
    seen.add(start);
    const group: string[] = [];
    const queue = [start];
    while (queue.length > 0) {
      const key = queue.shift()!;
      group.push(key);
      const { row, col } = parseBlock(key)!;
      for (const next of [
        { row, col: col + 1 },
        { row, col: col - 1 },
        { row: row + 1, col },
        { row: row - 1, col },
      ]) {
        const id = blockKey(next);
        if (present.has(id) && !seen.has(id)) {
          seen.add(id);
          queue.push(id);
        }
      }
    }
    groups.push(group);
  }
  return groups;
}

const sameSet = (a: readonly string[], b: readonly string[]) => {
  const x = [...new Set(a)].sort();
  const y = [...new Set(b)].sort();
  return x.length === y.length && x.every((v, i) => v === y[i]);
};

const regionHoldsAll = (region: ConnectedRegion, blocks: readonly string[]) => {
  const held = new Set(region.blocks);
  return blocks.every((block) => held.has(block));
};

/** A zone is connected when it has two blocks or more and one region holds all of them. */
export function isZoneConnected(zone: CanvasZone, regions: readonly ConnectedRegion[]): boolean {
  const blocks = zone.blocks ?? [];
  return blocks.length >= 2 && regions.some((region) => regionHoldsAll(region, blocks));
}

/** "Connect": a new region of the selected blocks, unless a region holds them all already (null: no change). */
export function connectBlocks(regions: readonly ConnectedRegion[], selected: readonly string[], newId: () => string): ConnectedRegion[] | null {
  if (selected.length === 0 || regions.some((region) => regionHoldsAll(region, selected))) return null;
  return [...regions, { id: newId(), blocks: [...selected] }];
}

/** "Reconnect": every region loses the selected blocks; those left with fewer than two go (null: no change). */
export function reconnectBlocks(regions: readonly ConnectedRegion[], selected: readonly string[]): ConnectedRegion[] | null {
  const drop = new Set(selected);
  let changed = false;
  const next: ConnectedRegion[] = [];
  for (const region of regions) {
    const kept = region.blocks.filter((block) => !drop.has(block));
    if (kept.length === region.blocks.length) {
      // A region that keeps its blocks stays as it is (the note's one-block region too).
      next.push(region);
      continue;
    }
    changed = true;
    if (kept.length >= 2) next.push({ ...region, blocks: kept });
  }
  return changed ? next : null;
}

/** A region for a zone's blocks: duplicates of the same set are dropped, the first kept; else a new one. */
export function withRegionFor(regions: readonly ConnectedRegion[], blocks: readonly string[], newId: () => string): ConnectedRegion[] {
  if (new Set(blocks).size < 2) return [...regions];
  const same = regions.filter((region) => sameSet(region.blocks, blocks));
  if (same.length === 0) return [...regions, { id: newId(), blocks: [...blocks] }];
  return regions.filter((region) => !same.includes(region) || region === same[0]);
}

/** Every region whose block set equals the zone's goes. */
export const withoutRegionsOf = (regions: readonly ConnectedRegion[], blocks: readonly string[]) =>
  regions.filter((region) => !sameSet(region.blocks, blocks));

/** The first zone whose blocks hold a block (hidden zones too unless only visible ones are asked for). */
export function zoneAtBlock(zones: readonly CanvasZone[], block: string, visibleOnly = false): CanvasZone | null {
  return zones.find((zone) => (!visibleOnly || zone.hidden !== true) && (zone.blocks ?? []).includes(block)) ?? null;
}

export interface LabelPlace {
  x: number;
  y: number;
  fontSize: number;
  /** The one label of the zone (it carries the zone's id and can be moved). */
  single: boolean;
}

/** Label font size for a span of columns and rows. */
export const labelFontSize = (columns: number, rows: number) => Math.max(36, Math.min(96, 28 * Math.min(columns, rows)));

function spanSize(blocks: readonly string[]): number {
  const bounds = blockBounds(blocks);
  if (!bounds) return 36;
  return labelFontSize(bounds.maxCol - bounds.minCol + 1, bounds.maxRow - bounds.minRow + 1);
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** Where a zone's labels go: one at its stored or centre point, or one per component. */
export function labelPlaces(zone: CanvasZone): LabelPlace[] {
  const blocks = zone.blocks ?? [];
  const groups = components(blocks);
  if (finite(zone.labelX) && finite(zone.labelY) || groups.length <= 1) {
    const centre = blockCentre(groups.length === 1 ? groups[0] : blocks) ?? { x: 0, y: 0 };
    return [
      {
        x: finite(zone.labelX) ? zone.labelX : centre.x,
        y: finite(zone.labelY) ? zone.labelY : centre.y,
        fontSize: spanSize(groups.length === 1 ? groups[0] : blocks),
        single: true,
      },
    ];
  }
  return groups.map((group) => ({ ...blockCentre(group)!, fontSize: spanSize(group), single: false }));
}

export type LabelHandle = 'n' | 's' | 'e' | 'w' | 'nw' | 'ne' | 'sw' | 'se';

/** The label's scale after a handle moved by (dx, dy) document pixels, for a label box w wide. */
export function scaledLabel(startScale: number, handle: LabelHandle, dx: number, dy: number, width: number): number {
  const growth: Record<LabelHandle, number> = {
    se: Math.max(dx, dy),
    e: Math.max(dx, 0),
    s: Math.max(0, dy),
    nw: Math.max(-dx, -dy),
    w: Math.max(-dx, 0),
    n: Math.max(0, -dy),
    ne: Math.max(dx, -dy),
    sw: Math.max(-dx, dy),
  };
  return Math.min(5, Math.max(0.2, startScale * (1 + growth[handle] / Math.max(width, 100))));
}

/** The block under a document point, or null outside the canvas. */
export function blockAt(x: number, y: number): string | null {
  const row = Math.floor(y / BLOCK_SIZE);
  const col = Math.floor(x / BLOCK_SIZE);
  if (row < 0 || col < 0 || row >= 100 || col >= 100) return null;
  return `${row}-${col}`;
}
