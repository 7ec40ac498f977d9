// Whether input sent to a tile reached its page. The engine queues mouse, key and wheel input separately,
// so a click sent after keys may overtake them (and keys the click before them); a verb that mixes kinds
// waits until the page has taken what it sent before it sends the next kind, and input that never lands
// fails the verb instead of being reported as done. The counting listeners live in the tile's isolated
// script world (`Runtime.evaluate`), where the page cannot see or stop them.

export interface InputCounts {
  /** The document counted in: a new one (the input navigated) counts as having taken it. */
  doc: string;
  mouseup: number;
  keyup: number;
  wheel: number;
}

export type InputKind = 'mouseup' | 'keyup' | 'wheel';

export interface ReceiptCommands {
  cdp(label: string, method: string, params: Record<string, unknown>): Promise<string>;
  sleep(ms: number): Promise<void>;
  /** The clock the waits are measured on; the wall clock when not given. */
  now?(): number;
}

/** The clock of the commands: waits are bounded in time, however slow each call is. */
export const clockOf = (commands: ReceiptCommands) => () => (commands.now ? commands.now() : Date.now());

export const INPUT_WAIT_MS = 2000;
export const LOAD_WAIT_MS = 2000;
const STEP_MS = 25;

const COUNTS_EXPRESSION = `(() => {
  const w = globalThis;
  if (!w.__elvoraInputSeen) {
    const seen = { doc: Math.random().toString(36).slice(2), mouseup: 0, keyup: 0, wheel: 0 };
    for (const kind of ['mouseup', 'keyup', 'wheel']) addEventListener(kind, () => { seen[kind]++; }, true);
    w.__elvoraInputSeen = seen;
  }
  return { ...w.__elvoraInputSeen, loading: document.readyState === 'loading' };
})()`;

const COUNTS_SCRIPT = `JSON.stringify(${COUNTS_EXPRESSION})`;

/** The value of an expression run in the tile's isolated world, as text. */
export async function evaluateInWorld(commands: ReceiptCommands, label: string, expression: string): Promise<string> {
  const reply = await commands.cdp(label, 'Runtime.evaluate', { expression, returnByValue: true });
  let parsed: { result?: { value?: unknown }; exceptionDetails?: { exception?: { description?: string } }; error?: { message?: string } };
  try {
    parsed = JSON.parse(reply);
  } catch {
    throw new Error(`Failed to parse Runtime.evaluate response: ${reply}`);
  }
  if (parsed.error) throw new Error(`Runtime.evaluate error: ${parsed.error.message ?? 'unknown'}`);
  if (parsed.exceptionDetails) throw new Error(`Runtime.evaluate error: ${parsed.exceptionDetails.exception?.description ?? 'unknown'}`);
  return String(parsed.result?.value ?? '');
}

async function read(commands: ReceiptCommands, label: string): Promise<InputCounts & { loading: boolean }> {
  return JSON.parse(await evaluateInWorld(commands, label, COUNTS_SCRIPT));
}

/**
 * The input the page has taken so far, once its document is past loading; a page still loading after
 * `LOAD_WAIT_MS` fails.
 */
export async function inputCounts(commands: ReceiptCommands, label: string): Promise<InputCounts> {
  const now = clockOf(commands);
  const until = now() + LOAD_WAIT_MS;
  for (;;) {
    const seen = await read(commands, label);
    if (!seen.loading) return { doc: seen.doc, mouseup: seen.mouseup, keyup: seen.keyup, wheel: seen.wheel };
    if (now() >= until) throw new Error(`The page is still loading after ${LOAD_WAIT_MS / 1000} seconds`);
    await commands.sleep(STEP_MS);
  }
}

/** Waits until the page has taken `count` more events of the kind than `before`; `what` names them in the failure. */
export async function awaitInput(commands: ReceiptCommands, label: string, before: InputCounts, kind: InputKind, count: number, what: string): Promise<void> {
  if (count <= 0) return;
  const now = clockOf(commands);
  const until = now() + INPUT_WAIT_MS;
  for (;;) {
    const seen = await read(commands, label);
    if (seen.doc !== before.doc || seen[kind] - before[kind] >= count) return;
    if (now() >= until) throw new Error(`The page did not take the ${what} within ${INPUT_WAIT_MS / 1000} seconds`);
    await commands.sleep(STEP_MS);
  }
}

/**
 * Runs a page script (one that answers a JSON text) in the isolated world together with the counters, in
 * one call: the counts before a verb's input and the script's answer, once the page is past loading.
 */
export async function countsWith(commands: ReceiptCommands, label: string, js: string): Promise<{ counts: InputCounts; answer: string }> {
  const both = await evaluateInWorld(commands, label, `JSON.stringify({ counts: ${COUNTS_EXPRESSION}, answer: ${js} })`);
  const { counts, answer } = JSON.parse(both) as { counts: InputCounts & { loading: boolean }; answer: unknown };
  if (counts.loading) {
    await inputCounts(commands, label);
    return countsWith(commands, label, js);
  }
  return { counts: { doc: counts.doc, mouseup: counts.mouseup, keyup: counts.keyup, wheel: counts.wheel }, answer: typeof answer === 'string' ? answer : JSON.stringify(answer ?? null) };
}
