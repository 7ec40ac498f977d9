// The surface's markup for undo snapshots, serialising only what changed: each element on the surface keeps
// the markup it had when last read (and that markup cut by the snapshot's split), and a mutation observer
// forgets an element's markup as soon as anything inside it changes. A press that takes a snapshot of a
// large document then serialises and cuts the elements that changed or moved since the last one, not every
// element. The answer is always the surface's innerHTML of the moment, but for an ignored attribute of the
// surface's elements (view state such as the far marks): an element keeps the value it had when last read,
// and for view roots (where live views such as the Workbench panel are mounted): they read as empty, and
// nothing that changes inside them counts as a change.

interface Part {
  markup: string;
  split: string[];
}

export interface SplitMarkup {
  html: string;
  /** The markup cut one element at a time by the cache's split, whose pieces alternate between own text
   *  and cut-out values, starting and ending with own text; own texts that meet are joined. */
  pieces: string[];
}

export class MarkupCache {
  private parts = new WeakMap<Node, Part>();
  private readonly observer: MutationObserver;

  constructor(
    private readonly surface: HTMLElement,
    private readonly split: (markup: string) => string[] = (markup) => [markup],
    private readonly ignoredAttribute: string | null = null,
    private readonly viewRoot: string | null = null,
  ) {
    this.observer = new MutationObserver((records) => this.forget(records));
    this.observer.observe(surface, { childList: true, subtree: true, attributes: true, characterData: true });
  }

  /** The surface's markup now. */
  read(): string {
    return this.readSplit().html;
  }

  /** The surface's markup now, also cut by the split. */
  readSplit(): SplitMarkup {
    // Changes made in this task are not reported yet.
    this.forget(this.observer.takeRecords());
    let html = '';
    const pieces = [''];
    for (const node of this.surface.childNodes) {
      let part: Part;
      if (node.nodeType === Node.ELEMENT_NODE) part = this.elementPart(node as Element);
      else if (node.nodeType === Node.TEXT_NODE) part = this.part(escapeText((node as Text).data));
      else if (node.nodeType === Node.COMMENT_NODE) part = this.part(`<!--${(node as Comment).data}-->`);
      else {
        const whole = this.surface.innerHTML;
        return { html: whole, pieces: this.split(whole) };
      }
      html += part.markup;
      pieces[pieces.length - 1] += part.split[0];
      for (let i = 1; i < part.split.length; i++) pieces.push(part.split[i]);
    }
    return { html, pieces };
  }

  dispose(): void {
    this.observer.disconnect();
    this.parts = new WeakMap();
  }

  private part(markup: string): Part {
    return { markup, split: this.split(markup) };
  }

  private elementPart(element: Element): Part {
    let part = this.parts.get(element);
    if (part === undefined) {
      part = this.part(this.viewRoot ? markupWithoutViews(element, this.viewRoot) : element.outerHTML);
      this.parts.set(element, part);
    }
    return part;
  }

  private forget(records: MutationRecord[]): void {
    for (const record of records) {
      if (this.viewRoot && insideView(record.target, this.viewRoot)) continue;
      if (record.target === this.surface) {
        // An element put on the surface (or back on it) may have changed while it was away.
        for (const node of record.addedNodes) this.parts.delete(node);
        continue;
      }
      if (record.type === 'attributes' && record.attributeName === this.ignoredAttribute && record.target.parentNode === this.surface)
        continue;
      const element = this.childHolding(record.target);
      if (element) this.parts.delete(element);
      // A change inside a node that has left the surface since: which element it came from is not known.
      else this.parts = new WeakMap();
    }
  }

  /** The surface's child that holds a node, or null when the node is not on the surface. */
  private childHolding(node: Node): Node | null {
    let current: Node | null = node;
    while (current && current.parentNode !== this.surface) current = current.parentNode;
    return current;
  }
}

function insideView(node: Node, viewRoot: string): boolean {
  const element = node.nodeType === Node.ELEMENT_NODE ? (node as Element) : node.parentElement;
  return !!element?.closest(viewRoot);
}

/** An element's markup with the content of its view roots left out. */
export function markupWithoutViews(element: Element, viewRoot: string): string {
  if (!element.querySelector(viewRoot)) return element.outerHTML;
  const copy = (node: Node): Node => {
    const shallow = node.cloneNode(false);
    if (node.nodeType === Node.ELEMENT_NODE && (node as Element).matches(viewRoot)) return shallow;
    for (const child of node.childNodes) shallow.appendChild(copy(child));
    return shallow;
  };
  return (copy(element) as Element).outerHTML;
}

/** A text node's markup inside an element like the surface. */
function escapeText(text: string): string {
  return text.replace(/[&\u00a0<>]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' : '&nbsp;'));
}
