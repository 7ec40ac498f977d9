// Workmate's page verbs on a browser tile: page scripts through `browser_eval_with_result` and input
// through `browser_cdp_call`, both addressed to the tile's own web view by its label, so clicks and keys
// reach that page only. Selectors and texts enter scripts as JSON string literals. Each verb waits for the
// page to be past loading and for its input to land (inputReceipt.ts) before it answers.
import { browserCdpCall, browserEvalWithResult, browserSelectAndUploadFile } from '$lib/api/browserCommands';
import { ApiError } from '$lib/api/callCommand';
import { awaitInput, clockOf, countsWith, inputCounts } from './inputReceipt';

export const PAGE_VERBS = new Set(['browserReadPageText', 'browserClick', 'browserType', 'browserKeyPress', 'browserScroll', 'browserSnapshot', 'browserUploadFile']);

export interface PageCommands {
  evalWithResult(label: string, js: string): Promise<string>;
  cdp(label: string, method: string, params: Record<string, unknown>): Promise<string>;
  upload(label: string, selector: string, multiple: boolean): Promise<unknown>;
  sleep(ms: number): Promise<void>;
  now?(): number;
}

// A verb fails with the host's own text, not the wrapper's "<operation> failed: " form.
const hostError = (error: unknown): never => {
  throw error instanceof ApiError ? error.cause : error;
};

export const programPageCommands: PageCommands = {
  evalWithResult: (label, js) => browserEvalWithResult(label, js).catch(hostError),
  cdp: (label, method, params) => browserCdpCall(label, method, JSON.stringify(params)).catch(hostError),
  upload: (label, selector, multiple) => browserSelectAndUploadFile(label, selector, multiple).catch(hostError),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

let commands: PageCommands = programPageCommands;

/** Tests record the native calls. */
export function setPageCommands(next: PageCommands | null): void {
  commands = next ?? programPageCommands;
}

const lit = (text: string) => JSON.stringify(text);

/** A script's answer: decoded once more when it is a JSON string, then parsed; an `error` member fails. */
export function readAnswer(raw: string): Record<string, unknown> {
  let text = raw;
  if (typeof text === 'string' && text.startsWith('"')) {
    try {
      text = JSON.parse(text) as string;
    } catch {
      // kept as it is
    }
  }
  let value: unknown;
  try {
    value = typeof text === 'string' ? JSON.parse(text) : text;
  } catch {
    return { result: raw };
  }
  if (value && typeof value === 'object' && !Array.isArray(value)) {
    const object = value as Record<string, unknown>;
    if (typeof object.error === 'string' && object.error) throw new Error(object.error);
    return object;
  }
  return { result: value };
}

async function script(label: string, js: string): Promise<Record<string, unknown>> {
  return readAnswer(await commands.evalWithResult(label, js));
}

/** Sends one input event; a refusal by the host fails the verb. */
async function input(label: string, method: 'Input.dispatchMouseEvent' | 'Input.dispatchKeyEvent', params: Record<string, unknown>): Promise<void> {
  const reply = await commands.cdp(label, method, params);
  let message: string | undefined;
  try {
    message = (JSON.parse(reply) as { error?: { message?: string } }).error?.message;
  } catch {
    // an answer without an error
  }
  if (message) throw new Error(message);
}

const focusScript = (selector: string) => `(() => {
  const el = document.querySelector(${lit(selector)});
  if (!el) return 'missing';
  const active = document.activeElement;
  const takesText = el.matches('input, textarea, select') || el.isContentEditable;
  return !takesText || (active && (active === el || el.contains(active))) ? 'ok' : 'unfocused';
})()`;

const PAGE_TEXT_SCRIPT = `(() => { try { const t = (document.body && document.body.innerText) || ''; return t.length > 50000 ? t.slice(0, 50000) + '...(truncated)' : t; } catch (e) { return 'Error: ' + (e && e.message); } })()`;

const measureScript = (selector: string, stage: string) => `(() => {
  const el = document.querySelector(${lit(selector)});
  if (!el) return JSON.stringify({ error: ${lit(`Element not found after ${stage}: ${selector}`)} });
  const r = el.getBoundingClientRect();
  const w = window.innerWidth || document.documentElement.clientWidth || 0;
  const h = window.innerHeight || document.documentElement.clientHeight || 0;
  const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
  return JSON.stringify({ ok: true, x, y, tag: el.tagName, text: (el.textContent || '').trim().slice(0, 100),
    rect: { top: Math.round(r.top), left: Math.round(r.left), right: Math.round(r.right), bottom: Math.round(r.bottom), width: Math.round(r.width), height: Math.round(r.height) },
    viewport: { width: w, height: h }, pointVisible: x >= 0 && x <= w && y >= 0 && y <= h });
})()`;

const centreScript = (selector: string, missing: string) => `(() => {
  const el = document.querySelector(${lit(selector)});
  if (!el) return JSON.stringify({ error: ${lit(missing + selector)} });
  el.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
  const r = el.getBoundingClientRect();
  return JSON.stringify({ ok: true, x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });
})()`;

const VIEWPORT_SCRIPT = `JSON.stringify({ w: window.innerWidth || document.documentElement.clientWidth || 800, h: window.innerHeight || document.documentElement.clientHeight || 600 })`;
const SCROLL_STATE_SCRIPT = `JSON.stringify({ scrollY: Math.round(window.scrollY), scrollHeight: document.documentElement.scrollHeight, clientHeight: window.innerHeight })`;

const wheelFallbackScript = (x: number, y: number, delta: number) => `(() => {
  const can = (el) => { const s = getComputedStyle(el); return /(auto|scroll)/.test(s.overflowY) && el.scrollHeight > el.clientHeight; };
  let el = document.elementFromPoint(${x}, ${y});
  while (el && el !== document.body && el !== document.documentElement && !can(el)) el = el.parentElement;
  const target = el && el !== document.body && el !== document.documentElement ? el : (document.scrollingElement || document.documentElement);
  target.scrollBy({ top: ${delta}, behavior: 'instant' });
  return JSON.stringify({ ok: true });
})()`;

const SNAPSHOT_SCRIPT = `(() => {
  const t = (s, n) => (s || '').trim().slice(0, n);
  const sel = (el) => el.id ? '#' + el.id : el.getAttribute('data-testid') ? '[data-testid="' + el.getAttribute('data-testid') + '"]'
    : el.classList.length ? el.tagName.toLowerCase() + '.' + [...el.classList].slice(0, 2).join('.') : el.tagName.toLowerCase() + '[contenteditable]';
  return JSON.stringify({
    title: document.title, url: location.href,
    headings: [...document.querySelectorAll('h1,h2,h3,h4,h5,h6')].slice(0, 30).map((h) => ({ tag: h.tagName, text: t(h.textContent, 120) })),
    links: [...document.querySelectorAll('a[href]')].slice(0, 50).map((a) => ({ text: t(a.textContent, 80), href: a.href })),
    inputs: [...document.querySelectorAll('input,textarea,select')].slice(0, 30).map((i) => ({ type: i.type || i.tagName.toLowerCase(), name: i.name || '', id: i.id || '', placeholder: i.placeholder || '' })),
    buttons: [...document.querySelectorAll('button,[role="button"],input[type="submit"]')].slice(0, 30).map((b) => ({ text: t(b.textContent || b.value, 80) })),
    editableFields: [...document.querySelectorAll('[contenteditable="true"],[contenteditable=""]')].filter((e) => { const r = e.getBoundingClientRect(); return r.width > 20 && r.height > 10; })
      .slice(0, 20).map((e) => ({ tag: e.tagName.toLowerCase(), id: e.id || '', role: e.getAttribute('role') || '', text: t(e.textContent, 120), selector: sel(e) })),
    textLength: ((document.body && document.body.innerText) || '').length,
  });
})()`;

const PUNCTUATION: Record<string, [string, number]> = {
  ' ': ['Space', 32], '.': ['Period', 190], ',': ['Comma', 188], ';': ['Semicolon', 186], ':': ['Semicolon', 186],
  "'": ['Quote', 222], '"': ['Quote', 222], '/': ['Slash', 191], '?': ['Slash', 191], '\\': ['Backslash', 220], '|': ['Backslash', 220],
  '-': ['Minus', 189], _: ['Minus', 189], '=': ['Equal', 187], '+': ['Equal', 187], '[': ['BracketLeft', 219], '{': ['BracketLeft', 219],
  ']': ['BracketRight', 221], '}': ['BracketRight', 221], '`': ['Backquote', 192], '~': ['Backquote', 192], '\n': ['Enter', 13], '\t': ['Tab', 9],
};
'!@#$%^&*()'.split('').forEach((c, i) => (PUNCTUATION[c] = [`Digit${(i + 1) % 10}`, i === 9 ? 48 : 49 + i]));

/** The code and key code of a character. */
export function keyCodeOf(k: string): { code: string; keyCode: number } {
  const upper = k.toUpperCase();
  if (upper >= 'A' && upper <= 'Z' && upper.length >= 1 && upper[0] >= 'A' && upper[0] <= 'Z') return { code: `Key${upper}`, keyCode: upper.charCodeAt(0) };
  if (k.length === 1 && k >= '0' && k <= '9') return { code: `Digit${k}`, keyCode: k.charCodeAt(0) };
  const entry = PUNCTUATION[k];
  return entry ? { code: entry[0], keyCode: entry[1] } : { code: '', keyCode: 0 };
}

const NAMED: Record<string, [string, string, number]> = {
  Enter: ['Enter', 'Enter', 13], Tab: ['Tab', 'Tab', 9], Escape: ['Escape', 'Escape', 27], Backspace: ['Backspace', 'Backspace', 8],
  Delete: ['Delete', 'Delete', 46], ArrowUp: ['ArrowUp', 'ArrowUp', 38], ArrowDown: ['ArrowDown', 'ArrowDown', 40],
  ArrowLeft: ['ArrowLeft', 'ArrowLeft', 37], ArrowRight: ['ArrowRight', 'ArrowRight', 39], Home: ['Home', 'Home', 36], End: ['End', 'End', 35],
  PageUp: ['PageUp', 'PageUp', 33], PageDown: ['PageDown', 'PageDown', 34], Space: [' ', 'Space', 32],
};
const MODIFIER_BITS: Record<string, number> = { Alt: 1, Ctrl: 2, Meta: 4, Shift: 8 };

async function click(label: string, selector: string): Promise<unknown> {
  const reply = await commands.cdp(label, 'Runtime.evaluate', { expression: `document.querySelector(${lit(selector)})`, returnByValue: false });
  let parsed: { result?: { subtype?: string; value?: unknown; objectId?: string; type?: string }; exceptionDetails?: unknown; error?: { message?: string } };
  try {
    parsed = JSON.parse(reply);
  } catch {
    throw new Error(`Failed to parse Runtime.evaluate response for click: ${reply}`);
  }
  if (parsed.error) throw new Error(`Runtime.evaluate error: ${parsed.error.message ?? 'unknown'}`);
  const result = parsed.result;
  if (!result || result.subtype === 'null' || result.value === null) throw new Error(`Element not found: '${selector}'`);
  if (!result.objectId) throw new Error(`Element found but has no objectId for click (type: ${result.type})`);
  // Its answer is not used: it need not be waited for.
  void commands.cdp(label, 'DOM.enable', {}).catch(() => '');
  let scrollError: string | null = null;
  try {
    const answer = await commands.cdp(label, 'DOM.scrollIntoViewIfNeeded', { objectId: result.objectId });
    const message = (() => {
      try {
        return (JSON.parse(answer) as { error?: { message?: string } }).error?.message ?? null;
      } catch {
        return null;
      }
    })();
    if (message) scrollError = message;
  } catch (error) {
    scrollError = error instanceof Error ? error.message : String(error);
  }
  if (scrollError) console.warn('[browserClick] DOM.scrollIntoViewIfNeeded failed:', scrollError);
  // Measured in the isolated world, with the input counters read in the same call.
  const measured = await countsWith(commands, label, measureScript(selector, 'CDP scroll'));
  const before = measured.counts;
  let place = readAnswer(measured.answer);
  if (scrollError || !place.pointVisible) {
    await script(label, centreScript(selector, 'Element not found for JS scroll fallback: '));
    place = await script(label, measureScript(selector, 'JS scroll fallback'));
  }
  if (!place.pointVisible) {
    throw new Error(
      `Element remained off-screen after scroll attempts: ${JSON.stringify({ selector, rect: place.rect, viewport: place.viewport, cdpScrollError: scrollError })}`,
    );
  }
  const at = { x: place.x, y: place.y };
  await input(label, 'Input.dispatchMouseEvent', { type: 'mouseMoved', ...at, button: 'none' });
  await input(label, 'Input.dispatchMouseEvent', { type: 'mousePressed', ...at, button: 'left', clickCount: 1 });
  await input(label, 'Input.dispatchMouseEvent', { type: 'mouseReleased', ...at, button: 'left', clickCount: 1 });
  await awaitInput(commands, label, before, 'mouseup', 1, `click on '${selector}'`);
  return { ok: true, tag: place.tag, text: place.text };
}

async function type(label: string, selector: string, text: string, clear: boolean): Promise<unknown> {
  const centred = await countsWith(commands, label, centreScript(selector, 'Element not found: '));
  const before = centred.counts;
  const at = readAnswer(centred.answer);
  const point = { x: at.x, y: at.y };
  await input(label, 'Input.dispatchMouseEvent', { type: 'mousePressed', ...point, button: 'left', clickCount: 1 });
  await input(label, 'Input.dispatchMouseEvent', { type: 'mouseReleased', ...point, button: 'left', clickCount: 1 });
  // Keys sent before the page took the click would go to whatever had the focus.
  await awaitInput(commands, label, before, 'mouseup', 1, `click that focuses '${selector}'`);
  await commands.sleep(150);
  const focused = await countsWith(commands, label, focusScript(selector));
  if (focused.answer === 'missing') throw new Error(`Element not found: ${selector}`);
  if (focused.answer !== 'ok') throw new Error(`Element could not be focused for typing: ${selector}`);
  const keys = focused.counts;
  let ups = 0;
  if (clear) {
    for (const type of ['keyDown', 'keyUp']) await input(label, 'Input.dispatchKeyEvent', { type, modifiers: 2, windowsVirtualKeyCode: 65, key: 'a', code: 'KeyA' });
    for (const type of ['keyDown', 'keyUp']) await input(label, 'Input.dispatchKeyEvent', { type, windowsVirtualKeyCode: 8, key: 'Backspace', code: 'Backspace' });
    ups += 2;
  }
  for (const ch of [...text]) {
    const { code, keyCode } = keyCodeOf(ch);
    await input(label, 'Input.dispatchKeyEvent', { type: 'keyDown', text: ch, unmodifiedText: ch, key: ch, code, windowsVirtualKeyCode: keyCode });
    await input(label, 'Input.dispatchKeyEvent', { type: 'keyUp', key: ch, code, windowsVirtualKeyCode: keyCode });
    ups++;
  }
  await awaitInput(commands, label, keys, 'keyup', ups, `text typed into '${selector}'`);
  return { ok: true };
}

export async function keyPress(label: string, key: string, modifiers: unknown): Promise<unknown> {
  const bits = (Array.isArray(modifiers) ? modifiers : []).reduce((sum: number, m) => sum + (MODIFIER_BITS[String(m)] ?? 0), 0);
  const named = NAMED[key];
  const printable = !named && [...key].length === 1;
  const [k, code, keyCode] = named ?? [key, keyCodeOf(key).code, keyCodeOf(key).keyCode];
  const mods = bits ? { modifiers: bits } : {};
  const base = { key: k, code, windowsVirtualKeyCode: keyCode };
  const before = await inputCounts(commands, label);
  await input(label, 'Input.dispatchKeyEvent', {
    type: printable ? 'keyDown' : 'rawKeyDown',
    ...base,
    ...(printable ? { text: k, unmodifiedText: k } : {}),
    ...mods,
  });
  const charText = printable ? k : key === 'Enter' ? '\r' : key === 'Tab' ? '\t' : key === 'Space' ? ' ' : null;
  if (charText !== null) await input(label, 'Input.dispatchKeyEvent', { type: 'char', text: charText, unmodifiedText: charText, ...base, ...mods });
  await input(label, 'Input.dispatchKeyEvent', { type: 'keyUp', ...base, ...mods });
  await awaitInput(commands, label, before, 'keyup', 1, `key ${k}`);
  return { ok: true, key: k };
}

async function scroll(label: string, direction: string, amount: unknown): Promise<unknown> {
  const size = typeof amount === 'number' && Number.isFinite(amount) ? amount : 500;
  const delta = direction === 'up' ? -size : size;
  let w = 800;
  let h = 600;
  // The viewport, the scroll position and the input counters in one call.
  const { counts: before, answer } = await countsWith(commands, label, `JSON.stringify({ viewport: ${VIEWPORT_SCRIPT}, start: ${SCROLL_STATE_SCRIPT} })`);
  const { viewport, start } = JSON.parse(answer) as { viewport: string; start: string };
  try {
    const size = readAnswer(viewport);
    if (typeof size.w === 'number' && typeof size.h === 'number') ({ w, h } = size as { w: number; h: number });
  } catch {
    // the default size
  }
  const startState = readAnswer(start);
  await input(label, 'Input.dispatchMouseEvent', { type: 'mouseWheel', x: Math.round(w / 2), y: Math.round(h / 2), deltaX: 0, deltaY: delta, modifiers: 0 });
  await awaitInput(commands, label, before, 'wheel', 1, 'scroll');
  // The page scrolls after it took the wheel and may glide: the position is read once it moved and holds
  // still. Where the engine takes the wheel without scrolling (it does so for synthetic wheels here), the
  // scroller under the point is scrolled by the same amount, as the wheel would have.
  const now = clockOf(commands);
  for (const until = now() + SCROLL_WAIT_MS; now() < until; ) {
    await commands.sleep(50);
    const next = await script(label, SCROLL_STATE_SCRIPT);
    if (next.scrollY !== startState.scrollY) return settled(label, next);
  }
  await script(label, wheelFallbackScript(Math.round(w / 2), Math.round(h / 2), delta));
  return script(label, SCROLL_STATE_SCRIPT);
}

const SCROLL_WAIT_MS = 500;

/** The scroll state once two readings 50 ms apart agree (waiting at most `SCROLL_WAIT_MS`). */
async function settled(label: string, first: Record<string, unknown>): Promise<Record<string, unknown>> {
  const now = clockOf(commands);
  let state = first;
  for (const until = now() + SCROLL_WAIT_MS; now() < until; ) {
    await commands.sleep(50);
    const next = await script(label, SCROLL_STATE_SCRIPT);
    if (next.scrollY === state.scrollY) return next;
    state = next;
  }
  return state;
}

export async function runPageVerb(verb: string, label: string, p: Record<string, unknown>): Promise<unknown> {
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  switch (verb) {
    case 'browserReadPageText': {
      let answer = await commands.evalWithResult(label, PAGE_TEXT_SCRIPT);
      if (typeof answer === 'string' && answer.length >= 2 && answer.startsWith('"') && answer.endsWith('"')) {
        try {
          answer = JSON.parse(answer) as string;
        } catch {
          // kept as it is
        }
      }
      return { text: answer };
    }
    case 'browserClick':
      return click(label, text(p.selector));
    case 'browserType':
      return type(label, text(p.selector), text(p.text), p.clear === true);
    case 'browserKeyPress':
      return keyPress(label, text(p.key), p.modifiers);
    case 'browserScroll':
      return scroll(label, text(p.direction), p.amount);
    case 'browserSnapshot':
      return script(label, SNAPSHOT_SCRIPT);
    case 'browserUploadFile':
      return commands.upload(label, text(p.selector), p.multiple === true);
    default:
      throw new Error(`Unknown verb '${verb}'`);
  }
}
