// The page's tooltips for every element with a title. App windows do not show the engine's own: those
// stay on screen after their element is gone, since the engine looks again only when the pointer moves,
// and come back over the menu that their button has just opened. These go with their element, hide at
// a press and stay away until the pointer has left the pressed element.
import { placeBelow } from './tooltipPlacement';

export const TOOLTIP_DELAY_MS = 500;

const titled = (target: EventTarget | null) =>
  target instanceof Element ? target.closest<HTMLElement>('[title]:not([title=""])') : null;

/** Starts the tooltips of a document; answers the function that stops them. */
export function installTooltips(doc: Document = document): () => void {
  const view = doc.defaultView!;
  let anchor: HTMLElement | null = null;
  let pressed: HTMLElement | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let tip: HTMLElement | null = null;

  function hide(): void {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    tip?.remove();
    tip = null;
    anchor = null;
  }

  function show(): void {
    timer = null;
    const text = anchor?.getAttribute('title');
    if (!anchor || !anchor.isConnected || !text) return hide();
    tip = doc.createElement('div');
    tip.className = 'app-tooltip';
    tip.setAttribute('role', 'tooltip');
    tip.textContent = text;
    doc.body.append(tip);
    const size = tip.getBoundingClientRect();
    const place = placeBelow(anchor.getBoundingClientRect(), size, { width: view.innerWidth, height: view.innerHeight });
    tip.style.left = `${place.left}px`;
    tip.style.top = `${place.top}px`;
  }

  function onOver(event: PointerEvent): void {
    const next = titled(event.target);
    if (next === anchor) return;
    hide();
    if (!next || next === pressed) return;
    anchor = next;
    timer = setTimeout(show, TOOLTIP_DELAY_MS);
  }

  function onOut(event: PointerEvent): void {
    const into = event.relatedTarget instanceof Node ? event.relatedTarget : null;
    if (pressed && !(into && pressed.contains(into))) pressed = null;
    if (anchor && !(into && anchor.contains(into))) hide();
  }

  function onPress(event: Event): void {
    pressed = titled(event.target);
    hide();
  }

  // An element that goes, or changes its title, takes its tooltip along.
  const watcher = new view.MutationObserver(() => {
    if (anchor && (!anchor.isConnected || (tip && anchor.getAttribute('title') !== tip.textContent))) hide();
    if (pressed && !pressed.isConnected) pressed = null;
  });
  watcher.observe(doc.documentElement, { childList: true, subtree: true, attributes: true, attributeFilter: ['title'] });

  const listeners: [EventTarget, string, EventListener][] = [
    [doc, 'pointerover', onOver as EventListener],
    [doc, 'pointerout', onOut as EventListener],
    [doc, 'pointerdown', onPress],
    [doc, 'keydown', hide],
    [doc, 'wheel', hide],
    [doc, 'scroll', hide],
    [view, 'blur', hide],
  ];
  for (const [target, type, listener] of listeners) target.addEventListener(type, listener, true);
  return () => {
    hide();
    watcher.disconnect();
    for (const [target, type, listener] of listeners) target.removeEventListener(type, listener, true);
  };
}
