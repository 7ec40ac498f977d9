// Incremental reader of a server-sent event stream: the "data: " events of a response body, decoded as
// UTF-8 across reads, one JSON value per event.

const DATA_PREFIX = 'data: ';

/** Splits text that arrives in pieces into complete lines; the unfinished tail waits for the next piece. */
export class LineSplitter {
  private buffer = '';

  push(text: string): string[] {
    this.buffer += text;
    const lines = this.buffer.split('\n');
    this.buffer = lines.pop() ?? '';
    return lines;
  }

  /** The last line when the stream ended without a line feed. */
  flush(): string[] {
    const rest = this.buffer;
    this.buffer = '';
    return rest === '' ? [] : [rest];
  }
}

/**
 * The event of one line, or undefined for lines that carry none: lines not starting "data: ", empty
 * events, "[DONE]" and events that are not valid JSON.
 */
export function eventOfLine(line: string, trim: boolean): unknown {
  if (!line.startsWith(DATA_PREFIX)) return undefined;
  let data = line.slice(DATA_PREFIX.length);
  if (data.endsWith('\r')) data = data.slice(0, -1);
  if (trim) data = data.trim();
  if (data === '' || data === '[DONE]') return undefined;
  try {
    return JSON.parse(data);
  } catch {
    return undefined;
  }
}

/** Work done without a break for this long gives the page a turn to render before reading on. */
export const RENDER_TURN_MS = 12;

/** The next frame, or 50 ms when no frame comes (a hidden window draws none). */
const renderTurn = () =>
  new Promise<void>((resolve) => {
    if (typeof requestAnimationFrame !== 'function') return void setTimeout(resolve, 0);
    const fallback = setTimeout(resolve, 50);
    requestAnimationFrame(() => {
      clearTimeout(fallback);
      setTimeout(resolve, 0);
    });
  });

/**
 * Reads a response body and yields its events in order. A read error is thrown to the caller; the body is
 * released when the caller stops early. A body that is already buffered resolves its reads without ever
 * leaving the current task, so the page would show nothing until its end: every `RENDER_TURN_MS` of work
 * the reader waits for the next frame to be drawn (a task of its own alone does not let the engine draw).
 */
export async function* readSseEvents(
  body: ReadableStream<Uint8Array>,
  options: { trim: boolean; now?: () => number; turn?: () => Promise<void> },
): AsyncGenerator<unknown> {
  const reader = body.getReader();
  const decoder = new TextDecoder('utf-8');
  const lines = new LineSplitter();
  const now = options.now ?? (() => performance.now());
  const turn = options.turn ?? renderTurn;
  let finished = false;
  let since = now();
  try {
    for (;;) {
      if (now() - since >= RENDER_TURN_MS) {
        await turn();
        since = now();
      }
      const { done, value } = await reader.read();
      if (done) break;
      for (const line of lines.push(decoder.decode(value, { stream: true }))) {
        const event = eventOfLine(line, options.trim);
        if (event !== undefined) yield event;
      }
    }
    finished = true;
    for (const line of [...lines.push(decoder.decode()), ...lines.flush()]) {
      const event = eventOfLine(line, options.trim);
      if (event !== undefined) yield event;
    }
  } finally {
    if (!finished) await reader.cancel().catch(() => {});
    reader.releaseLock();
  }
}
