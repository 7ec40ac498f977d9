// The event reader of a streamed answer: events in order across reads, and turns for the page to render
// while a buffered body is read.
import { describe, expect, it } from 'vitest';
import { RENDER_TURN_MS, readSseEvents } from './sseLines';

const body = (chunks: string[]) =>
  new ReadableStream<Uint8Array>({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(new TextEncoder().encode(chunk));
      controller.close();
    },
  });

describe('server-sent events', () => {
  it('reads events split across chunks in order, and gives the page a turn after each stretch of work', async () => {
    const chunks = Array.from({ length: 9 }, (_, i) => `data: {"n":${i + 1}}\n\n`);
    let clock = 0;
    let turns = 0;
    const events: unknown[] = [];
    for await (const event of readSseEvents(body(['data: {"n":0', '}\n\n', ...chunks, 'data: [DONE]\n']), {
      trim: true,
      now: () => (clock += RENDER_TURN_MS / 2),
      turn: async () => void turns++,
    }))
      events.push(event);
    expect(events).toEqual(Array.from({ length: 10 }, (_, n) => ({ n })));
    // One clock reading per read and one after each turn: a turn every other read.
    expect(turns).toBeGreaterThanOrEqual(4);
  });
});
