// The canvas resources panel's rules and what its entries do: paging the custom embeds, adding and
// removing them, and inserting tiles and Workbench elements.
import { invoke } from '$lib/bridge';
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

const WORKBENCH_SIZE = { width: 1200, height: 800 };

/** A new Workbench for this canvas, placed at the centre of the visible area and selected. */
export async function openWorkbench(canvas: ResourcesCanvas): Promise<HTMLElement | null> {
  canvas.closeInsertPanels();
  const surface = canvas.surface;
  if (!surface) return null;
  try {
    const record = await createWorkbench(canvas.ideaId);
    canvas.takeSnapshot();
    canvas.rememberWorkbench(record);
    const box = canvas.viewport?.getBoundingClientRect();
    const centre = box ? canvas.clientToDocument({ x: box.left + box.width / 2, y: box.top + box.height / 2 }) : { x: 0, y: 0 };
    const element = workbenchElement(
      record,
      centre.x - WORKBENCH_SIZE.width / 2,
      centre.y - WORKBENCH_SIZE.height / 2,
      `${WORKBENCH_SIZE.width}px`,
      `${WORKBENCH_SIZE.height}px`,
    );
    surface.appendChild(element);
    canvas.bindElement(element);
    canvas.markChanged();
    requestAnimationFrame(() => canvas.onSelectElement?.(element));
    return element;
  } catch (error) {
    canvas.showNotice('error', error instanceof Error ? error.message : String(error), 6000);
    return null;
  }
}
