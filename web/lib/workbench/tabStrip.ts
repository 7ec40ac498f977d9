// The editor's tab strip scrolls sideways without a scroll bar (a bar over the tabs would take their
// clicks): the wheel scrolls it, and the active tab is kept in view.

/** The strip's scroll offset that shows the whole tab, moving as little as possible. */
export function scrollToShow(scrollLeft: number, viewWidth: number, tabLeft: number, tabWidth: number): number {
  if (tabLeft < scrollLeft || tabWidth > viewWidth) return tabLeft;
  if (tabLeft + tabWidth > scrollLeft + viewWidth) return tabLeft + tabWidth - viewWidth;
  return scrollLeft;
}

/** Scrolls the strip (its tabs' offset parent) so that `tab` shows, without moving anything around it. */
export function showTab(strip: HTMLElement, tab: HTMLElement): void {
  strip.scrollLeft = scrollToShow(strip.scrollLeft, strip.clientWidth, tab.offsetLeft, tab.offsetWidth);
}

/** A plain wheel turn over an overflowing strip scrolls it sideways instead of what lies around it. */
export function wheelStrip(strip: HTMLElement, event: WheelEvent): void {
  if (event.ctrlKey || event.metaKey || event.shiftKey || strip.scrollWidth <= strip.clientWidth) return;
  const delta = Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY;
  if (delta === 0) return;
  event.preventDefault();
  strip.scrollLeft += event.deltaMode === WheelEvent.DOM_DELTA_LINE ? delta * 16 : delta;
}
