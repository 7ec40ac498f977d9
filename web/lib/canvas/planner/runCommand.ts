// Workmate's commands carried out on the open canvas, through the editor's own operations. Each verb checks
// what it needs before it changes anything, so a failing command leaves the canvas as it was.
import type { CanvasStroke, CanvasZone } from '$lib/ideas/content';
import { buildContentCard } from '../cards/contentCards';
import type { CommandResult, CommandScope, PlannerCanvas, PlannerCommand } from '../commandBus.svelte';
import { INSERTED, uuid } from '../document';
import { layoutMindMap } from '../structures/kinds/mindmap';
import { afterResourceDeleted, type ResourceCanvas } from '../structures/resourceActions';
import { plannerBrowserTiles } from './browserTiles';
import { positionId } from './buildSnapshot';
import { runPageVerb, PAGE_VERBS } from './pageAutomation';
import { plannerTextFragment } from './plannerText';
import { addStructureNode, editStructureNode, findNode, removeStructureNode } from './structureNodes';

/** The editor operations commands use besides the bus's own. */
export interface PlannerHost extends PlannerCanvas, ResourceCanvas {
  /** Clears the selection when it is this element. */
  deselect?(element: HTMLElement): void;
}

type Params = Record<string, unknown>;
const str = (v: unknown) => (typeof v === 'string' ? v : '');
const given = (v: unknown) => v !== undefined && v !== null;

/** Finds a text line by its planner id, or by the position a user's text id names. */
export function findTextElement(surface: HTMLElement, id: string): HTMLElement | null {
  for (const line of surface.querySelectorAll<HTMLElement>('.editor-line')) if (line.dataset.plannerId === id) return line;
  if (id.startsWith('user-text-')) {
    for (const line of surface.querySelectorAll<HTMLElement>('.editor-line')) {
      if (!line.dataset.plannerId && positionId('user-text-', line) === id) return line;
    }
  }
  if (id.startsWith('initial-content-')) {
    for (const block of surface.querySelectorAll<HTMLElement>('.initial-content')) if (positionId('initial-content-', block) === id) return block;
  }
  return null;
}

export function findStructure(surface: HTMLElement, id: string): HTMLElement | null {
  for (const element of surface.querySelectorAll<HTMLElement>(`.${INSERTED}`)) if (element.dataset.structureId === id) return element;
  return null;
}

/** The element appended last among those matching: the one an insertion just made. */
function lastAppended(surface: HTMLElement, selector: string): string {
  const all = [...surface.querySelectorAll<HTMLElement>(selector)].filter((e) => e.parentElement?.lastElementChild === e);
  return all[all.length - 1]?.dataset.structureId ?? '';
}

const ZONE_KEYS = ['name', 'description', 'textColor', 'backgroundColor', 'borderColor', 'borderWidth', 'borderStyle', 'opacity', 'hidden'];

function setTransform(target: HTMLElement, p: Params, origin: string): void {
  const rotation = given(p.rotation) ? Number(p.rotation) : Number(target.dataset.rotation ?? 0) || 0;
  const scaleX = given(p.scaleX) ? Number(p.scaleX) : Number(target.dataset.scaleX ?? 1) || 1;
  const scaleY = given(p.scaleY) ? Number(p.scaleY) : Number(target.dataset.scaleY ?? 1) || 1;
  target.style.transform = `rotate(${rotation}deg) scale(${scaleX}, ${scaleY})`;
  target.style.transformOrigin = origin;
  target.dataset.rotation = String(rotation);
  target.dataset.scaleX = String(scaleX);
  target.dataset.scaleY = String(scaleY);
}

function tileOf(id: string) {
  const tiles = plannerBrowserTiles();
  const tile = tiles?.tile(id);
  if (!tiles || !tile) throw new Error(`Browser instance '${id}' not found`);
  return { tiles, tile };
}

function tileState(id: string) {
  const { tile } = tileOf(id);
  const active = tile.tabs.find((t) => t.id === tile.activeTabId) ?? null;
  const position = active?.historyIndex ?? 0;
  return {
    instanceId: tile.id,
    activeTab: active ? { id: active.id, url: active.url, title: active.title } : null,
    tabs: tile.tabs.map((t) => ({ id: t.id, url: t.url, title: t.title })),
    canGoBack: position > 0,
    canGoForward: position < (active?.historyLength ?? 1) - 1,
  };
}

/**
 * A mind map grows about its centre as it is laid out; one placed by Workmate is laid out at once and
 * put back at its planned top-left corner, which later layouts of the same size keep.
 */
function keepPlannedCorner(element: HTMLElement, at: { x: number; y: number }): void {
  if (!element.querySelector('.structure-mindmap')) return;
  layoutMindMap(element);
  element.style.left = `${Math.round(at.x)}px`;
  element.style.top = `${Math.round(at.y)}px`;
}

/** What a verb works on: its parameters, the canvas and the command's undo scope. */
interface VerbCall {
  p: Params;
  canvas: PlannerHost;
  scope: CommandScope;
  surface: HTMLElement;
  doc: Document;
}

/** One verb: answers the command's data or throws the failure's text. */
type Verb = (call: VerbCall) => unknown;

const structureOrFail = (surface: HTMLElement, id: string) => {
  const structure = findStructure(surface, id);
  if (!structure) throw new Error(`Structure '${id}' not found`);
  return structure;
};

const textOr = (v: unknown, fallback: string) => (typeof v === 'string' && v !== '' ? v : fallback);
const numberOr = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

const VERBS: Record<string, Verb> = {
  // Text and structures.
  addText: ({ p, scope, surface, doc }) => {
    const id = uuid();
    scope.change(() => {
      const line = doc.createElement('div');
      line.className = 'editor-line';
      line.dataset.plannerId = id;
      line.style.position = 'absolute';
      line.style.left = `${Number(p.x)}px`;
      line.style.top = `${Number(p.y)}px`;
      line.style.minWidth = '1em';
      line.style.maxWidth = '850px';
      line.style.whiteSpace = 'pre-wrap';
      line.style.overflowWrap = 'break-word';
      line.append(plannerTextFragment(str(p.text), doc));
      surface.appendChild(line);
    });
    return { elementId: id };
  },
  addStructure: ({ p, canvas, scope, surface }) => {
    const at = { x: Number(p.x), y: Number(p.y) };
    const element = scope.change(() => {
      const inserted = canvas.insertStructure(str(p.type), { autoSelect: false, origin: 'planner', at });
      if (inserted) keepPlannedCorner(inserted, at);
      return inserted;
    });
    return { elementId: element ? lastAppended(surface, `.${INSERTED}`) : '' };
  },
  addContentCard: ({ p, canvas, scope, surface, doc }) => {
    scope.change(() => {
      const card = buildContentCard(
        doc,
        { cardType: str(p.cardType), url: str(p.url), title: str(p.title), description: str(p.description), thumbnailUrl: str(p.thumbnailUrl) },
        { id: uuid(), left: Number(p.x), top: Number(p.y) },
      );
      card.dataset.plannerOrigin = 'planner';
      surface.appendChild(card);
      canvas.bindElement(card);
    });
    return { elementId: lastAppended(surface, `.${INSERTED}`) };
  },
  editText: ({ p, scope, surface }) => {
    const element = findTextElement(surface, str(p.elementId));
    if (!element) throw new Error(`Text element '${str(p.elementId)}' not found`);
    scope.change(() => {
      if (given(p.newText)) element.textContent = str(p.newText);
      element.style.maxWidth = '850px';
      element.style.overflowWrap = 'break-word';
      if (given(p.fontSize)) element.style.fontSize = `${Number(p.fontSize)}px`;
    });
    return { success: true };
  },
  editStructureText: ({ p, canvas, scope, surface }) => {
    const structure = structureOrFail(surface, str(p.elementId));
    const node = findNode(structure, str(p.nodeSelector), str(p.elementId));
    scope.change(() =>
      editStructureNode(structure, node, given(p.newText) ? str(p.newText) : undefined, given(p.fontSize) ? Number(p.fontSize) : undefined, canvas),
    );
    return { success: true };
  },
  addStructureNode: ({ p, canvas, scope, surface }) => {
    const structure = structureOrFail(surface, str(p.elementId));
    // The add operations check their containers before they change anything.
    scope.change(() => addStructureNode(structure, given(p.text) ? str(p.text) : undefined, given(p.nodeType) ? str(p.nodeType) : undefined, canvas));
    return { success: true };
  },
  removeStructureNode: ({ p, canvas, scope, surface }) => {
    const structure = structureOrFail(surface, str(p.elementId));
    const node = findNode(structure, str(p.nodeSelector), str(p.elementId));
    scope.change(() => removeStructureNode(structure, node, canvas));
    return { success: true };
  },
  removeElement: ({ p, canvas, scope, surface }) => {
    const id = str(p.elementId);
    if (p.targetType === 'text') {
      const element = findTextElement(surface, id);
      if (!element) throw new Error(`Text element '${id}' not found`);
      scope.change(() => element.remove());
    } else if (p.targetType === 'structure') {
      const element = structureOrFail(surface, id);
      scope.change(() => {
        canvas.deselect?.(element);
        element.remove();
        afterResourceDeleted(element, canvas);
      });
    } else if (p.targetType === 'zone') {
      const zones = canvas.zones();
      if (!zones.some((z) => z.id === id)) throw new Error(`Zone '${id}' not found`);
      scope.change(() => canvas.setZones(zones.filter((z) => z.id !== id)));
    } else {
      throw new Error(`Invalid targetType '${str(p.targetType)}'`);
    }
    return { success: true };
  },
  moveElement: ({ p, canvas, scope, surface }) => {
    const id = str(p.elementId);
    const element = p.targetType === 'text' ? findTextElement(surface, id) : findStructure(surface, id);
    if (!element) throw new Error(`Element '${id}' not found`);
    scope.change(() => {
      element.style.left = `${Number(p.x)}px`;
      element.style.top = `${Number(p.y)}px`;
      canvas.layoutChanged();
    });
    return { success: true };
  },
  transformElement: ({ p, scope, surface }) => {
    const id = str(p.elementId);
    if (p.targetType === 'structure') {
      const inner = structureOrFail(surface, id).firstElementChild as HTMLElement | null;
      if (!inner) throw new Error(`Structure '${id}' has no inner content element`);
      scope.change(() => setTransform(inner, p, '0 0'));
    } else if (p.targetType === 'text') {
      const line = [...surface.querySelectorAll<HTMLElement>('.editor-line')].find((l) => l.dataset.plannerId === id);
      if (!line) throw new Error(`Text element '${id}' not found`);
      scope.change(() => setTransform(line, p, 'center center'));
    } else {
      throw new Error(`Invalid targetType '${str(p.targetType)}'`);
    }
    return { success: true };
  },

  // Zones and connected regions.
  editZone: ({ p, canvas, scope }) => {
    const zones = canvas.zones();
    const at = zones.findIndex((z) => z.id === p.zoneId);
    if (at < 0) throw new Error(`Zone '${str(p.zoneId)}' not found`);
    const props = (p.properties ?? {}) as Params;
    const next: CanvasZone = { ...zones[at] };
    for (const key of ZONE_KEYS) if (key in props) next[key] = props[key];
    if ('name' in props) next.label = props.name;
    scope.change(() => canvas.setZones(zones.map((z, i) => (i === at ? next : z))));
    return { success: true };
  },
  connectBlocks: ({ p, canvas, scope }) => {
    const regionId = uuid();
    scope.change(() => canvas.setConnectedRegions([...canvas.connectedRegions(), { id: regionId, blocks: [...(p.blocks as string[])] }]));
    return { regionId };
  },
  disconnectBlocks: ({ p, canvas, scope }) => {
    const drop = new Set(p.blocks as string[]);
    scope.change(() =>
      canvas.setConnectedRegions(
        canvas
          .connectedRegions()
          .map((r) => ({ ...r, blocks: r.blocks.filter((b) => !drop.has(b)) }))
          .filter((r) => r.blocks.length >= 2),
      ),
    );
    return { success: true };
  },
  createZone: ({ p, canvas, scope }) => {
    const zoneId = uuid();
    const blocks = [...(p.blocks as string[])];
    const name = typeof p.name === 'string' ? p.name : '';
    const zone: CanvasZone = {
      id: zoneId,
      blocks,
      name,
      description: typeof p.description === 'string' ? p.description : '',
      label: name,
      textColor: textOr(p.textColor, '#ffffff'),
      labelScale: 1,
      backgroundColor: textOr(p.backgroundColor, 'transparent'),
      borderColor: textOr(p.borderColor, 'transparent'),
      borderWidth: numberOr(p.borderWidth, 8),
      borderStyle: textOr(p.borderStyle, 'solid'),
      opacity: numberOr(p.opacity, 1),
    };
    scope.change(() => {
      canvas.setZones([...canvas.zones(), zone]);
      if (p.connectBlocks === true && blocks.length >= 2) {
        canvas.setConnectedRegions([...canvas.connectedRegions(), { id: uuid(), blocks: [...blocks] }]);
      }
    });
    return { zoneId };
  },
  addToZone: ({ p, canvas, scope }) => {
    const zones = canvas.zones();
    const at = zones.findIndex((z) => z.id === p.zoneId);
    if (at < 0) throw new Error(`Zone '${str(p.zoneId)}' not found`);
    const blocks = [...zones[at].blocks];
    for (const b of p.blocks as string[]) if (!blocks.includes(b)) blocks.push(b);
    scope.change(() => canvas.setZones(zones.map((z, i) => (i === at ? { ...z, blocks } : z))));
    return { success: true };
  },

  // Strokes.
  addStroke: ({ p, canvas, scope }) => {
    const stroke: CanvasStroke = {
      points: (p.points as { x: number; y: number }[]).map((pt) => ({ x: pt.x, y: pt.y })),
      color: str(p.color),
      width: Number(p.width),
      isEraser: false,
    };
    const strokes = [...canvas.strokes(), stroke];
    scope.change(() => canvas.setStrokes(strokes));
    return { success: true, strokeIndex: strokes.length - 1 };
  },
  clearStrokes: ({ canvas, scope }) => {
    scope.change(() => canvas.setStrokes([]));
    return { success: true };
  },

  // Browser tiles.
  addBrowser: ({ p, scope, surface }) => {
    const tiles = plannerBrowserTiles();
    if (!tiles) throw new Error('Browser tiles are not available');
    scope.change(() => tiles.create(str(p.url), { x: Number(p.x), y: Number(p.y) }, 'planner'));
    return { elementId: lastAppended(surface, '.browser-structure') };
  },
  navigateBrowser: ({ p, scope }) => tileCall(p, scope, (t, id) => t.navigate(id, str(p.url))),
  browserBack: ({ p, scope }) => tileCall(p, scope, (t, id) => t.back(id)),
  browserForward: ({ p, scope }) => tileCall(p, scope, (t, id) => t.forward(id)),
  browserRefresh: ({ p, scope }) => tileCall(p, scope, (t, id) => t.reload(id)),
  browserNewTab: ({ p, scope }) => {
    const tiles = plannerBrowserTiles();
    const id = str(p.instanceId);
    const tabId = tiles?.tile(id) ? scope.change(() => tiles.openTab(id, given(p.url) ? str(p.url) : undefined)) : '';
    return { tabId };
  },
  browserCloseTab: async ({ p }) => {
    const tiles = plannerBrowserTiles();
    if (tiles?.tile(str(p.instanceId))) await tiles.closeTab(str(p.instanceId), str(p.tabId));
    return { success: true };
  },
  browserSwitchTab: ({ p, scope }) => tileCall(p, scope, (t, id) => t.switchTab(id, str(p.tabId))),
  readBrowser: ({ p }) => {
    if (given(p.instanceId) && str(p.instanceId)) return tileState(str(p.instanceId));
    const all = (plannerBrowserTiles()?.tiles() ?? []).map((t) => tileState(t.id));
    return { instances: all, count: all.length };
  },
  closeBrowser: ({ p, scope }) => {
    const { tiles } = tileOf(str(p.instanceId));
    scope.change(() => tiles.close(str(p.instanceId)));
    return { success: true };
  },
};

/** A page verb on a tile's active web view. */
function pageVerb(verb: string): Verb {
  return ({ p }) => {
    const id = str(p.instanceId);
    const tiles = plannerBrowserTiles();
    if (!tiles?.tile(id)) throw new Error(`Browser instance '${id}' not found`);
    const label = tiles.webviewLabel(id);
    if (!label) throw new Error('No active webview for this browser instance');
    return runPageVerb(verb, label, p);
  };
}

/** Carries out one command; throws the failure's text. */
async function carryOut(command: PlannerCommand, canvas: PlannerHost, scope: CommandScope): Promise<unknown> {
  const surface = canvas.surface!;
  const doc = surface.ownerDocument;
  const verb = Object.hasOwn(VERBS, command.verb) ? VERBS[command.verb] : PAGE_VERBS.has(command.verb) ? pageVerb(command.verb) : null;
  if (!verb) throw new Error(`Unknown verb '${command.verb}'`);
  return verb({ p: command.params ?? {}, canvas, scope, surface, doc });
}

/** A tile operation; one that finds no tile does nothing and still answers success. */
function tileCall(p: Params, scope: CommandScope, run: (tiles: NonNullable<ReturnType<typeof plannerBrowserTiles>>, id: string) => void) {
  const tiles = plannerBrowserTiles();
  const id = str(p.instanceId);
  if (tiles?.tile(id)) scope.change(() => run(tiles, id));
  return { success: true };
}

export async function runCommand(command: PlannerCommand, canvas: PlannerCanvas, scope: CommandScope): Promise<CommandResult> {
  try {
    const data = await carryOut(command, canvas as PlannerHost, scope);
    return { commandId: command.id, ok: true, data };
  } catch (error) {
    return { commandId: command.id, ok: false, error: error instanceof Error ? error.message : String(error) };
  }
}
