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

/**
 * Reads a response body and yields its events in order. A read error is thrown to the caller; the body is
 * released when the caller stops early.
 */
export async function* readSseEvents(body: ReadableStream<Uint8Array>, options: { trim: boolean }): AsyncGenerator<unknown> {
  const reader = body.getReader();
  const decoder = new TextDecoder('utf-8');
  const lines = new LineSplitter();
  let finished = false;
  try {
    for (;;) {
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
