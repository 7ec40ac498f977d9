// Runs work for an element once it first comes near the view: within a screen or so of the visible part
// of the scrolling list it sits in (the nearest `[data-scroll-root]`), so that a long chat does not render
// or ask for what nobody looks at. One observer serves every element of a list; without
// IntersectionObserver the work runs at once.
import type { Attachment } from 'svelte/attachments';

const waiting = new Map<Element, () => void>();
// Each list's observer goes with its list.
const observers = new WeakMap<Element, IntersectionObserver>();
let viewObserver: IntersectionObserver | null = null;

function observerFor(root: Element | null): IntersectionObserver {
  const observer = root ? observers.get(root) : viewObserver;
  if (observer) return observer;
  const made = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        const run = waiting.get(entry.target);
        waiting.delete(entry.target);
        made.unobserve(entry.target);
        run?.();
      }
    },
    { root, rootMargin: '1500px 0px' },
  );
  if (root) observers.set(root, made);
  else viewObserver = made;
  return made;
}

export function whenShown(run: () => void): Attachment<Element> {
  return (node) => {
    if (typeof IntersectionObserver === 'undefined') {
      run();
      return;
    }
    const root = node.parentElement?.closest('[data-scroll-root]') ?? null;
    const observer = observerFor(root);
    waiting.set(node, run);
    observer.observe(node);
    return () => {
      if (waiting.delete(node)) observer.unobserve(node);
    };
  };
}
