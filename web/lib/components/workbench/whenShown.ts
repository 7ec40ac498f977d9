// Runs work for an element once it first comes into view (an answer scrolled to), so that a long chat
// does not ask for what nobody looks at. Without IntersectionObserver the work runs at once.
import type { Attachment } from 'svelte/attachments';

export function whenShown(run: () => void): Attachment<Element> {
  return (node) => {
    if (typeof IntersectionObserver === 'undefined') {
      run();
      return;
    }
    const observer = new IntersectionObserver((entries) => {
      if (!entries.some((entry) => entry.isIntersecting)) return;
      observer.disconnect();
      run();
    });
    observer.observe(node);
    return () => observer.disconnect();
  };
}
