// The stream readers' endings that carry their own texts, read from event streams built here.
import { describe, expect, it } from 'vitest';
import { encodeEvent } from '../../../tests/peers/model_service.mjs';
import { readAnthropicStream } from './anthropicClient';
import { STREAM_CUT, type StreamCallbacks, type StreamCompletion } from './cloudRequest';
import { readGeminiStream } from './geminiClient';
import { readOpenAIStream } from './openaiClient';
import { anthropicEvents, geminiEvents, openaiEvents } from '../../tests/workmate/modelStreams';

function body(provider: 'anthropic' | 'openai' | 'gemini', events: Record<string, unknown>[]) {
  const bytes = new TextEncoder().encode(events.map((e) => encodeEvent(provider, e)).join(''));
  return new ReadableStream<Uint8Array>({ start: (c) => (c.enqueue(bytes), c.close()) });
}

async function read(reader: (body: ReadableStream<Uint8Array>, cb: StreamCallbacks) => Promise<void>, stream: ReadableStream<Uint8Array>) {
  const out = { completion: null as StreamCompletion | null, errors: [] as string[] };
  await reader(stream, {
    onTextDelta: () => {}, onThinkingDelta: () => {}, onBlockStart: () => {}, onBlockStop: () => {},
    onComplete: (c) => void (out.completion = c), onError: (e) => void out.errors.push(e.message),
  });
  return out;
}

describe('stream endings', () => {
  it.each([
    ['an OpenAI failure', readOpenAIStream, body('openai', [...openaiEvents([{ text: 'a' }]).slice(0, 3), { type: 'response.failed', response: { error: { message: 'Quota exceeded' } } }]), ['Quota exceeded']],
    ['an OpenAI failure without a message', readOpenAIStream, body('openai', [{ type: 'response.failed', response: {} }]), ['OpenAI response failed']],
    ['an OpenAI stream error', readOpenAIStream, body('openai', [{ type: 'error' }]), ['OpenAI stream error']],
    ['a Gemini safety stop', readGeminiStream, body('gemini', geminiEvents([{ text: 'x' }], 'SAFETY')), ['Response blocked by Gemini safety filters.']],
    // A connection that closes before the provider's closing event leaves no whole answer.
    ['a cut OpenAI stream', readOpenAIStream, body('openai', openaiEvents([{ text: 'partial' }]).slice(0, -1)), [STREAM_CUT]],
    ['a cut Anthropic stream', readAnthropicStream, body('anthropic', anthropicEvents([{ text: 'partial' }]).slice(0, 3)), [STREAM_CUT]],
    ['a cut Gemini stream', readGeminiStream, body('gemini', [{ candidates: [{ content: { parts: [{ text: 'partial' }] } }] }]), [STREAM_CUT]],
  ] as const)('%s reports its text and never completes', async (_, reader, stream, errors) => {
    expect(await read(reader, stream)).toEqual({ completion: null, errors });
  });

  it('keeps Anthropic citations, a tool use without input deltas as an empty input, and an OpenAI call before its text', async () => {
    const events = anthropicEvents([{ text: 'Cited' }, { tool: 'canvas_read', id: 't', input: {} }]);
    events.splice(3, 0, { type: 'content_block_delta', index: 0, delta: { type: 'citations_delta', citation: { url: 'https://a.test' } } });
    expect((await read(readAnthropicStream, body('anthropic', events))).completion?.blocks).toEqual([
      { type: 'text', text: 'Cited', citations: [{ url: 'https://a.test' }] },
      { type: 'tool_use', id: 't', name: 'canvas_read', input: {} },
    ]);
    const openai = await read(readOpenAIStream, body('openai', openaiEvents([{ tool: 'canvas_read', id: 'c', input: {} }, { text: 'After' }])));
    expect(openai.completion).toEqual({ blocks: [{ type: 'tool_use', id: 'c', name: 'canvas_read', input: {} }, { type: 'text', text: 'After' }], stopReason: 'tool_use' });
  });
});
