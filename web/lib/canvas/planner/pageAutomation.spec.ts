// Page verbs as the native calls they make: every call goes to the tile's own label, and selectors and
// texts reach the page scripts as JSON string literals.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, HostError } from '../../../tests/fakeHost';
import { keyCodeOf, programPageCommands, readAnswer, runPageVerb, setPageCommands } from './pageAutomation';

/**
 * A page behind recorded native calls. It takes each mouse release, key release and wheel `lag` reads of
 * its counters after they were sent (the engine's queues deliver them later), or never when `lag` is null.
 */
function recorder(answers: (js: string) => string = () => JSON.stringify({ ok: true, x: 5, y: 6, pointVisible: true, w: 1000, h: 700 }), lag: number | null = 0) {
  const calls: { kind: string; label: string; method?: string; params?: Record<string, unknown>; js?: string }[] = [];
  // Time passes only in sleeps.
  let clock = 0;
  const sent: { kind: 'mouseup' | 'keyup' | 'wheel'; reads: number }[] = [];
  const taken = (kind: string) => sent.filter((s) => s.kind === kind && lag !== null && s.reads > lag).length;
  const counts = () => {
    for (const s of sent) s.reads++;
    return { doc: 'd1', mouseup: taken('mouseup'), keyup: taken('keyup'), wheel: taken('wheel'), loading: false };
  };
  // Scripts run in the isolated world: the counters alone, or a page script with the counters.
  const world = (expression: string) => {
    if (expression.startsWith('JSON.stringify({ counts: ')) {
      const answer = expression.includes('activeElement')
        ? 'ok'
        : expression.includes('viewport: ')
          ? JSON.stringify({ viewport: answers('JSON.stringify({ w: window.innerWidth'), start: answers('scrollY, scrollHeight') })
          : answers(expression);
      return JSON.stringify({ counts: counts(), answer });
    }
    return JSON.stringify(counts());
  };
  setPageCommands({
    evalWithResult: async (label, js) => {
      calls.push({ kind: 'eval', label, js });
      return answers(js);
    },
    cdp: async (label, method, params) => {
      calls.push({ kind: 'cdp', label, method, params });
      if (params.type === 'mouseReleased') sent.push({ kind: 'mouseup', reads: 0 });
      if (params.type === 'keyUp') sent.push({ kind: 'keyup', reads: 0 });
      if (params.type === 'mouseWheel') sent.push({ kind: 'wheel', reads: 0 });
      if (method !== 'Runtime.evaluate') return '{}';
      if (params.returnByValue === true) return JSON.stringify({ result: { type: 'string', value: world(String(params.expression)) } });
      return JSON.stringify({ result: { type: 'object', objectId: 'o1' } });
    },
    upload: async (label, selector, multiple) => {
      calls.push({ kind: 'upload', label, params: { selector, multiple } });
      return { ok: true };
    },
    sleep: async (ms) => void (clock += ms),
    now: () => clock,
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
    const scripts = [
      ...calls.filter((c) => c.kind === 'eval').map((c) => c.js!),
      ...calls.filter((c) => c.method === 'Runtime.evaluate').map((c) => String(c.params!.expression)),
    ];
    expect(scripts).toContain(`document.querySelector(${JSON.stringify(selector)})`);
    for (const js of scripts) {
      if (js.includes('querySelector(')) expect(js).toContain(`document.querySelector(${JSON.stringify(selector)})`);
      expect(() => new Function(`return ${js}`)).not.toThrow();
    }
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

  it('wheels at the viewport centre, up by 500 when no amount is given; a wheel taken without moving scrolls by script', async () => {
    const calls = recorder();
    await runPageVerb('browserScroll', 'tile-1', { direction: 'up' });
    expect(calls.find((c) => c.method === 'Input.dispatchMouseEvent')!.params).toEqual({
      type: 'mouseWheel', x: 500, y: 350, deltaX: 0, deltaY: -500, modifiers: 0,
    });
    expect(calls.filter((c) => c.js?.includes('scrollBy({ top: -500')).length).toBe(1);

    // A page that moves after the wheel is read once it holds still, with no script scroll.
    let y = 0;
    const moving = recorder((js) => (js.includes('scrollHeight') ? JSON.stringify({ scrollY: (y = Math.min(y + 150, 300)) - 150 }) : JSON.stringify({ w: 800, h: 600 })));
    expect(await runPageVerb('browserScroll', 'tile-1', { direction: 'down', amount: 300 })).toEqual({ scrollY: 150 });
    expect(moving.some((c) => c.js?.includes('scrollBy('))).toBe(false);
  });

  it('fails a click whose element stays off-screen, and reads script answers', async () => {
    recorder(() => JSON.stringify({ ok: true, x: 5, y: 9000, pointVisible: false, rect: { top: 8990 }, viewport: { width: 10, height: 10 } }));
    await expect(runPageVerb('browserClick', 'tile-1', { selector: '#far' })).rejects.toThrow(/^Element remained off-screen after scroll attempts: \{"selector":"#far"/);
    expect(readAnswer(JSON.stringify(JSON.stringify({ a: 1 })))).toEqual({ a: 1 });
    expect(readAnswer('not json')).toEqual({ result: 'not json' });
    expect(() => readAnswer('{"error":"Element not found: #x"}')).toThrow('Element not found: #x');
  });

  it('sends no key before the page took the focusing click, and answers only once the page took every key', async () => {
    const calls = recorder(undefined, 3);
    await runPageVerb('browserType', 'tile-1', { selector: '#name', text: 'ab' });
    const counts = calls.map((c, i) => [c, i] as const).filter(([c]) => String(c.params?.expression ?? '').includes('__elvoraInputSeen'));
    const firstKey = calls.findIndex((c) => c.method === 'Input.dispatchKeyEvent');
    const lastKey = calls.map((c) => c.method).lastIndexOf('Input.dispatchKeyEvent');
    const release = calls.findIndex((c) => c.params?.type === 'mouseReleased');
    // The page is asked until it took the release (three reads late), and only then do keys go out.
    expect(counts.filter(([, i]) => i > release && i < firstKey).length).toBeGreaterThanOrEqual(4);
    expect(counts.filter(([, i]) => i > lastKey).length).toBeGreaterThanOrEqual(4);
  });

  it.each([
    ['browserClick', { selector: '#go' }, "The page did not take the click on '#go' within 2 seconds"],
    ['browserType', { selector: '#name', text: 'x' }, "The page did not take the click that focuses '#name' within 2 seconds"],
    ['browserKeyPress', { key: 'Enter' }, 'The page did not take the key Enter within 2 seconds'],
    ['browserScroll', { direction: 'down' }, 'The page did not take the scroll within 2 seconds'],
  ])('fails %s when its input never reaches the page', async (verb, params, text) => {
    recorder(undefined, null);
    await expect(runPageVerb(verb, 'tile-1', params)).rejects.toThrow(text);
  });

  it('fails typing into a field the click could not focus, and input the host refuses', async () => {
    const calls = recorder();
    setPageCommands({
      ...(await import('./pageAutomation')).programPageCommands,
      evalWithResult: async () => JSON.stringify({ ok: true, x: 5, y: 6 }),
      cdp: async (_label, method, params) => {
        calls.push({ kind: 'cdp', label: _label, method, params });
        if (method === 'Input.dispatchKeyEvent') return JSON.stringify({ error: { code: -32000, message: "Input.dispatchKeyEvent: the key 'x' is not supported" } });
        if (method !== 'Runtime.evaluate') return '{}';
        const expression = String(params.expression);
        const counts = { doc: 'd1', mouseup: calls.filter((c) => c.params?.type === 'mouseReleased').length, keyup: 0, wheel: 0, loading: false };
        const answer = expression.includes('activeElement') ? 'unfocused' : JSON.stringify({ ok: true, x: 5, y: 6 });
        const value = expression.startsWith('JSON.stringify({ counts: ') ? JSON.stringify({ counts, answer }) : JSON.stringify(counts);
        return JSON.stringify({ result: { type: 'string', value } });
      },
      sleep: async () => {},
    });
    await expect(runPageVerb('browserType', 'tile-1', { selector: '#name', text: 'x' })).rejects.toThrow('Element could not be focused for typing: #name');
    await expect(runPageVerb('browserKeyPress', 'tile-1', { key: 'x' })).rejects.toThrow("Input.dispatchKeyEvent: the key 'x' is not supported");
  });

  it("fails a verb with the host's own text when a command of the program fails", async () => {
    const host = new FakeHost()
      .handle('browser_eval_with_result', () => {
        throw new HostError("Browser webview 'tile-1' not found");
      })
      .handle('browser_select_and_upload_file', () => {
        throw new HostError('File dialog cancelled');
      });
    try {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      setPageCommands({ ...programPageCommands, sleep: async () => {} });
      const failure = (verb: string, params: Record<string, unknown>) => runPageVerb(verb, 'tile-1', params).catch((error: unknown) => error);
      expect(await failure('browserReadPageText', {})).toBe("Browser webview 'tile-1' not found");
      expect(await failure('browserUploadFile', { selector: 'input' })).toBe('File dialog cancelled');
    } finally {
      host.dispose();
    }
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
