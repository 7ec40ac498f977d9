// The text form of a canvas snapshot: a compact Markdown outline by zone, with positions in blocks and
// pixels, that the prompt, canvas_read and the review pass show the model.
import { markupText } from '$lib/utils/html';
import type { CanvasSnapshot, SnapshotElement } from './canvasPort';

const BLOCK = 850;
const EMPTY = '## Canvas State\n(Empty canvas — nothing placed yet)';

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const capitalise = (s: string) => (s ? s[0].toUpperCase() + s.slice(1) : s);
const cut = (text: string) => (text.length > 300 ? `${text.slice(0, 300)}...` : text);
const scale = (v: unknown) => (isNum(v) && v !== 0 ? v : 1);

interface ZoneInfo {
  id: string;
  name: string;
  description: string;
  blocks: Set<string>;
  minRow: number;
  maxRow: number;
  minCol: number;
  maxCol: number;
  lines: string[];
}

function parseBlock(name: string): [number, number] | null {
  const m = /^(-?\d+)-(-?\d+)$/.exec(String(name));
  return m ? [Number(m[1]), Number(m[2])] : null;
}

function positionPart(e: SnapshotElement): string {
  const rowCol = isNum(e.x) ? `row ${Math.round((e.y ?? 0) / BLOCK)}, col ${Math.round(e.x / BLOCK)}` : '';
  const pixels = isNum(e.x) && isNum(e.y) ? `x=${Math.round(e.x)}px, y=${Math.round(e.y)}px` : '';
  if (rowCol && pixels) return `@ ${rowCol}; ${pixels}`;
  if (rowCol || pixels) return `@ ${rowCol || pixels}`;
  return '';
}

const idPart = (e: SnapshotElement) => `[id: ${e.id}]`;
const userPart = (e: SnapshotElement) => (e.origin === 'user' ? ' [user]' : '');

function textLine(e: SnapshotElement): string | null {
  if (typeof e.content !== 'string' || !e.content) return null;
  const shown = cut(markupText(e.content));
  if (!shown) return null;
  const size = isNum(e.height) && isNum(e.width) ? ` (${Math.round(e.height)}×${Math.round(e.width)}px)` : '';
  return `  • Text ${idPart(e)}${userPart(e)} ${positionPart(e)}${size}: "${shown}"`;
}

function structureLine(e: SnapshotElement): string {
  const size =
    isNum(e.height) && isNum(e.width) ? ` (${Math.round(e.height * scale(e.scaleY))}×${Math.round(e.width * scale(e.scaleX))}px)` : '';
  const media = e.mediaProperties as { mediaType?: string; fileName?: string } | undefined;
  if (media?.mediaType) {
    const name = media.fileName || media.mediaType;
    return `  • ${capitalise(media.mediaType)} ${idPart(e)}${userPart(e)} ${positionPart(e)}${size}: "${name}"`;
  }
  const kind = e.structureType ? capitalise(e.structureType) : 'Structure';
  const content = typeof e.content === 'string' && e.content ? `: "${cut(markupText(e.content))}"` : '';
  return `  • ${kind} ${idPart(e)}${userPart(e)} ${positionPart(e)}${size}${content}`;
}

interface BrowserProps {
  activeUrl?: string;
  activeTabTitle?: string;
  tabs?: { title?: string; url?: string }[];
  canGoBack?: boolean;
  canGoForward?: boolean;
  lockedAppPlatformId?: string | null;
  lockedAppLabel?: string | null;
}

function browserLine(e: SnapshotElement): string {
  const p = e.browserProperties as BrowserProps | undefined;
  if (!p) return `  • Browser ${idPart(e)}${userPart(e)} ${positionPart(e)}`;
  const tabs = (p.tabs ?? []).map((t) => `"${t.title ?? ''}" (${t.url ?? ''})`).join(', ');
  const nav = [p.canGoBack ? 'canGoBack' : '', p.canGoForward ? 'canGoForward' : ''].filter(Boolean).join(', ');
  const rest = `active="${p.activeTabTitle ?? ''}" url=${p.activeUrl ?? ''} | tabs: [${tabs}]${nav ? ` | ${nav}` : ''}`;
  if (p.lockedAppPlatformId) {
    const name = p.lockedAppLabel || p.lockedAppPlatformId;
    return `  • ${name} Resource Tile (locked-app, platformId="${p.lockedAppPlatformId}", logged-in via shared profile) ${idPart(e)}${userPart(e)} ${positionPart(e)}: ${rest}`;
  }
  return `  • Browser ${idPart(e)}${userPart(e)} ${positionPart(e)}: ${rest}`;
}

function workbenchLine(e: SnapshotElement): string {
  const p = e.workbenchProperties as
    | { title?: string; workspacePath?: string; selectedAgent?: string; activePath?: string; openTabs?: string[]; latestRunStatus?: string | null }
    | undefined;
  if (!p) return `  • Workbench ${idPart(e)}${userPart(e)} ${positionPart(e)}`;
  let parts = '';
  if (p.workspacePath) parts += ` | workspace=${p.workspacePath}`;
  if (p.selectedAgent) parts += ` | agent=${p.selectedAgent}`;
  if (p.activePath) parts += ` | active=${p.activePath}`;
  if (Array.isArray(p.openTabs) && p.openTabs.length) parts += ` | tabs=[${p.openTabs.join(', ')}]`;
  if (p.latestRunStatus) parts += ` | latestRun=${p.latestRunStatus}`;
  return `  • Workbench ${idPart(e)}${userPart(e)} ${positionPart(e)}: "${p.title ?? ''}"${parts}`;
}

const blockOf = (x: number, y: number): [number, number] => [Math.round(y / BLOCK), Math.round(x / BLOCK)];

export function formatCanvasSnapshot(snapshot: CanvasSnapshot): string {
  const elements = snapshot.elements ?? [];
  const by = (type: string) => elements.filter((e) => e.type === type);
  const texts = by('text');
  const structures = by('structure');
  const browsers = by('browser');
  const workbenches = by('workbench');
  const drawings = by('stroke').filter((e) => !(e.strokeProperties as { isEraser?: boolean } | undefined)?.isEraser);
  const regions = by('connectedRegion');
  const zones: ZoneInfo[] = [];
  for (const z of by('zone')) {
    const props = (z.zoneProperties ?? {}) as { blocks?: string[]; hidden?: boolean; name?: string; description?: string };
    const cells = (props.blocks ?? []).map(parseBlock).filter((c): c is [number, number] => c !== null);
    if (props.hidden || !cells.length) continue;
    zones.push({
      id: z.id,
      name: props.name || 'Unnamed Zone',
      description: props.description ?? '',
      blocks: new Set(cells.map(([r, c]) => `${r}-${c}`)),
      minRow: Math.min(...cells.map(([r]) => r)),
      maxRow: Math.max(...cells.map(([r]) => r)),
      minCol: Math.min(...cells.map(([, c]) => c)),
      maxCol: Math.max(...cells.map(([, c]) => c)),
      lines: [],
    });
  }

  const unzoned: string[] = [];
  const place = (e: SnapshotElement, line: string | null) => {
    if (line === null) return;
    if (!isNum(e.x) || !isNum(e.y)) {
      unzoned.push(line);
      return;
    }
    const [r, c] = blockOf(e.x, e.y);
    const zone = zones.find((z) => z.blocks.has(`${r}-${c}`));
    (zone ? zone.lines : unzoned).push(line);
  };
  for (const e of texts) place(e, textLine(e));
  for (const e of structures) place(e, structureLine(e));
  for (const e of browsers) place(e, browserLine(e));
  for (const e of workbenches) place(e, workbenchLine(e));

  const rows: number[] = [];
  const cols: number[] = [];
  const add = ([r, c]: [number, number]) => {
    rows.push(r);
    cols.push(c);
  };
  for (const e of [...texts, ...structures, ...browsers, ...drawings]) {
    if (!isNum(e.x) || !isNum(e.y)) continue;
    add(blockOf(e.x, e.y));
    if (isNum(e.width) && isNum(e.height)) add(blockOf(e.x + e.width, e.y + e.height));
  }
  for (const z of zones) {
    add([z.minRow, z.minCol]);
    add([z.maxRow, z.maxCol]);
  }
  for (const region of regions) for (const b of region.regionBlocks ?? []) {
    const cell = parseBlock(b);
    if (cell) add(cell);
  }
  if (!rows.length) return EMPTY;

  const sections: string[] = [
    [
      '## Canvas State',
      `Populated area: rows ${Math.min(...rows)}–${Math.max(...rows)}, columns ${Math.min(...cols)}–${Math.max(...cols)}`,
      'Block size: 850×850px. Items in the same column auto-stack vertically.',
    ].join('\n'),
  ];
  for (const z of zones) {
    const lines = [`### Zone: "${z.name}" [id: ${z.id}] (rows ${z.minRow}–${z.maxRow}, cols ${z.minCol}–${z.maxCol})`];
    if (z.description) lines.push(z.description);
    lines.push(...(z.lines.length ? z.lines : ['  (empty zone)']));
    sections.push(lines.join('\n'));
  }
  if (unzoned.length) sections.push(['### Unzoned Elements', ...unzoned].join('\n'));
  if (drawings.length) {
    const lines = ['### Drawings'];
    for (const d of drawings) {
      const a = isNum(d.y) ? Math.round(d.y / BLOCK) : '?';
      const c = isNum(d.x) ? Math.round(d.x / BLOCK) : '?';
      const sized = isNum(d.x) && isNum(d.y) && isNum(d.width) && isNum(d.height);
      const b = sized ? Math.round((d.y! + d.height!) / BLOCK) : a;
      const dd = sized ? Math.round((d.x! + d.width!) / BLOCK) : c;
      const where = a === b && c === dd ? `row ${a}, col ${c}` : `rows ${a}–${b}, cols ${c}–${dd}`;
      const color = (d.strokeProperties as { color?: string } | undefined)?.color;
      lines.push(`  • Drawing @ ${where}${color ? ` (${color})` : ''}`);
    }
    sections.push(lines.join('\n'));
  }
  const linked = regions.filter((r) => (r.regionBlocks ?? []).length > 0);
  if (linked.length) {
    const lines = ['### Connected Regions'];
    for (const r of linked) {
      const blocks = (r.regionBlocks ?? []).map((b) => {
        const cell = parseBlock(b);
        return cell ? `(${cell[0]},${cell[1]})` : `(${b})`;
      });
      lines.push(`  • Blocks ${blocks.join(', ')} are linked`);
    }
    sections.push(lines.join('\n'));
  }
  return sections.join('\n\n');
}
