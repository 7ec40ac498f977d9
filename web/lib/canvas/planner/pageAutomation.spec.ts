// Page verbs as the native calls they make: every call goes to the tile's own label, and selectors and
// texts reach the page scripts as JSON string literals.
import { afterEach, describe, expect, it } from 'vitest';
import { keyCodeOf, readAnswer, runPageVerb, setPageCommands } from './pageAutomation';

function recorder(answers: (js: string) => string = () => JSON.stringify({ ok: true, x: 5, y: 6, pointVisible: true, w: 1000, h: 700 })) {
  const calls: { kind: string; label: string; method?: string; params?: Record<string, unknown>; js?: string }[] = [];
  setPageCommands({
    evalWithResult: async (label, js) => {
      calls.push({ kind: 'eval', label, js });
      return answers(js);
    },
    cdp: async (label, method, params) => {
      calls.push({ kind: 'cdp', label, method, params });
      return method === 'Runtime.evaluate' ? JSON.stringify({ result: { type: 'object', objectId: 'o1' } }) : '{}';
    },
    upload: async (label, selector, multiple) => {
      calls.push({ kind: 'upload', label, params: { selector, multiple } });
      return { ok: true };
    },
    sleep: async () => {},
  });
  return calls;
}

afterEach(() => setPageCommands(null));

const keyEvents = (calls: ReturnType<typeof recorder>) =>
  calls.filter((c) => c.method === 'Input.dispatchKeyEvent').map((c) => c.params);

describe('page verbs', () => {
  it('puts a hostile selector and text into scripts as JSON literals', async () => {
    const calls = recorder();
    const selector = `a'); alert(1); ('\u2028\n"`;
    await runPageVerb('browserClick', 'tile-1', { selector });
    await runPageVerb('browserType', 'tile-1', { selector, text: `x'y` });
    for (const call of calls.filter((c) => c.kind === 'eval')) {
      expect(call.js).toContain(`document.querySelector(${JSON.stringify(selector)})`);
      expect(() => new Function(`return ${call.js}`)).not.toThrow();
    }
    const find = calls.find((c) => c.method === 'Runtime.evaluate')!;
    expect(find.params!.expression).toBe(`document.querySelector(${JSON.stringify(selector)})`);
  });

  it('sends every key of the assistant to the tile\'s own view and none to the app page', async () => {
    const calls = recorder();
    const seen: string[] = [];
    const spy = (event: KeyboardEvent) => seen.push(event.key);
    window.addEventListener('keydown', spy, true);
    await runPageVerb('browserKeyPress', 'tile-7', { key: 'a', modifiers: ['Ctrl'] });
    await runPageVerb('browserKeyPress', 'tile-7', { key: 'Enter' });
    await runPageVerb('browserType', 'tile-7', { selector: '#q', text: 'hi', clear: true });
    window.removeEventListener('keydown', spy, true);
    expect(seen).toEqual([]);
    expect(new Set(calls.map((c) => c.label))).toEqual(new Set(['tile-7']));
    const keys = keyEvents(calls);
    expect(keys.slice(0, 3)).toEqual([
      { type: 'keyDown', key: 'a', code: 'KeyA', windowsVirtualKeyCode: 65, text: 'a', unmodifiedText: 'a', modifiers: 2 },
      { type: 'char', text: 'a', unmodifiedText: 'a', key: 'a', code: 'KeyA', windowsVirtualKeyCode: 65, modifiers: 2 },
      { type: 'keyUp', key: 'a', code: 'KeyA', windowsVirtualKeyCode: 65, modifiers: 2 },
    ]);
    expect(keys.slice(3, 6).map((k) => [k!.type, k!.text])).toEqual([['rawKeyDown', undefined], ['char', '\r'], ['keyUp', undefined]]);
    // Select all and Backspace clear the field; then one key down and up per character.
    expect(keys.slice(6).map((k) => `${k!.type}:${k!.key}`)).toEqual([
      'keyDown:a', 'keyUp:a', 'keyDown:Backspace', 'keyUp:Backspace', 'keyDown:h', 'keyUp:h', 'keyDown:i', 'keyUp:i',
    ]);
  });

  it('wheels at the viewport centre, up by 500 when no amount is given', async () => {
    const calls = recorder();
    await runPageVerb('browserScroll', 'tile-1', { direction: 'up' });
    expect(calls.find((c) => c.method === 'Input.dispatchMouseEvent')!.params).toEqual({
      type: 'mouseWheel', x: 500, y: 350, deltaX: 0, deltaY: -500, modifiers: 0,
    });
  });

  it('fails a click whose element stays off-screen, and reads script answers', async () => {
    recorder(() => JSON.stringify({ ok: true, x: 5, y: 9000, pointVisible: false, rect: { top: 8990 }, viewport: { width: 10, height: 10 } }));
    await expect(runPageVerb('browserClick', 'tile-1', { selector: '#far' })).rejects.toThrow(/^Element remained off-screen after scroll attempts: \{"selector":"#far"/);
    expect(readAnswer(JSON.stringify(JSON.stringify({ a: 1 })))).toEqual({ a: 1 });
    expect(readAnswer('not json')).toEqual({ result: 'not json' });
    expect(() => readAnswer('{"error":"Element not found: #x"}')).toThrow('Element not found: #x');
  });

  it('uploads through the native file choice with multiple only when exactly true', async () => {
    const calls = recorder();
    await runPageVerb('browserUploadFile', 'tile-1', { selector: 'input', multiple: 'yes' });
    expect(calls[0]).toMatchObject({ kind: 'upload', label: 'tile-1', params: { selector: 'input', multiple: false } });
  });

  it.each([
    ['Q', 'KeyQ', 81], ['7', 'Digit7', 55], ['(', 'Digit9', 57], [')', 'Digit0', 48], ['?', 'Slash', 191], ['é', '', 0],
  ])('key code of %s', (k, code, keyCode) => {
    expect(keyCodeOf(k)).toEqual({ code, keyCode });
  });
});
