import { expect, it } from 'vitest';
import { noteKeyAction } from './noteKeys';

const key = (key: string, extra: Partial<KeyboardEvent> = {}) =>
  ({ key, shiftKey: false, ctrlKey: false, metaKey: false, isComposing: false, keyCode: 0, ...extra }) as KeyboardEvent;

it.each([
  ['Enter saves', key('Enter'), 'save'],
  ['Shift+Enter starts a line', key('Enter', { shiftKey: true }), 'newLine'],
  ['Ctrl+B', key('b', { ctrlKey: true }), 'bold'],
  ['Cmd+I with Shift held (upper case)', key('I', { metaKey: true, shiftKey: true }), 'italic'],
  ['a plain b types', key('b'), null],
  ['Ctrl+S is not a note key', key('s', { ctrlKey: true }), null],
  ['Enter picking an input method candidate', key('Enter', { isComposing: true }), null],
  ['Enter marked 229 by WebKit while composing', key('Enter', { keyCode: 229 }), null],
  ['Ctrl+B while composing', key('b', { ctrlKey: true, isComposing: true }), null],
])('%s', (_what, event, action) => {
  expect(noteKeyAction(event)).toBe(action);
});
