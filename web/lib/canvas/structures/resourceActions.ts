// Duplicate, Reset and Delete of media cards, browser tiles and Workbench elements, which go through the
// embedded browser's and the Workbench's own operations. Values from a stored canvas are checked first:
// markup goes through the loading sanitiser, only the known data attributes come back, and a Workbench is
// linked again only to the folder its existing record already links.
import { createWorkbenchFromSnapshot, deleteWorkbench, duplicateWorkbench as duplicateWorkbenchRecord } from '$lib/workbench/api';
import type { WorkbenchSnapshot } from '$lib/workbench/api';
import { defaultUiState, readUiState, readWorkspaceRef, unlinkedWorkspace } from '$lib/workbench/records';
import type { Workbench } from '$lib/workbench/types';
import { cleanStoredHtml, INSERTED, readResourceInitialState } from '../document';
import type { CanvasContext } from '../kindHooks';
import { browserTileHost } from '../resourceHooks';
import { applyElementColor, isCssColor } from './colors';

export interface ResourceCanvas extends CanvasContext {
  ideaId: string;
  bindElement(element: HTMLElement): void;
  workbenchRecord(id: string): Workbench | undefined;
  rememberWorkbench(record: Workbench): void;
  unmountWorkbenchView(element: HTMLElement): void;
  /** Remote loads were blocked when this canvas opened: restored markup is blocked alike. */
  readonly remoteBlocked?: boolean;
}

const MEDIA_DATA: [string, string][] = [
  ['attachmentId', 'attachmentId'],
  ['mediaType', 'mediaType'],
  ['mediaSubtype', 'mediaSubtype'],
  ['filePath', 'filePath'],
  ['cardType', 'cardType'],
  ['baseWidth', 'baseWidth'],
  ['baseHeight', 'baseHeight'],
];

const CSS_LENGTH = /^\d+(?:\.\d+)?px$/;

/** A Workbench element for a record, placed at a document point. */
export function workbenchElement(record: Workbench, left: number, top: number, width: string, height: string): HTMLElement {
  const element = document.createElement('div');
  element.className = `${INSERTED} workbench-structure`;
  element.style.position = 'absolute';
  element.style.left = `${Math.round(left)}px`;
  element.style.top = `${Math.round(top)}px`;
  element.style.width = width;
  element.style.height = height;
  element.dataset.structureId = record.id;
  element.dataset.structureType = 'workbench';
  element.dataset.structureColor = '#6d66d3';
  element.setAttribute('contenteditable', 'false');
  element.innerHTML = `<div class="structure-workbench" data-workbench-id="${record.id.replace(/[^\w-]/g, '')}"><div class="workbench-resource-root"></div></div>`;
  return element;
}

const px = (value: string) => Number.parseFloat(value) || 0;

/** Duplicates a Workbench element: a copy of the workbench, inserted 20 pixels right and below. */
export async function duplicateWorkbench(element: HTMLElement, canvas: ResourceCanvas): Promise<HTMLElement | null> {
  const id = element.dataset.structureId ?? '';
  const record = await duplicateWorkbenchRecord(id);
  canvas.rememberWorkbench(record);
  const copy = workbenchElement(record, px(element.style.left) + 20, px(element.style.top) + 20, element.style.width, element.style.height);
  element.parentElement?.appendChild(copy);
  canvas.bindElement(copy);
  canvas.markChanged();
  return copy;
}

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

/**
 * What a reset Workbench is made from: the saved title and panel state, and the saved folder only when
 * the element's current record links that same folder (an imported canvas names folders the user never
 * linked here); otherwise no folder.
 */
export function resetSnapshot(ideaId: string, current: Workbench | undefined, state: Record<string, unknown>): WorkbenchSnapshot {
  const saved = readWorkspaceRef(state.workspace);
  const workspace = current && saved && sameJson(current.workspace, saved) ? saved : unlinkedWorkspace();
  return {
    ideaId,
    title: typeof state.title === 'string' && state.title.trim() ? state.title : 'Workbench',
    workspace,
    uiState: readUiState(state.uiState) ?? current?.ui_state ?? defaultUiState(),
  };
}

/** Resets a resource element to its recorded initial state; false when it has none that can be used. */
export async function resetResource(element: HTMLElement, canvas: ResourceCanvas): Promise<boolean> {
  const state = readResourceInitialState(element);
  if (!state) return false;
  if (state.kind === 'browser') {
    const tiles = browserTileHost();
    if (!tiles?.rebuild) return false;
    tiles.rebuild(element, state);
    restoreFrame(element, state);
  } else if (state.kind === 'media') {
    resetMedia(element, state, canvas);
  } else if (state.kind === 'workbench') {
    await resetWorkbench(element, state, canvas);
  }
  canvas.markChanged();
  return true;
}

function resetMedia(element: HTMLElement, state: Record<string, unknown>, canvas: ResourceCanvas): void {
  element.innerHTML = cleanStoredHtml(typeof state.html === 'string' ? state.html : '', canvas.remoteBlocked === true);
  for (const [field, key] of MEDIA_DATA) {
    const value = state[field];
    if (typeof value === 'string') element.dataset[key] = value;
    else delete element.dataset[key];
  }
  restoreFrame(element, state);
  canvas.bindElement(element);
}

function restoreFrame(element: HTMLElement, state: Record<string, unknown>): void {
  if (typeof state.width === 'string' && CSS_LENGTH.test(state.width)) element.style.width = state.width;
  if (typeof state.height === 'string' && CSS_LENGTH.test(state.height)) element.style.height = state.height;
  const rotation = Number(state.rotation);
  if (state.rotation !== undefined && Number.isFinite(rotation) && rotation !== 0) {
    element.dataset.rotation = String(rotation);
    element.style.transformOrigin = 'center center';
    element.style.transform = `rotate(${rotation}deg)`;
  } else {
    delete element.dataset.rotation;
    element.style.transform = '';
  }
  if (isCssColor(state.structureColor)) applyElementColor(element, state.structureColor);
  if (isCssColor(state.customColor)) element.dataset.customColor = state.customColor;
  else delete element.dataset.customColor;
}

async function resetWorkbench(element: HTMLElement, state: Record<string, unknown>, canvas: ResourceCanvas): Promise<void> {
  const oldId = element.dataset.structureId ?? '';
  const current = canvas.workbenchRecord(oldId);
  const record = await createWorkbenchFromSnapshot(resetSnapshot(canvas.ideaId, current, state));
  canvas.rememberWorkbench(record);
  const fresh = workbenchElement(record, px(element.style.left), px(element.style.top), element.style.width, element.style.height);
  fresh.dataset.resourceInitialState = element.dataset.resourceInitialState ?? '';
  canvas.unmountWorkbenchView(element);
  element.replaceWith(fresh);
  canvas.bindElement(fresh);
  if (current) await deleteWorkbench(oldId).catch((error) => console.error('Failed to delete workbench:', error));
}

/** What goes with a deleted element: a tile's web views and profile, a Workbench view and its workbench. */
export function afterResourceDeleted(element: HTMLElement, canvas: ResourceCanvas): void {
  if (element.classList.contains('browser-structure')) browserTileHost()?.close?.(element);
  if (element.classList.contains('workbench-structure')) {
    canvas.unmountWorkbenchView(element);
    const id = element.dataset.structureId ?? '';
    if (canvas.workbenchRecord(id)) {
      deleteWorkbench(id).catch((error) => console.error('Failed to delete workbench:', error));
    }
  }
}
