// The canvas resources panel's rules and what its entries do: paging the custom embeds, adding and
// removing them, and inserting tiles and Workbench elements.
import type { CanvasContext } from '$lib/canvas/kindHooks';
import { createWorkbench } from '$lib/workbench/api';
import type { Workbench } from '$lib/workbench/types';
import { workbenchElement } from '$lib/canvas/structures/resourceActions';
import { addCustomEmbed, removeCustomEmbed, type CustomEmbed } from '$lib/settings/browserDefaults';
import { CLIPCHAMP, lockedAppFromEmbed, lockedAppFromPreset, presetById } from './lockedApps';
import { browserTiles } from './tiles.svelte';

export const EMBEDS_PER_PAGE = 6;

export const pageCount = (embeds: number) => Math.max(1, Math.ceil(embeds / EMBEDS_PER_PAGE));

/** The shown page after the list changed: within 0 .. last page. */
export const clampPage = (page: number, embeds: number) => Math.max(0, Math.min(page, pageCount(embeds) - 1));

export const pageOf = <T>(embeds: readonly T[], page: number) => embeds.slice(page * EMBEDS_PER_PAGE, page * EMBEDS_PER_PAGE + EMBEDS_PER_PAGE);

/** The editor the panel works on. */
export interface ResourcesCanvas extends CanvasContext {
  ideaId: string;
  closeInsertPanels(): void;
  showNotice(kind: string, text: string, durationMs?: number): void;
  bindElement(element: HTMLElement): void;
  rememberWorkbench(record: Workbench): void;
}

export function openChrome(canvas: ResourcesCanvas): void {
  canvas.closeInsertPanels();
  browserTiles.insertBrowserTile(canvas, null, { autoSelect: true });
}

export function openPreset(canvas: ResourcesCanvas, id: string): void {
  const preset = id === CLIPCHAMP.id ? CLIPCHAMP : presetById(id);
  if (!preset) return;
  canvas.closeInsertPanels();
  const app = lockedAppFromPreset(preset);
  browserTiles.insertBrowserTile(canvas, app.launchUrl, { autoSelect: true, lockedApp: app });
}

export function openEmbed(canvas: ResourcesCanvas, embed: CustomEmbed): void {
  canvas.closeInsertPanels();
  const app = lockedAppFromEmbed(embed);
  browserTiles.insertBrowserTile(canvas, app.launchUrl, { autoSelect: true, lockedApp: app, allowLocal: app.allowLocal });
}

/** Adds a custom web application; false (with the editor's notice) when it cannot be kept. */
export function addEmbed(canvas: ResourcesCanvas, name: string, url: string): boolean {
  const cleanName = name.trim();
  const cleanUrl = url.trim();
  if (!cleanName || !cleanUrl) return false;
  try {
    const id = crypto.randomUUID();
    addCustomEmbed(cleanName, cleanUrl, { id, platformId: `custom-${id}` });
    return true;
  } catch (error) {
    canvas.showNotice('error', error instanceof Error ? error.message : String(error), 6000);
    return false;
  }
}

export const removeEmbed = (id: string) => removeCustomEmbed(id);

export const WORKBENCH_SIZE = { width: 1440, height: 900 };
/** Screen pixels a new Workbench keeps inside every edge of the view. */
const WORKBENCH_INSET = 36;

/**
 * Where a new Workbench's top-left corner goes (document pixels): centred in the view, moved to keep 36
 * screen pixels inside each edge; a view too small for that keeps its top and left edges.
 */
export function workbenchPlace(view: { left: number; top: number; width: number; height: number }, zoom: number): { x: number; y: number } {
  const inset = WORKBENCH_INSET / Math.max(zoom, 0.01);
  const axis = (start: number, length: number, size: number) =>
    Math.max(start + inset, Math.min(start + (length - size) / 2, start + length - inset - size));
  return { x: axis(view.left, view.width, WORKBENCH_SIZE.width), y: axis(view.top, view.height, WORKBENCH_SIZE.height) };
}

/** A new Workbench for this canvas, placed in the visible area; it is not selected. */
export async function openWorkbench(canvas: ResourcesCanvas): Promise<HTMLElement | null> {
  canvas.closeInsertPanels();
  const surface = canvas.surface;
  if (!surface) return null;
  try {
    const record = await createWorkbench(canvas.ideaId);
    canvas.takeSnapshot();
    canvas.rememberWorkbench(record);
    const box = canvas.viewport?.getBoundingClientRect();
    const corner = box ? canvas.clientToDocument({ x: box.left, y: box.top }) : { x: 0, y: 0 };
    const zoom = canvas.view().zoom;
    const view = { left: corner.x, top: corner.y, width: (box?.width ?? 0) / zoom, height: (box?.height ?? 0) / zoom };
    const place = workbenchPlace(view, zoom);
    const element = workbenchElement(record, place.x, place.y, `${WORKBENCH_SIZE.width}px`, `${WORKBENCH_SIZE.height}px`);
    surface.appendChild(element);
    canvas.bindElement(element);
    canvas.markChanged();
    return element;
  } catch (error) {
    canvas.showNotice('error', error instanceof Error ? error.message : String(error), 6000);
    return null;
  }
}
