// The surface's markup for undo snapshots, serialising only what changed: each element on the surface keeps
// the markup it had when last read, and a mutation observer forgets an element's markup as soon as anything
// inside it changes. A press that takes a snapshot of a large document then serialises the elements that
// changed or moved since the last one, not every element. The answer is always the surface's innerHTML of the moment.

export class MarkupCache {
  private pieces = new WeakMap<Node, string>();
  private readonly observer: MutationObserver;

  constructor(private readonly surface: HTMLElement) {
    this.observer = new MutationObserver((records) => this.forget(records));
    this.observer.observe(surface, { childList: true, subtree: true, attributes: true, characterData: true });
  }

  /** The surface's markup now. */
  read(): string {
    // Changes made in this task are not reported yet.
    this.forget(this.observer.takeRecords());
    let html = '';
    for (const node of this.surface.childNodes) {
      if (node.nodeType === Node.ELEMENT_NODE) html += this.elementMarkup(node as Element);
      else if (node.nodeType === Node.TEXT_NODE) html += escapeText((node as Text).data);
      else if (node.nodeType === Node.COMMENT_NODE) html += `<!--${(node as Comment).data}-->`;
      else return this.surface.innerHTML;
    }
    return html;
  }

  dispose(): void {
    this.observer.disconnect();
    this.pieces = new WeakMap();
  }

  private elementMarkup(element: Element): string {
    let markup = this.pieces.get(element);
    if (markup === undefined) {
      markup = element.outerHTML;
      this.pieces.set(element, markup);
    }
    return markup;
  }

  private forget(records: MutationRecord[]): void {
    for (const record of records) {
      if (record.target === this.surface) {
        // An element put on the surface (or back on it) may have changed while it was away.
        for (const node of record.addedNodes) this.pieces.delete(node);
        continue;
      }
      const element = this.childHolding(record.target);
      if (element) this.pieces.delete(element);
      // A change inside a node that has left the surface since: which element it came from is not known.
      else this.pieces = new WeakMap();
    }
  }

  /** The surface's child that holds a node, or null when the node is not on the surface. */
  private childHolding(node: Node): Node | null {
    let current: Node | null = node;
    while (current && current.parentNode !== this.surface) current = current.parentNode;
    return current;
  }
}

/** A text node's markup inside an element like the surface. */
function escapeText(text: string): string {
  return text.replace(/[&\u00a0<>]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' : '&nbsp;'));
}
