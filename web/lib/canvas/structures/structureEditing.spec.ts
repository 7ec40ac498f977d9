// The settings panel's actions, the item menu with move mode, and inline editing, on catalogue markup.
import { describe, expect, it, vi } from 'vitest';
import { catalogueEntry } from '../catalogue';
import { INSERTED } from '../document';
import { beginInlineEdit, committedText } from './inlineEdit';
import { addChecklistItem } from './kinds/checklist';
import { addAndEdit } from './kinds/common';
import { ItemMenu } from './itemMenu.svelte';
import { panelPlace, SettingsPanel } from './settingsPanel.svelte';
import type { ResourceCanvas } from './resourceActions';

function canvasWith(kind: string) {
  document.body.innerHTML = '';
  const surface = document.createElement('div');
  document.body.appendChild(surface);
  const element = document.createElement('div');
  element.className = INSERTED;
  element.dataset.structureId = 'first';
  element.dataset.structureType = kind;
  element.dataset.structureColor = '#6d66d3';
  element.style.left = '100px';
  element.style.top = '200px';
  element.innerHTML = catalogueEntry(kind)!.html;
  surface.appendChild(element);
  const snapshots = vi.fn();
  const changed = vi.fn();
  const canvas = {
    surface,
    viewport: surface,
    ideaId: 'idea',
    takeSnapshot: snapshots,
    markChanged: changed,
    bindElement: vi.fn(),
    workbenchRecord: () => undefined,
    rememberWorkbench: vi.fn(),
    unmountWorkbenchView: vi.fn(),
  } as unknown as ResourceCanvas;
  return { surface, element, canvas, snapshots, changed };
}

const texts = (root: Element, selector: string) => [...root.querySelectorAll(selector)].map((e) => e.textContent);

describe('the settings panel', () => {
  function panelFor(kind: string) {
    const setup = canvasWith(kind);
    const select = vi.fn();
    const panel = new SettingsPanel({ canvas: setup.canvas, select, deselect: vi.fn(), resizing: () => false });
    panel.openFor(setup.element);
    return { ...setup, panel, select };
  }

  it('opens beside the element, to its right near the left edge, inside the viewport', () => {
    expect(panelPlace({ left: 500, right: 700, top: 100 }, 800)).toEqual({ x: 270, y: 100 });
    expect(panelPlace({ left: 100, right: 300, top: 100 }, 800)).toEqual({ x: 310, y: 100 });
    expect(panelPlace({ left: 500, right: 700, top: 600 }, 800)).toEqual({ x: 270, y: 390 });
    expect(panelPlace({ left: 500, right: 700, top: -50 }, 300)).toEqual({ x: 270, y: 10 });
  });

  it('stores Blue as #3b82f6 on a structure, one undo step', () => {
    const { panel, element, snapshots } = panelFor('checklist');
    expect(panel.title).toBe('Checklist');
    panel.applySwatch(panel.swatches.find((s) => s.name === 'Blue')!);
    expect(element.dataset.structureColor).toBe('#3b82f6');
    expect(snapshots).toHaveBeenCalledTimes(1);
  });

  it('refuses a custom colour that is no CSS colour', () => {
    const { panel, element } = panelFor('checklist');
    panel.applyCustomColor('url(x)');
    expect(element.dataset.customColor).toBeUndefined();
    panel.applyCustomColor('#123456');
    expect([element.dataset.customColor, element.dataset.structureColor]).toEqual(['#123456', '#123456']);
  });

  it('duplicates 20 pixels off with a new id and selects the copy', async () => {
    const { panel, element, surface, select } = panelFor('checklist');
    element.classList.add('selected');
    await panel.duplicate();
    const copy = surface.lastElementChild as HTMLElement;
    expect(copy).not.toBe(element);
    expect([copy.style.left, copy.style.top]).toEqual(['120px', '220px']);
    expect(copy.dataset.structureId).not.toBe('first');
    expect(copy.classList.contains('selected')).toBe(false);
    expect(select).toHaveBeenCalledWith(copy);
  });

  it('resets an edited flow chart to the catalogue in #6d66d3', async () => {
    const { panel, element } = panelFor('flowchart');
    panel.applySwatch(panel.swatches[0]);
    element.querySelector('.flow-node')!.textContent = 'Edited';
    element.querySelector('.flow-step')!.remove();
    await panel.reset();
    expect(texts(element, '.flow-node')).toEqual(['Start', 'Process', 'Decision?', 'End']);
    expect(element.dataset.structureColor).toBe('#6d66d3');
  });

  it('deletes the element', () => {
    const { panel, element, surface } = panelFor('gantt');
    panel.delete();
    expect(surface.contains(element)).toBe(false);
    expect(panel.open).toBe(false);
  });
});

describe('the item menu and move mode', () => {
  it('swaps two checklist items through the mark, one undo step', () => {
    const { element, canvas, snapshots } = canvasWith('checklist');
    const items = new ItemMenu(canvas);
    const [first, , third] = element.querySelectorAll<HTMLElement>('.check-text');
    const menuOn = (target: Element) => {
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'target', { value: target });
      return items.onContextMenu(event);
    };
    expect(menuOn(first)).toBe(true);
    items.choose(items.menu!.entries.find((e) => e.label === 'Mark for swap')!);
    expect(first.closest('.check-item')!.classList.contains('marked-for-swap')).toBe(true);
    menuOn(third);
    expect(items.menu!.entries.map((e) => e.label)).toContain('Swap with marked');
    items.choose(items.menu!.entries.find((e) => e.label === 'Swap with marked')!);
    expect(texts(element, '.check-text').slice(0, 3)).toEqual(['Item 3', 'Item 2', 'Item 1']);
    expect(element.querySelector('.marked-for-swap')).toBeNull();
    expect(snapshots).toHaveBeenCalledTimes(1);
  });

  it('puts the item back after three steps and Escape, keeps it after Enter', () => {
    const { element, canvas, changed } = canvasWith('checklist');
    const items = new ItemMenu(canvas);
    const key = (k: string) => items.onKey(new KeyboardEvent('keydown', { key: k, cancelable: true }));
    const first = element.querySelector<HTMLElement>('.check-item')!;
    items.startMove({ kind: 'checklist-item', element: first }, element);
    expect(document.body.classList.contains('move-mode-active')).toBe(true);
    key('ArrowDown');
    key('ArrowDown');
    key('ArrowDown');
    expect(texts(element, '.check-text')[3]).toBe('Item 1');
    key('Escape');
    expect(texts(element, '.check-text')).toEqual(['Item 1', 'Item 2', 'Item 3', 'Item 4', 'Item 5']);
    expect(items.move).toBeNull();

    items.startMove({ kind: 'checklist-item', element: first }, element);
    key('ArrowDown');
    key('Enter');
    expect(texts(element, '.check-text').slice(0, 2)).toEqual(['Item 2', 'Item 1']);
    expect(changed).toHaveBeenCalledTimes(1);
    expect(first.classList.contains('move-mode-active')).toBe(false);
  });

  it('cancels move mode on another key and lets it through', () => {
    const { element, canvas } = canvasWith('checklist');
    const items = new ItemMenu(canvas);
    const first = element.querySelector<HTMLElement>('.check-item')!;
    items.startMove({ kind: 'checklist-item', element: first }, element);
    items.onKey(new KeyboardEvent('keydown', { key: 'ArrowDown' }));
    expect(items.onKey(new KeyboardEvent('keydown', { key: 'Shift' }))).toBe(false);
    expect(items.move).not.toBeNull();
    expect(items.onKey(new KeyboardEvent('keydown', { key: 'a' }))).toBe(false);
    expect(items.move).toBeNull();
    expect(texts(element, '.check-text')[0]).toBe('Item 1');
  });

  it('keeps one matrix cell when all are selected for removal', () => {
    const { element, canvas } = canvasWith('matrix2x2');
    const items = new ItemMenu(canvas);
    const cells = element.querySelectorAll<HTMLElement>('.matrix-cell');
    cells.forEach((cell) => cell.classList.add('selected-for-removal'));
    Object.assign(items, { menu: { item: { kind: 'matrix-cell', element: cells[0] }, x: 0, y: 0, entries: [] } });
    items.choose({ action: 'remove-selected', label: '' });
    expect(element.querySelectorAll('.matrix-cell')).toHaveLength(1);
    Object.assign(items, { menu: { item: { kind: 'matrix-cell', element: element.querySelector('.matrix-cell') }, x: 0, y: 0, entries: [] } });
    items.choose({ action: 'delete', label: '' });
    expect(element.querySelectorAll('.matrix-cell')).toHaveLength(1);
  });
});

describe('inline editing', () => {
  const open = (kind: string, selector: string) => {
    const setup = canvasWith(kind);
    const part = setup.element.querySelector<HTMLElement>(selector)!;
    const session = beginInlineEdit(part, { canvas: setup.canvas, onOpen: () => {}, onClose: () => {} })!;
    const press = (key: string) => session.input.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    return { ...setup, part, session, press };
  };

  it('keeps the old text when emptied, and commits trimmed text with Enter', () => {
    const { part, session, press, changed } = open('flowchart', '.flow-node');
    expect(part.querySelector('textarea.inline-edit-input')).not.toBeNull();
    session.input.value = '   ';
    press('Enter');
    expect(part.textContent).toBe('Start');
    expect(changed).not.toHaveBeenCalled();

    const again = open('flowchart', '.flow-node');
    again.session.input.value = '  Begin <b> ';
    again.press('Enter');
    expect(again.part.innerHTML).toBe('Begin &lt;b&gt;');
  });

  it('cancels with Escape, but a shape commits with it and keeps its lines', () => {
    const node = open('checklist', '.check-text');
    node.session.input.value = 'changed';
    node.press('Escape');
    expect(node.part.textContent).toBe('Item 1');

    const shape = open('shape-rectangle', '.shape-text');
    shape.session.input.value = 'one\r\ntwo';
    shape.press('Escape');
    expect(shape.part.innerHTML).toBe('one<br>two');
    expect(committedText(' a\r\nb ', true)).toBe('a\nb');
  });

  it('keeps its keys and its typing from the canvas', () => {
    const { session, element } = open('checklist', '.check-text');
    const seen = vi.fn();
    for (const name of ['keydown', 'beforeinput', 'input']) element.addEventListener(name, seen);
    session.input.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true }));
    session.input.dispatchEvent(new InputEvent('beforeinput', { data: 'a', bubbles: true }));
    session.input.dispatchEvent(new InputEvent('input', { data: 'a', bubbles: true }));
    expect(seen).not.toHaveBeenCalled();
  });

  it('an added item is one undo step and the edit of its text another', () => {
    const setup = canvasWith('checklist');
    let session: ReturnType<typeof beginInlineEdit> = null;
    const canvas = Object.assign(setup.canvas, {
      layoutChanged: vi.fn(),
      editInline: (part: HTMLElement) => (session = beginInlineEdit(part, { canvas, onOpen: () => {}, onClose: () => {} })),
    });
    addAndEdit(canvas, () => addChecklistItem(setup.element));
    expect(setup.snapshots).toHaveBeenCalledTimes(1);
    session!.input.value = 'Milk';
    session!.commit();
    expect(setup.snapshots).toHaveBeenCalledTimes(2);
    expect([...setup.element.querySelectorAll('.check-text')].at(-1)!.textContent).toBe('Milk');
  });

  it('takes one undo step for a changed text, of the part as it was, and none when nothing changed', () => {
    const cases: [string, (s: ReturnType<typeof open>) => void, string[]][] = [
      ['changed', (s) => ((s.session.input.value = 'Begin'), s.press('Enter')), ['Start']],
      ['blurred', (s) => ((s.session.input.value = 'Begin'), s.session.input.blur()), ['Start']],
      ['unchanged', (s) => s.press('Enter'), []],
      ['cancelled', (s) => ((s.session.input.value = 'Begin'), s.press('Escape')), []],
    ];
    for (const [name, finish, expected] of cases) {
      const setup = open('flowchart', '.flow-node');
      const taken: string[] = [];
      setup.snapshots.mockImplementation(() => taken.push(setup.part.innerHTML));
      expect(setup.snapshots, name).not.toHaveBeenCalled();
      finish(setup);
      expect(taken, name).toEqual(expected);
      expect(setup.changed, name).toHaveBeenCalledTimes(expected.length);
    }
  });
});
