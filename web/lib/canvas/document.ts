// The canvas document as live markup of the surface: loading it from the stored text, bringing inserted
// elements up to date, and turning it back into the text to store.
import {
  blockRemoteLoads,
  dropBlockedMarks,
  escapeHtml,
  fragmentHtml,
  restoreBlockedRemote,
  sanitizeRichFragment,
  sanitizerAvailable,
  sanitizeRichHtml,
  sanitizeRichHtmlBlockingRemote,
} from '$lib/utils/html';
import type { ConnectedRegion } from '$lib/ideas/content';
import { NOTE_ORIGIN_ON_CANVAS } from '$lib/ideas/content';
import { normalizeConnectorStructure, setDotSpacing } from './connectors';
import { clearFarMarks } from './farElements';
import { runElementBinders, runFinishingBinders, type CanvasContext } from './kindHooks';
import type { Workbench } from '$lib/workbench/types';
import { browserTileHost, workbenchViewHost } from './resourceHooks';
import { BLOCK_SIZE } from './zoom';

export const INSERTED = 'inserted-structure';
/** Where a live view (the Workbench panel) is mounted: never saved, never part of an undo step. */
export const VIEW_ROOT = '.workbench-resource-root';

/** A step of opening, for the canvas benchmark's breakdown. */
export const mark = (step: string) => performance.mark(`elvora:canvas-${step}`);
const INITIAL_CONTENT_MAX_WIDTH = 770;
// A page icon for tabs whose page is not on the web.
const BUILT_IN_TAB_ICON =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

// The text of the canvas opened last and its cleaned markup. Cleaning gives the same markup for the same
// text, so reopening an unchanged canvas parses that markup instead of cleaning the text again.
let lastOpened: { text: string; cleaned: string } | null = null;

function openingNodes(text: string, doc: Document): DocumentFragment {
  const holder = doc.createElement('template');
  if (lastOpened?.text === text) {
    holder.innerHTML = lastOpened.cleaned;
    return holder.content;
  }
  holder.content.append(sanitizeRichFragment(text, doc));
  lastOpened = { text, cleaned: holder.innerHTML };
  return holder.content;
}

/**
 * The loading sanitiser, as nodes: the canvas profile, remote loads blocked while untrusted, tab icons
 * rewritten. `stored` markup (a stored canvas, a stored initial state) brings no marks of blocking.
 */
export function cleanCanvasFragment(
  html: string,
  blockRemote: boolean,
  doc: Document = document,
  { opening = false, stored = false }: { opening?: boolean; stored?: boolean } = {},
): DocumentFragment {
  const fragment = opening && sanitizerAvailable() ? openingNodes(html, doc) : sanitizeRichFragment(html, doc);
  // The selection belongs to the open editor: never kept with the markup, never brought back by it.
  for (const element of fragment.querySelectorAll('[data-structure-id].selected')) element.classList.remove('selected');
  if (stored && html.includes('data-blocked-')) dropBlockedMarks(fragment);
  if (blockRemote) blockRemoteLoads(fragment);
  // After blocking, so that a rewritten icon is judged too: while blocked, no icon comes from outside.
  if (html.includes('browser-tab-favicon')) {
    fragment.querySelectorAll<HTMLImageElement>('img.browser-tab-favicon').forEach((icon) => rewriteTabIcon(icon, blockRemote));
  }
  return fragment;
}

/** The loading sanitiser's markup for stored markup (a Reset's initial state). */
export function cleanStoredHtml(html: string, blockRemote: boolean): string {
  if (typeof document === 'undefined') return blockRemote ? sanitizeRichHtmlBlockingRemote(html) : sanitizeRichHtml(html);
  return fragmentHtml(cleanCanvasFragment(html, blockRemote, document, { stored: true }), document);
}

/** The loading sanitiser's markup. */
export function cleanCanvasHtml(html: string, blockRemote: boolean): string {
  if (typeof document === 'undefined') return blockRemote ? sanitizeRichHtmlBlockingRemote(html) : sanitizeRichHtml(html);
  return fragmentHtml(cleanCanvasFragment(html, blockRemote), document);
}

function rewriteTabIcon(icon: HTMLImageElement, blockRemote: boolean): void {
  const page = icon.dataset.faviconPageUrl ?? icon.closest<HTMLElement>('[data-url]')?.dataset.url ?? '';
  let source = BUILT_IN_TAB_ICON;
  try {
    const url = new URL(page);
    if (!blockRemote && (url.protocol === 'http:' || url.protocol === 'https:')) source = `${url.origin}/favicon.ico`;
  } catch {
    // Not an address: the built-in icon.
  }
  icon.setAttribute('src', source);
  icon.dataset.faviconPageUrl = page;
  icon.removeAttribute('onerror');
}

export interface LoadOptions {
  text: string;
  remoteImagesTrusted: boolean | undefined;
  hasConnectedRegions: boolean;
}

export interface LoadOutcome {
  /** The region made for a note's content, when the canvas had none. */
  newRegion: ConnectedRegion | null;
  /** True when blocking ran: the flag is then true for the open canvas. */
  remoteBlocked: boolean;
}

/** Fills the surface from the stored text (the canvas is changed when a region was made); the caller focuses it. */
export function loadDocument(surface: HTMLElement, options: LoadOptions, newId: () => string = uuid): LoadOutcome {
  const blockRemote = options.remoteImagesTrusted === false;
  let newRegion: ConnectedRegion | null = null;
  if (options.text.includes('initial-content')) {
    const cleaned = cleanCanvasFragment(options.text, blockRemote, surface.ownerDocument, { opening: true, stored: true });
    mark('sanitised');
    surface.replaceChildren(cleaned);
    mark('parsed');
  } else {
    surface.innerHTML = '';
    const block = initialContentBlock(surface.ownerDocument, options.text, blockRemote);
    surface.appendChild(block);
    if (!options.hasConnectedRegions) {
      const height = block.offsetHeight;
      const first = Math.floor(NOTE_ORIGIN_ON_CANVAS / BLOCK_SIZE);
      const last = Math.floor((NOTE_ORIGIN_ON_CANVAS + height) / BLOCK_SIZE);
      const column = Math.floor(NOTE_ORIGIN_ON_CANVAS / BLOCK_SIZE);
      const blocks: string[] = [];
      for (let row = first; row <= last; row++) blocks.push(`${row}-${column}`);
      newRegion = { id: newId(), blocks };
    }
  }
  return { newRegion, remoteBlocked: blockRemote };
}

function initialContentBlock(doc: Document, text: string, blockRemote: boolean): HTMLElement {
  const block = doc.createElement('div');
  block.className = 'initial-content';
  const at = NOTE_ORIGIN_ON_CANVAS;
  block.style.position = 'absolute';
  block.style.left = `${at}px`;
  block.style.top = `${at}px`;
  block.style.maxWidth = `${INITIAL_CONTENT_MAX_WIDTH}px`;
  block.style.minWidth = '1em';
  block.dataset.plannerId = `initial-content-${Math.round(at)}-${Math.round(at)}`;
  if (text.includes('<')) {
    block.replaceChildren(cleanCanvasFragment(text, blockRemote, doc, { stored: true }));
  } else if (text !== '') {
    block.innerHTML = text
      .split('\n')
      .map((line) => `<div class="editor-line">${line === '' ? '<br>' : escapeHtml(line)}</div>`)
      .join('');
  } else {
    block.innerHTML = '<div class="editor-line"><br></div>';
  }
  return block;
}

export const insertedElements = (surface: HTMLElement) =>
  [...surface.querySelectorAll<HTMLElement>(`:scope > .${INSERTED}`)];

const contentRoot = (element: HTMLElement) => element.firstElementChild as HTMLElement | null;

export const isResourceElement = (element: HTMLElement) =>
  element.classList.contains('browser-structure') ||
  element.classList.contains('workbench-structure') ||
  element.classList.contains('media-structure') ||
  element.hasAttribute('data-attachment-id');

export interface UpToDateOptions {
  canvas: CanvasContext;
  browserTilesTrusted: boolean;
  workbenches: Map<string, Workbench>;
  /** Destroyers of mounted Workbench views, by element; a view is mounted once per element. */
  mountedViews: Map<HTMLElement, () => void>;
}

/** Brings every inserted element up to date and binds its behaviour. */
export function bringUpToDate(surface: HTMLElement, options: UpToDateOptions): void {
  for (const element of insertedElements(surface)) bringElementUpToDate(element, options);
}

export function bringElementUpToDate(element: HTMLElement, options: UpToDateOptions): void {
  rebaseOldScaledStructure(element);
  moveMediaRotation(element);
  if (isResourceElement(element)) {
    element.setAttribute('contenteditable', 'false');
    element.setAttribute('spellcheck', 'false');
  }
  runElementBinders(element, options.canvas);

  const tiles = browserTileHost();
  if (element.classList.contains('browser-structure') && tiles) {
    tiles.restore(element, options.canvas, options.browserTilesTrusted);
  }
  if (element.classList.contains('workbench-structure')) mountWorkbenchView(element, options);
  recordResourceInitialState(element, options.workbenches);

  normalizeConnectorStructure(element);
  setDotSpacing(element, element.dataset.dotSpacing);
  runFinishingBinders(element, options.canvas);
}

function mountWorkbenchView(element: HTMLElement, options: UpToDateOptions): void {
  const views = workbenchViewHost();
  if (!views || options.mountedViews.has(element)) return;
  const id = element.dataset.structureId ?? '';
  options.mountedViews.set(element, views.mount(element, options.workbenches.get(id), options.canvas));
}

// Structures stored before transforms took origin "0 0" were scaled about their centre.
function rebaseOldScaledStructure(element: HTMLElement): void {
  const root = contentRoot(element);
  if (!root) return;
  const scaleX = Number(root.dataset.scaleX ?? 1);
  const scaleY = Number(root.dataset.scaleY ?? 1);
  if (!Number.isFinite(scaleX) || !Number.isFinite(scaleY) || (scaleX === 1 && scaleY === 1)) return;
  // No origin written means the browser's default, the centre.
  if (root.style.transformOrigin.replace(/px/g, '').trim() === '0 0') return;
  const width = Number.parseFloat(element.style.width) || element.offsetWidth;
  const height = Number.parseFloat(element.style.height) || element.offsetHeight;
  const left = Number.parseFloat(element.style.left) || 0;
  const top = Number.parseFloat(element.style.top) || 0;
  element.style.left = `${left - (width / 2) * (scaleX - 1)}px`;
  element.style.top = `${top - (height / 2) * (scaleY - 1)}px`;
  element.style.width = '';
  element.style.height = '';
  const rotation = Number(root.dataset.rotation ?? 0) || 0;
  root.style.transform = `rotate(${rotation}deg) scale(${scaleX}, ${scaleY})`;
  root.style.transformOrigin = '0 0';
  delete root.dataset.originalWidth;
  delete root.dataset.originalHeight;
}

// Media cards rotate about their centre as a whole; older ones stored the rotation on the root.
function moveMediaRotation(element: HTMLElement): void {
  if (!element.classList.contains('media-structure')) return;
  const root = contentRoot(element);
  const stored = root?.dataset.rotation;
  if (!root || stored === undefined) return;
  delete root.dataset.rotation;
  root.style.transform = root.style.transform.replace(/rotate\([^)]*\)\s*/g, '').trim();
  const rotation = Number(stored) || 0;
  if (rotation === 0) {
    delete element.dataset.rotation;
    element.style.transform = '';
    return;
  }
  element.dataset.rotation = String(rotation);
  element.style.transformOrigin = 'center center';
  element.style.transform = `rotate(${rotation}deg)`;
}

const RESOURCE_STATE = 'resourceInitialState';

/** The resource initial state of an element, or null when it has none that can be used. */
export function readResourceInitialState(element: HTMLElement): Record<string, unknown> | null {
  const raw = element.dataset[RESOURCE_STATE];
  if (raw === undefined) return null;
  try {
    const state = JSON.parse(raw) as Record<string, unknown> | null;
    if (!state || typeof state !== 'object' || state.version !== 1) return null;
    return ['browser', 'media', 'workbench'].includes(state.kind as string) ? state : null;
  } catch {
    return null;
  }
}

function sizeOf(element: HTMLElement, axis: 'width' | 'height'): string {
  const inline = element.style[axis];
  if (inline) return inline;
  const laidOut = axis === 'width' ? element.offsetWidth : element.offsetHeight;
  return `${Math.max(1, laidOut)}px`;
}

/** Records the state Reset returns to, once, for resource elements that have none. */
export function recordResourceInitialState(element: HTMLElement, workbenches: Map<string, Workbench>): void {
  if (!isResourceElement(element) || readResourceInitialState(element)) return;
  const base: Record<string, unknown> = {
    version: 1,
    width: sizeOf(element, 'width'),
    height: sizeOf(element, 'height'),
  };
  if (element.dataset.rotation !== undefined) base.rotation = element.dataset.rotation;
  if (element.dataset.structureColor !== undefined) base.structureColor = element.dataset.structureColor;
  if (element.dataset.customColor !== undefined) base.customColor = element.dataset.customColor;

  let state: Record<string, unknown> | null = null;
  if (element.classList.contains('browser-structure')) {
    const tile = browserTileHost()?.initialState(element);
    if (tile) state = { ...base, kind: 'browser', ...tile };
  } else if (element.classList.contains('workbench-structure')) {
    const record = workbenches.get(element.dataset.structureId ?? '');
    if (record) {
      state = {
        ...base,
        kind: 'workbench',
        title: record.title,
        workspace: record.workspace,
        uiState: record.ui_state,
      };
    }
  } else {
    state = { ...base, kind: 'media', html: element.innerHTML };
    const copies: Record<string, string> = {
      attachmentId: 'attachmentId',
      mediaType: 'mediaType',
      mediaSubtype: 'mediaSubtype',
      filePath: 'filePath',
      cardType: 'cardType',
      baseWidth: 'baseWidth',
      baseHeight: 'baseHeight',
    };
    for (const [field, key] of Object.entries(copies)) {
      if (element.dataset[key] !== undefined) state[field] = element.dataset[key];
    }
  }
  if (state) element.dataset[RESOURCE_STATE] = JSON.stringify(state);
}

/** A text line with nothing in it but line breaks and empty inline elements. */
export function isEmptyTextLine(line: Element): boolean {
  if ((line.textContent ?? '').replace(/\u00a0/g, ' ').trim() !== '') return false;
  return [...line.children].every(
    (child) => child.tagName === 'BR' || ((child.textContent ?? '') === '' && child.children.length === 0),
  );
}

export interface SerializeOptions {
  /** The line that holds the caret: it stays even when empty. */
  caretLine: Element | null;
  workbenches: Map<string, Workbench>;
}

/**
 * The text to store for the surface, or null without a surface: a save never writes the text as loaded
 * in place of the live document.
 */
export function serializeDocument(surface: HTMLElement | null, options: SerializeOptions): string | null {
  if (!surface) return null;
  for (const line of [...surface.querySelectorAll('.editor-line')]) {
    if (line !== options.caretLine && !line.contains(options.caretLine) && isEmptyTextLine(line)) line.remove();
  }
  for (const element of insertedElements(surface)) recordResourceInitialState(element, options.workbenches);
  browserTileHost()?.writeState(surface);

  // The copy lives in a document without a window: what blocking set aside is put back in it, and there
  // nothing loads.
  const copy = inertDocument().importNode(surface, true);
  copy.querySelectorAll(VIEW_ROOT).forEach((root) => root.replaceChildren());
  clearFarMarks(copy);
  restoreBlockedRemote(copy);
  const html = cleanCanvasHtml(copy.innerHTML, false);
  return html !== '' ? html : surface.innerHTML;
}

let inert: Document | null = null;
function inertDocument(): Document {
  inert ??= document.implementation.createHTMLDocument('');
  return inert;
}

export function uuid(): string {
  return crypto.randomUUID();
}
