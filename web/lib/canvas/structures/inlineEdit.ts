// Editing a text part of a structure in place: a borderless text area over the part with the part's font,
// committed with Enter or by leaving it, cancelled with Escape (a shape's text commits with both). An edit
// that changes the text is one undo step, taken when it is committed.
import { escapeHtml } from '$lib/utils/html';
import { INSERTED } from '../document';
import type { CanvasContext } from '../kindHooks';
import { structureKindHooks } from '../kindHooks';
import { panelKindOf } from './panelKind';

/** Parts that grow with their text instead of wrapping, with their least size. */
const GROWING: [string, number, number][] = [
  ['venn-label', 72, 34],
  ['gantt-label', 72, 34],
  ['shape-text', 100, 40],
];

const COPIED = ['fontFamily', 'fontSize', 'fontWeight', 'lineHeight', 'letterSpacing', 'textAlign', 'color'] as const;

export interface InlineEditSession {
  part: HTMLElement;
  input: HTMLTextAreaElement;
  commit(): void;
  cancel(): void;
}

export interface InlineEditOptions {
  canvas: CanvasContext;
  onOpen(session: InlineEditSession): void;
  onClose(): void;
}

/** What a committed text becomes: trimmed (a shape keeps its line breaks); null keeps the old text. */
export function committedText(value: string, isShape: boolean): string | null {
  const text = isShape ? value.replace(/\r\n/g, '\n').trim() : value.trim();
  return text === '' ? null : text;
}

/** Whether a key ends the edit: "commit", "cancel", or null to let the text area have it. */
export function inlineKeyAction(key: string, shiftKey: boolean, isShape: boolean): 'commit' | 'cancel' | null {
  if (key === 'Enter' && !shiftKey) return 'commit';
  if (key === 'Escape') return isShape ? 'commit' : 'cancel';
  return null;
}

export function beginInlineEdit(part: HTMLElement, options: InlineEditOptions): InlineEditSession | null {
  if (part.querySelector('.inline-edit-input')) return null;
  const { canvas } = options;
  const isShape = part.classList.contains('shape-text');
  const oldHtml = part.innerHTML;
  const oldText = part.innerText ?? part.textContent ?? '';
  const computed = getComputedStyle(part);
  const saved = { width: part.style.width, height: part.style.height, whiteSpace: part.style.whiteSpace };
  const growing = GROWING.find(([cls]) => part.classList.contains(cls));
  if (!growing) {
    // The part keeps its laid-out size while the text area fills it.
    part.style.width = `${part.offsetWidth}px`;
    part.style.height = `${part.offsetHeight}px`;
  }

  const input = document.createElement('textarea');
  input.className = 'inline-edit-input';
  input.value = oldText;
  for (const property of COPIED) input.style[property] = computed[property];
  Object.assign(input.style, {
    background: 'transparent',
    border: 'none',
    outline: 'none',
    padding: '0',
    margin: '0',
    resize: 'none',
    overflow: 'hidden',
    boxSizing: 'border-box',
    width: '100%',
    height: '100%',
  });
  if (growing) {
    const [, minWidth, minHeight] = growing;
    input.wrap = 'off';
    input.style.whiteSpace = 'pre';
    const grow = () => {
      input.style.width = `${minWidth}px`;
      input.style.height = `${minHeight}px`;
      input.style.width = `${Math.max(minWidth, input.scrollWidth + 2)}px`;
      input.style.height = `${Math.max(minHeight, input.scrollHeight)}px`;
    };
    input.addEventListener('input', grow);
    queueMicrotask(grow);
  }
  part.replaceChildren(input);

  let done = false;
  const finish = (commit: boolean) => {
    if (done) return;
    done = true;
    const text = commit ? committedText(input.value, isShape) : null;
    part.style.width = saved.width;
    part.style.height = saved.height;
    part.style.whiteSpace = saved.whiteSpace;
    part.innerHTML = oldHtml;
    const html = text === null ? oldHtml : isShape ? text.split('\n').map(escapeHtml).join('<br>') : escapeHtml(text);
    if (html !== oldHtml) {
      // The undo step is taken only for a real change, of the part as it was before the edit.
      canvas.takeSnapshot();
      part.innerHTML = html;
    }
    options.onClose();
    if (html !== oldHtml) {
      const structure = part.closest<HTMLElement>(`.${INSERTED}`);
      if (structure) structureKindHooks(panelKindOf(structure)).afterEdit?.(part, structure, canvas);
      canvas.markChanged();
    }
  };
  const session: InlineEditSession = { part, input, commit: () => finish(true), cancel: () => finish(false) };

  input.addEventListener('keydown', (event) => {
    // The canvas sees none of the editor's keys.
    event.stopPropagation();
    const action = inlineKeyAction(event.key, event.shiftKey, isShape);
    if (!action) return;
    event.preventDefault();
    finish(action === 'commit');
  });
  input.addEventListener('keyup', (event) => event.stopPropagation());
  // Nor its typing: the surface's typing bursts would take snapshots of the open editor.
  input.addEventListener('beforeinput', (event) => event.stopPropagation());
  input.addEventListener('input', (event) => event.stopPropagation());
  input.addEventListener('pointerdown', (event) => event.stopPropagation());
  input.addEventListener('click', (event) => event.stopPropagation());
  input.addEventListener('blur', () => finish(true));
  options.onOpen(session);
  input.focus({ preventScroll: true });
  input.setSelectionRange(input.value.length, input.value.length);
  return session;
}
