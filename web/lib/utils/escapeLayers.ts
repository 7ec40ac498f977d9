// Menus, popovers, cards and dialogs that Escape closes before anything below them. Each one is a layer
// while it is open; Escape closes the layer opened last. A page with its own Escape order (the canvas)
// asks `closeTopEscapeLayer` first; elsewhere the window listener held while a layer is open does it.
import type { Attachment } from 'svelte/attachments';

interface Layer {
  close: () => void;
}

const layers: Layer[] = [];

/** Escape in an input method's composition is the composition's own. */
const isEscape = (event: KeyboardEvent) => event.key === 'Escape' && !event.isComposing;

function onWindowKeydown(event: KeyboardEvent): void {
  if (!isEscape(event) || event.defaultPrevented) return;
  if (!closeTopEscapeLayer()) return;
  event.preventDefault();
  event.stopImmediatePropagation();
}

/** Makes an open layer that `close` ends; answers its removal (call it when the layer closes). */
export function openEscapeLayer(close: () => void): () => void {
  const layer: Layer = { close };
  if (layers.length === 0) window.addEventListener('keydown', onWindowKeydown, true);
  layers.push(layer);
  return () => {
    const index = layers.indexOf(layer);
    if (index < 0) return;
    layers.splice(index, 1);
    if (layers.length === 0) window.removeEventListener('keydown', onWindowKeydown, true);
  };
}

/** Closes the layer opened last; false when none is open. */
export function closeTopEscapeLayer(): boolean {
  const layer = layers.pop();
  if (!layer) return false;
  if (layers.length === 0) window.removeEventListener('keydown', onWindowKeydown, true);
  layer.close();
  return true;
}

/** For a key handler of a page with its own Escape order: an Escape that closed a layer, which is spent. */
export function escapeClosedLayer(event: KeyboardEvent): boolean {
  if (!isEscape(event) || !closeTopEscapeLayer()) return false;
  event.preventDefault();
  event.stopImmediatePropagation();
  return true;
}

/** The element is a layer while it is mounted: `{#if open}<div {@attach closesOnEscape(close)}>`. */
export function closesOnEscape(close: () => void): Attachment<HTMLElement> {
  return () => openEscapeLayer(close);
}
