import { describe, expect, it } from 'vitest';
import { escapeAction, surfaceKeyAction, type OpenState } from './keys';

const nothing: OpenState = {
  freeView: false,
  inlineEditor: false,
  itemMenu: false,
  swapMark: false,
  selectedElement: false,
  activeZoneLabel: false,
  textBox: false,
  drawing: false,
  blockedPrompt: false,
  manageZones: false,
  zoneUi: false,
  documentViewer: false,
};

describe('Escape', () => {
  it.each([
    [{}, 'close-canvas'],
    [{ selectedElement: true, drawing: true }, 'deselect-element'],
    [{ itemMenu: true, swapMark: true, selectedElement: true }, 'close-item-menu'],
    [{ swapMark: true, selectedElement: true }, 'clear-swap-mark'],
    [{ activeZoneLabel: true, textBox: true }, 'clear-zone-label'],
    [{ textBox: true, drawing: true }, 'deselect-text-box'],
    [{ drawing: true, manageZones: true }, 'drawing-off'],
    [{ manageZones: true }, 'leave-manage-zones'],
    [{ blockedPrompt: true, manageZones: true }, 'dismiss-blocked-prompt'],
    [{ zoneUi: true }, 'close-zone-ui'],
    [{ inlineEditor: true, selectedElement: true }, 'none'],
    [{ inlineEditor: true, itemMenu: true }, 'close-item-menu'],
    [{ freeView: true, selectedElement: true }, 'leave-free-view'],
  ])('with %j open: %s', (open, action) => {
    expect(escapeAction({ ...nothing, ...open })).toBe(action);
  });
});

describe('keys in the surface', () => {
  const key = (k: string, over: Partial<{ mod: boolean; shift: boolean; alt: boolean }> = {}) => ({ key: k, mod: false, shift: false, alt: false, ...over });
  it.each([
    [key('b', { mod: true }), {}, 'bold'],
    [key('U', { mod: true }), {}, 'underline'],
    [key('s', { mod: true }), {}, 'core'],
    [key('z', { mod: true, shift: true }), {}, 'core'],
    [key('Enter'), {}, 'core'],
    [key('Enter', { shift: true }), {}, 'changed'],
    [key('a'), {}, 'changed'],
    [key('a'), { freeView: true }, 'blocked'],
    [key('ArrowUp', { shift: true }), { freeView: true }, 'core'],
    [key('b', { mod: true }), { inlineEditor: true }, 'editor'],
  ])('%j with %j: %s', (event, open, action) => {
    expect(surfaceKeyAction(event, { freeView: false, inlineEditor: false, ...open })).toBe(action);
  });

  // Holding Ctrl to zoom with the wheel, or moving the caret, used to count as an unsaved change and
  // started an autosave of the whole canvas.
  it.each([
    [key('Control', { mod: true }), 'none'],
    [key('Shift', { shift: true }), 'none'],
    [key('Alt', { alt: true }), 'none'],
    [key('ArrowLeft'), 'none'],
    [key('ArrowRight', { mod: true, shift: true }), 'none'],
    [key('PageDown'), 'none'],
    [key('Home', { shift: true }), 'none'],
    [key('c', { mod: true }), 'none'],
    [key('A', { mod: true }), 'none'],
    [key('F5'), 'none'],
    [key('F'), 'changed'],
    [key('Backspace'), 'changed'],
    [key('Delete'), 'changed'],
    [key('Tab'), 'changed'],
    [key('v', { mod: true }), 'changed'],
    [key('x', { mod: true }), 'changed'],
    [key('c', { mod: true, alt: true }), 'changed'],
    [key('Dead'), 'changed'],
  ])('%j may change the document: %s', (event, action) => {
    expect(surfaceKeyAction(event, { freeView: false, inlineEditor: false })).toBe(action);
  });
});
