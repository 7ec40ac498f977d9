// The canvas as Workmate sees it: every element with its kind, origin, position and text, read from the
// live markup and the stroke, region and zone lists.
import type { CanvasStroke, CanvasZone, ConnectedRegion } from '$lib/ideas/content';
import type { CanvasSnapshot, SnapshotElement } from '$lib/workmate/canvasPort';
import type { Workbench } from '$lib/workbench/types';
import { plannerBrowserTiles } from './browserTiles';
import { markupText } from '$lib/utils/html';
import { kindOfRoot } from '../catalogue';

export interface SnapshotSource {
  surface: HTMLElement | null;
  spaceName: string;
  strokes(): CanvasStroke[];
  zones(): CanvasZone[];
  connectedRegions(): ConnectedRegion[];
  workbenchRecord?(id: string): Workbench | undefined;
}

export type SnapshotScopeInput = { mode?: string; [key: string]: unknown } | undefined;

/** Node classes per structure type, in the order their nodes are numbered. */
export const NODE_CLASSES: Record<string, string[]> = {
  flowchart: ['flow-node', 'flow-branch-yes', 'flow-branch-no'],
  mindmap: ['mind-center', 'mind-central-idea', 'mind-branch'],
  timeline: ['timeline-label'],
  checklist: ['check-text'],
  kanban: ['kanban-header', 'kanban-card span'],
  fishbone: ['fishbone-head', 'bone', 'bone-child'],
  hierarchy: ['hier-node'],
  matrix2x2: ['matrix-cell'],
  storyboard: ['frame-content', 'frame-num'],
  decisiontree: ['dt-node', 'dt-label'],
  venn: ['venn-label'],
  gantt: ['gantt-label'],
};

const UUID_PREFIX = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}[_-]/i;

const px = (value: string) => {
  const n = parseFloat(value);
  return Number.isFinite(n) ? n : 0;
};
const num = (value: string | undefined, fallback: number) => {
  const n = value === undefined ? NaN : parseFloat(value);
  return Number.isFinite(n) ? n : fallback;
};

function size(element: HTMLElement, axis: 'width' | 'height'): number {
  const inline = parseFloat(element.style[axis]);
  if (Number.isFinite(inline)) return inline;
  return axis === 'width' ? element.offsetWidth : element.offsetHeight;
}

const visibleText = (element: HTMLElement) => (element.innerText ?? element.textContent ?? '').trim();

/** The id a user's text line gets from its position, as the snapshot gives it. */
export const positionId = (prefix: 'user-text-' | 'initial-content-', element: HTMLElement) =>
  `${prefix}${Math.round(px(element.style.left))}-${Math.round(px(element.style.top))}`;

export function structureTypeOf(first: Element | null): string | null {
  const kind = kindOfRoot(first);
  // Tiles and Workbench elements are told by their type value (structureElement), not by their root.
  return kind === 'browser' || kind === 'workbench' ? null : kind;
}

/** "[flow-node:0]="Start", ..." for the nodes with text; empty nodes still count in the numbering. */
export function nodeList(structure: HTMLElement, type: string | null): string {
  const items: string[] = [];
  for (const entry of NODE_CLASSES[type ?? ''] ?? []) {
    const selector = entry.includes(' ') ? entry.split(' ').map((part, i) => (i === 0 ? `.${part}` : part)).join(' ') : `.${entry}`;
    const name = entry.replace(/ /g, '-');
    structure.querySelectorAll<HTMLElement>(selector).forEach((node, i) => {
      const text = visibleText(node);
      if (text) items.push(`[${name}:${i}]=${JSON.stringify(text)}`);
    });
  }
  return items.join(', ');
}

function fileNameOf(path: string): string {
  const last = path.split(/[/\\]/).pop() ?? '';
  return last.replace(UUID_PREFIX, '') || 'Unknown';
}

function browserProperties(id: string): SnapshotElement['browserProperties'] | undefined {
  const tile = plannerBrowserTiles()?.tile(id);
  if (!tile) return undefined;
  const active = tile.tabs.find((tab) => tab.id === tile.activeTabId);
  const position = active?.historyIndex ?? 0;
  const last = (active?.historyLength ?? 1) - 1;
  return {
    instanceId: tile.id,
    activeUrl: active?.url ?? '',
    activeTabTitle: active?.title ?? '',
    tabs: tile.tabs.map((tab) => ({ id: tab.id, url: tab.url, title: tab.title })),
    canGoBack: position > 0,
    canGoForward: position < last,
    lockedAppPlatformId: tile.lockedApp?.platformId ?? null,
    lockedAppLabel: tile.lockedApp?.label ?? null,
  };
}


function structureElement(element: HTMLElement, source: SnapshotSource): SnapshotElement {
  const kind = element.dataset.structureType;
  const origin = element.dataset.plannerOrigin === 'planner' ? 'planner' : 'user';
  const place = {
    x: px(element.style.left),
    y: px(element.style.top),
    width: size(element, 'width'),
    height: size(element, 'height'),
  };
  const id = element.dataset.structureId ?? '';
  if (kind === 'browser') {
    const props = browserProperties(id);
    return { id, type: 'browser', origin, structureType: 'browser', ...place, rotation: 0, scaleX: 1, scaleY: 1, ...(props ? { browserProperties: props } : {}) };
  }
  if (kind === 'workbench') {
    const workbenchId = element.dataset.workbenchId || id;
    const record = source.workbenchRecord?.(workbenchId);
    const workbenchProperties = record
      ? {
          workbenchId,
          title: record.title ?? 'Workbench',
          workspacePath: record.workspace?.locator?.path ?? '',
          selectedAgent: 'codex',
          activePath: record.ui_state?.activePath ?? null,
          openTabs: record.ui_state?.openTabs ?? [],
          latestRunStatus: null,
        }
      : { workbenchId, title: 'Workbench', workspacePath: '', latestRunStatus: null };
    return { id: workbenchId, type: 'workbench', origin, structureType: 'workbench', ...place, rotation: 0, scaleX: 1, scaleY: 1, workbenchProperties };
  }
  const first = element.firstElementChild as HTMLElement | null;
  const structureType = structureTypeOf(first);
  const media = element.classList.contains('media-structure');
  const result: SnapshotElement = {
    id,
    type: 'structure',
    origin,
    structureType,
    ...place,
    rotation: media ? num(element.dataset.rotation, 0) : num(first?.dataset.rotation, 0),
    scaleX: num(first?.dataset.scaleX, 1),
    scaleY: num(first?.dataset.scaleY, 1),
  };
  const content = nodeList(element, structureType);
  if (content) result.content = content;
  const mediaType = element.dataset.mediaType;
  if (mediaType) {
    const filePath = first?.dataset.filePath ?? first?.dataset.audioSrc ?? '';
    result.mediaProperties = { mediaType, attachmentId: element.dataset.attachmentId, filePath, fileName: fileNameOf(filePath) };
  }
  return result;
}

/** Builds the snapshot; every scope returns every element. */
export function buildCanvasSnapshot(source: SnapshotSource, scope: SnapshotScopeInput): CanvasSnapshot {
  const used = scope && typeof scope.mode === 'string' ? scope : { mode: 'all' };
  if (used.mode === 'zoneIds' || used.mode === 'viewport') {
    console.warn(`[Planner Snapshot] Scope mode '${used.mode}' not yet implemented — returning all elements.`);
  }
  const elements: SnapshotElement[] = [];
  const surface = source.surface;
  if (surface) {
    const texts = new Set<string>();
    surface.querySelectorAll<HTMLElement>('.editor-line').forEach((line) => {
      const plannerId = line.dataset.plannerId;
      const content = line.innerHTML;
      texts.add(markupText(content));
      elements.push({
        id: plannerId || positionId('user-text-', line),
        type: 'text',
        origin: plannerId ? 'planner' : 'user',
        ...(plannerId ? { plannerId } : {}),
        structureType: null,
        x: px(line.style.left),
        y: px(line.style.top),
        width: line.offsetWidth,
        height: line.offsetHeight,
        rotation: num(line.dataset.rotation, 0),
        scaleX: num(line.dataset.scaleX, 1),
        scaleY: num(line.dataset.scaleY, 1),
        content,
      });
    });
    surface.querySelectorAll<HTMLElement>('.initial-content').forEach((block) => {
      const text = visibleText(block);
      if (!text || texts.has(text)) return;
      elements.push({
        id: positionId('initial-content-', block),
        type: 'text',
        origin: 'user',
        structureType: null,
        x: px(block.style.left),
        y: px(block.style.top),
        width: size(block, 'width'),
        height: size(block, 'height'),
        rotation: 0,
        scaleX: 1,
        scaleY: 1,
        content: text,
      });
    });
    surface.querySelectorAll<HTMLElement>('.inserted-structure[data-structure-id]').forEach((element) => {
      elements.push(structureElement(element, source));
    });
  }
  source.strokes().forEach((stroke, index) => {
    if (!stroke.points?.length) return;
    const xs = stroke.points.map((p) => p.x);
    const ys = stroke.points.map((p) => p.y);
    const x = Math.min(...xs);
    const y = Math.min(...ys);
    elements.push({
      id: `stroke-${index}`,
      type: 'stroke',
      origin: 'user',
      x,
      y,
      width: Math.max(...xs) - x,
      height: Math.max(...ys) - y,
      strokeProperties: { color: stroke.color, width: stroke.width, pointCount: stroke.points.length, isEraser: stroke.isEraser ?? false },
    });
  });
  for (const region of source.connectedRegions()) {
    elements.push({ id: region.id, type: 'connectedRegion', origin: 'user', ...regionRect(region.blocks), regionBlocks: [...region.blocks] });
  }
  for (const zone of source.zones()) {
    const { id, ...rest } = zone;
    elements.push({ id, type: 'zone', origin: 'user', ...regionRect(zone.blocks), zoneProperties: { ...rest, blocks: [...zone.blocks] } });
  }
  return { timestamp: Date.now(), spaceName: source.spaceName, elements, scope: used };
}

const BLOCK = 850;

function regionRect(blocks: string[]): { x?: number; y?: number; width?: number; height?: number } {
  const cells = blocks.map((b) => b.split('-').map(Number)).filter(([r, c]) => Number.isFinite(r) && Number.isFinite(c));
  if (!cells.length) return {};
  const rows = cells.map(([r]) => r);
  const cols = cells.map(([, c]) => c);
  const top = Math.min(...rows);
  const left = Math.min(...cols);
  return { x: left * BLOCK, y: top * BLOCK, width: (Math.max(...cols) - left + 1) * BLOCK, height: (Math.max(...rows) - top + 1) * BLOCK };
}
