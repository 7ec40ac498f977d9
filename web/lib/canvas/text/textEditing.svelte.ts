// Free text on the canvas: new lines where the user clicks empty canvas, text selections kept inside one
// block, the insertion point other elements are placed at, and the operations of the format toolbar.
import { INSERTED, isEmptyTextLine } from '../document';
import type { Point } from '../viewport';
import { toggleBullets } from './bulletList';
import { caretFlags, defaultTextStyle, normalizeFontColor, steppedFontSize, type TextStyle } from './textStyle';

export interface TextHost {
  surface(): HTMLElement | null;
  viewport(): HTMLElement | null;
  zoom(): number;
  takeSnapshot(): void;
  markChanged(): void;
  setInsertionPoint(point: Point | null): void;
  /** The insertion point, left in place. */
  insertionPoint(): Point | null;
  /** Whether clicks create nothing now (drawing mode, free view). */
  clicksIgnored(): boolean;
  closeSettingsMenu(): void;
  selectTextBox(block: HTMLElement): void;
  /** The selected text box, if any. */
  textBox(): HTMLElement | null;
  deselectTextBoxIf(block: HTMLElement): void;
  /** Deselects the selected element and text box (a click on empty canvas). */
  deselect(): void;
  /** The text box frame follows its block. */
  textBoxChanged(): void;
  clearZoneHover(): void;
}

/** Targets a click on which creates no line. */
const NO_NEW_LINE = `.${INSERTED}, .zone-block, .zone-label, .selection-box, .text-box-frame, button, input, textarea, select, a`;
const RELEASE_SLOP = 3;
/** Inputs that bring text (an Enter or a line break brings none). */
const TEXT_INPUTS = ['insertText', 'insertReplacementText', 'insertFromPaste', 'insertFromDrop'];

export class TextEditing {
  style = $state<TextStyle>(defaultTextStyle());

  private press: { x: number; y: number } | null = null;
  private ignoreNextClick = false;

  constructor(private readonly host: TextHost) {}

  private documentPoint(x: number, y: number): Point | null {
    const surface = this.host.surface();
    if (!surface) return null;
    const box = surface.getBoundingClientRect();
    return { x: (x - box.left) / this.host.zoom(), y: (y - box.top) / this.host.zoom() };
  }

  // Pointer ------------------------------------------------------------------------------------------

  onPress(event: PointerEvent): void {
    if (event.button !== 0) return;
    this.press = { x: event.clientX, y: event.clientY };
    const target = event.target as Element | null;
    // A press on empty canvas clears any text selection; on text it starts a native one.
    if (target === this.host.surface()) window.getSelection()?.removeAllRanges();
  }

  onRelease(event: PointerEvent): void {
    const press = this.press;
    this.press = null;
    if (!press || event.button !== 0) return;
    const moved = Math.hypot(event.clientX - press.x, event.clientY - press.y) > RELEASE_SLOP;
    if (moved || this.hasLineSelection()) {
      this.ignoreNextClick = true;
      requestAnimationFrame(() => (this.ignoreNextClick = false));
      this.refreshStyle();
      return;
    }
    const point = this.documentPoint(event.clientX, event.clientY);
    if (point) this.host.setInsertionPoint(point);
    this.refreshStyle();
  }

  onClick(event: MouseEvent): void {
    const surface = this.host.surface();
    if (!surface || event.button !== 0) return;
    if (this.host.clicksIgnored()) return;
    if (this.ignoreNextClick) {
      this.ignoreNextClick = false;
      this.refreshStyle();
      return;
    }
    this.host.closeSettingsMenu();
    const target = event.target as Element;
    if (target !== surface) {
      const line = target.closest<HTMLElement>('.editor-line');
      if (line && surface.contains(line) && isEmptyTextLine(line)) {
        this.host.deselect();
        line.remove();
        return;
      }
      if (target.closest(NO_NEW_LINE)) return;
      if (line && this.nearText(line, event.clientX, event.clientY)) return;
      if (target.closest('.initial-content') && this.nearText(target.closest('.initial-content')!, event.clientX, event.clientY)) return;
    }
    this.host.deselect();
    const point = this.documentPoint(event.clientX, event.clientY);
    if (point) this.createLine(point);
  }

  onDoubleClick(event: MouseEvent): void {
    const surface = this.host.surface();
    const target = event.target as Element | null;
    if (!surface || !target || target.closest(`.${INSERTED}`)) return;
    const block = target.closest<HTMLElement>('.initial-content') ?? target.closest<HTMLElement>('.editor-line');
    if (!block || block.parentElement !== surface && !block.classList.contains('initial-content')) return;
    if (block.classList.contains('editor-line') && isEmptyTextLine(block)) {
      this.host.deselectTextBoxIf(block);
      block.remove();
      return;
    }
    this.host.selectTextBox(block);
  }

  /** Within 3 pixels of one of the text boxes of an element's text. */
  private nearText(element: Element, x: number, y: number): boolean {
    const range = document.createRange();
    range.selectNodeContents(element);
    return [...range.getClientRects()].some(
      (rect) => x >= rect.left - 3 && x <= rect.right + 3 && y >= rect.top - 3 && y <= rect.bottom + 3,
    );
  }

  /** A new, empty line at a document point, with the caret in it; empty lines elsewhere go. */
  createLine(point: Point): HTMLElement | null {
    const surface = this.host.surface();
    if (!surface) return null;
    this.removeEmptyLines();
    const line = document.createElement('div');
    line.className = 'editor-line';
    line.style.position = 'absolute';
    line.style.left = `${Math.round(point.x)}px`;
    line.style.top = `${Math.round(point.y)}px`;
    line.style.minWidth = '1em';
    line.style.fontSize = `${this.style.fontSize}px`;
    if (this.style.bold) line.style.fontWeight = '700';
    if (this.style.italic) line.style.fontStyle = 'italic';
    if (this.style.underline) line.style.textDecoration = 'underline';
    line.style.color = this.style.color;
    line.innerHTML = '<br>';
    surface.appendChild(line);
    this.placeCaret(line, true);
    this.host.setInsertionPoint(point);
    return line;
  }

  private placeCaret(line: HTMLElement, atStart: boolean): void {
    const surface = this.host.surface();
    const viewport = this.host.viewport();
    const scroll = viewport ? { left: viewport.scrollLeft, top: viewport.scrollTop } : null;
    surface?.focus({ preventScroll: true });
    const range = document.createRange();
    range.selectNodeContents(line);
    range.collapse(atStart);
    const selection = window.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
    if (viewport && scroll) {
      const put = () => {
        viewport.scrollLeft = scroll.left;
        viewport.scrollTop = scroll.top;
      };
      put();
      requestAnimationFrame(put);
    }
  }

  removeEmptyLines(except: Element | null = null): void {
    const surface = this.host.surface();
    if (!surface) return;
    for (const line of [...surface.querySelectorAll<HTMLElement>('.editor-line')]) {
      if (line === except || !isEmptyTextLine(line)) continue;
      this.host.deselectTextBoxIf(line);
      line.remove();
    }
  }

  // Selection ----------------------------------------------------------------------------------------

  private blockOf(node: Node | null): HTMLElement | null {
    const surface = this.host.surface();
    const element = node instanceof Element ? node : node?.parentElement ?? null;
    if (!surface || !element || !surface.contains(element) || element.closest(`.${INSERTED}`)) return null;
    const initial = element.closest<HTMLElement>('.initial-content');
    if (initial) return initial;
    const line = element.closest<HTMLElement>('.editor-line');
    return line?.parentElement === surface ? line : null;
  }

  private hasLineSelection(): boolean {
    const selection = window.getSelection();
    return !!selection && !selection.isCollapsed && this.blockOf(selection.anchorNode) !== null;
  }

  /** Keeps a growing selection inside the block where it started. */
  onSelectionChange(): void {
    const selection = window.getSelection();
    if (!selection || selection.isCollapsed || !selection.anchorNode || !selection.focusNode) return;
    const block = this.blockOf(selection.anchorNode);
    if (!block || block.contains(selection.focusNode)) return;
    const range = document.createRange();
    range.selectNodeContents(block);
    const focusRange = document.createRange();
    focusRange.setStart(selection.focusNode, selection.focusOffset);
    const after = range.compareBoundaryPoints(Range.START_TO_START, focusRange) < 0;
    if (after) selection.extend(block, block.childNodes.length);
    else selection.extend(block, 0);
  }

  // Typing and keys --------------------------------------------------------------------------------

  /**
   * Text typed while no line holds the caret (a click's keys handled before its release, or a caret lost
   * to the surface itself) would land at the surface's origin and scroll the view there. It goes into a
   * new line where the user pressed or last clicked instead (the middle of the view without either).
   */
  onBeforeInput(event: InputEvent): void {
    if (!event.inputType.startsWith('insert') || this.caretHasHome()) return;
    const point = this.pressPoint() ?? this.host.insertionPoint() ?? this.viewCentre();
    if (!point) return;
    event.preventDefault();
    const line = this.createLine(point);
    const surface = this.host.surface();
    if (!line || !surface) return;
    const text = TEXT_INPUTS.includes(event.inputType) ? (event.data ?? event.dataTransfer?.getData('text/plain') ?? '') : '';
    if (text) {
      line.textContent = text;
      this.placeCaret(line, false);
    }
    surface.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: event.inputType, data: text || null }));
  }

  private caretHasHome(): boolean {
    const surface = this.host.surface();
    const selection = window.getSelection();
    if (!surface || !selection || selection.rangeCount === 0) return false;
    const node = selection.anchorNode;
    const element = node instanceof Element ? node : node?.parentElement ?? null;
    return !!element && element !== surface && surface.contains(element);
  }

  private pressPoint(): Point | null {
    return this.press ? this.documentPoint(this.press.x, this.press.y) : null;
  }

  private viewCentre(): Point | null {
    const box = this.host.viewport()?.getBoundingClientRect();
    return box ? this.documentPoint(box.left + box.width / 2, box.top + box.height / 2) : null;
  }

  afterInput(): void {
    this.refreshStyle();
    this.caretToInsertionPoint();
    this.host.clearZoneHover();
    this.host.textBoxChanged();
  }

  caretToInsertionPoint(): void {
    const selection = window.getSelection();
    if (!selection || selection.rangeCount === 0 || !this.blockOf(selection.anchorNode)) return;
    const range = selection.getRangeAt(0);
    const rect = range.getClientRects()[0] ?? range.getBoundingClientRect();
    if (!rect || (rect.width === 0 && rect.height === 0 && rect.left === 0 && rect.top === 0)) return;
    const point = this.documentPoint(rect.left, rect.top);
    if (point) this.host.setInsertionPoint(point);
  }

  onBlur(): void {
    this.removeEmptyLines();
  }

  // Style --------------------------------------------------------------------------------------------

  private caretElement(): HTMLElement | null {
    const node = window.getSelection()?.anchorNode ?? null;
    const element = node instanceof HTMLElement ? node : node?.parentElement ?? null;
    const surface = this.host.surface();
    return element && surface?.contains(element) && element !== surface ? element : null;
  }

  private caretLine(): HTMLElement | null {
    const surface = this.host.surface();
    const element = this.caretElement();
    if (!element || !surface) return null;
    const line = element.closest<HTMLElement>('.editor-line');
    if (line && surface.contains(line)) return line;
    const div = element.closest<HTMLElement>('div');
    return div && div !== surface && surface.contains(div) ? div : null;
  }

  /** Reads the text style at the caret, when the caret is in a non-empty line. */
  refreshStyle(): void {
    const line = this.caretLine();
    const element = this.caretElement();
    if (!line || !element || isEmptyTextLine(line)) return;
    const computed = getComputedStyle(element);
    const tags: string[] = [];
    for (let e: HTMLElement | null = element; e && e !== line.parentElement; e = e.parentElement) tags.push(e.tagName);
    const flags = caretFlags({
      reported: {
        bold: queryState('bold'),
        italic: queryState('italic'),
        underline: queryState('underline'),
      },
      ancestorTags: tags,
      computed: {
        fontWeight: computed.fontWeight,
        fontStyle: computed.fontStyle,
        textDecoration: `${computed.textDecorationLine ?? ''} ${computed.textDecoration ?? ''}`,
        fontSize: computed.fontSize,
        color: computed.color,
      },
    });
    const sizeSource = this.host.textBox() ?? element;
    const source = getComputedStyle(sizeSource);
    const size = Number.parseFloat(source.fontSize);
    this.style = {
      ...flags,
      fontSize: Number.isFinite(size) && size > 0 ? size : this.style.fontSize,
      color: source.color ? normalizeFontColor(source.color) : this.style.color,
    };
  }

  private focusSurface(): void {
    this.host.surface()?.focus({ preventScroll: true });
  }

  private toggleFlag(flag: 'bold' | 'italic' | 'underline'): void {
    this.host.takeSnapshot();
    this.focusSurface();
    const line = this.caretLine();
    if (line && !isEmptyTextLine(line)) {
      document.execCommand(flag);
      this.refreshStyle();
    } else {
      const on = !this.style[flag];
      this.style = { ...this.style, [flag]: on };
      if (line) {
        if (flag === 'bold') line.style.fontWeight = on ? '700' : '';
        if (flag === 'italic') line.style.fontStyle = on ? 'italic' : '';
        if (flag === 'underline') line.style.textDecoration = on ? 'underline' : '';
        line.style.color = this.style.color;
      }
    }
    this.host.markChanged();
  }

  toggleBold = () => this.toggleFlag('bold');
  toggleItalic = () => this.toggleFlag('italic');
  toggleUnderline = () => this.toggleFlag('underline');

  /** The selection inside the surface when it is not collapsed. */
  private selectedRange(): Range | null {
    const selection = window.getSelection();
    const surface = this.host.surface();
    if (!selection || selection.isCollapsed || selection.rangeCount === 0 || !surface) return null;
    const range = selection.getRangeAt(0);
    return surface.contains(range.commonAncestorContainer) ? range : null;
  }

  private styleTarget(): HTMLElement | null {
    return this.caretLine() ?? this.host.textBox();
  }

  /** Wraps the selection in a span with a style (its contents become the selection), else styles the line. */
  private applyStyle(property: 'fontSize' | 'color', value: string): boolean {
    const range = this.selectedRange();
    if (range) {
      const span = document.createElement('span');
      span.style[property] = value;
      try {
        range.surroundContents(span);
      } catch {
        span.appendChild(range.extractContents());
        range.insertNode(span);
      }
      const selection = window.getSelection();
      const inner = document.createRange();
      inner.selectNodeContents(span);
      selection?.removeAllRanges();
      selection?.addRange(inner);
      return true;
    }
    const target = this.styleTarget();
    if (!target) return false;
    target.style[property] = value;
    return true;
  }

  private stepFontSize(step: number): void {
    const range = this.selectedRange();
    const target = range ? null : this.styleTarget();
    if (!range && !target) return;
    const source = range ? (range.startContainer instanceof Element ? range.startContainer : range.startContainer.parentElement) : target;
    const current = Number.parseFloat(source ? getComputedStyle(source).fontSize : '') || this.style.fontSize;
    const next = steppedFontSize(current, step);
    if (next === null) return;
    this.host.takeSnapshot();
    this.applyStyle('fontSize', `${next}px`);
    this.style = { ...this.style, fontSize: next };
    this.host.markChanged();
    this.host.textBoxChanged();
  }

  increaseFontSize = () => this.stepFontSize(1);
  decreaseFontSize = () => this.stepFontSize(-1);

  setFontColor = (text: string) => {
    const color = normalizeFontColor(text);
    this.host.takeSnapshot();
    this.applyStyle('color', color);
    this.style = { ...this.style, color };
    this.host.markChanged();
  };

  toggleList = () => {
    this.host.takeSnapshot();
    this.focusSurface();
    const selection = window.getSelection();
    const lines = this.selectionLines();
    if (selection && lines.length > 0 && toggleBullets(selection, lines)) this.host.markChanged();
  };

  /** The text lines a selection touches, or the caret's line. */
  private selectionLines(): HTMLElement[] {
    const surface = this.host.surface();
    const range = this.selectedRange();
    if (surface && range) {
      const lines = [...surface.querySelectorAll<HTMLElement>('.editor-line')].filter(
        (line) => !line.closest(`.${INSERTED}`) && range.intersectsNode(line),
      );
      if (lines.length > 0) return lines;
    }
    const line = this.caretElement()?.closest<HTMLElement>('.editor-line') ?? this.caretLine();
    return line && surface?.contains(line) ? [line] : [];
  }
}

function queryState(command: string): boolean {
  try {
    return document.queryCommandState(command);
  } catch {
    return false;
  }
}
