// Each provider's request body, history and tool conversion, held against golden fixtures.
import { describe, expect, it } from 'vitest';
import { buildAnthropicRequest } from './anthropicClient';
import { buildGeminiRequest, geminiRoute, toGeminiContents, toGeminiTools } from './geminiClient';
import type { HistoryEntry } from './metadata';
import { buildOpenAIRequest, toOpenAITools } from './openaiClient';
import { fullToolList, serverTools, workmateTools } from './toolCatalogue';

const prompt = { static: 'STATIC', dynamic: 'DYNAMIC' };
const tools = [...serverTools, ...workmateTools.filter((t) => t.name === 'canvas_read' || t.name === 'canvas_add_text')];
const png = { type: 'base64' as const, media_type: 'image/png', data: 'iVBOR' };

const history: HistoryEntry[] = [
  { role: 'user', content: 'Plain question' },
  { role: 'assistant', content: 'Plain answer' },
  {
    role: 'user',
    content: [
      { type: 'image', source: png },
      { type: 'document', source: { type: 'base64', media_type: 'application/pdf', data: 'JVBER' } },
      { type: 'audio', source: { type: 'base64', media_type: 'audio/mpeg', data: 'SUQz' } },
      { type: 'file_text', name: 'notes.md', media_type: 'text/markdown', text: '# Notes' },
      { type: 'text', text: 'Look at these' },
    ],
  },
  {
    role: 'assistant',
    content: [
      { type: 'thinking', thinking: 'hmm', signature: 's' },
      { type: 'text', text: 'Placing it', thoughtSignature: 'sig-text' },
      { type: 'server_tool_use', id: 'srv', name: 'web_search', input: { query: 'q' } },
      { type: 'web_search_tool_result', tool_use_id: 'srv', content: [] },
      { type: 'tool_use', id: 'tu_1', name: 'canvas_add_text', input: { row: 1, col: 1, text: 'x' }, thoughtSignature: 'sig-call' },
      { type: 'tool_use', id: 'tu_2', name: 'canvas_read', input: {} },
    ],
  },
  {
    role: 'user',
    content: [
      { type: 'tool_result', tool_use_id: 'tu_1', content: '{"ok": true}' },
      { type: 'tool_result', tool_use_id: 'tu_2', content: { structured: 1 }, is_error: true },
    ],
  },
  // An earlier turn whose first call has no signature: Gemini 3 does not replay it or its results.
  { role: 'assistant', content: [{ type: 'tool_use', id: 'old_1', name: 'canvas_read', input: {} }] },
  { role: 'user', content: [{ type: 'tool_result', tool_use_id: 'old_1', content: 'snapshot' }] },
];

const fixture = (name: string) => `./fixtures/${name}.json`;
const pretty = (value: unknown) => JSON.stringify(value, null, 2) + '\n';

describe('request bodies', () => {
  it('Anthropic: the history in its own block form, the two system blocks, the tool list', async () => {
    const request = buildAnthropicRequest(prompt, history, tools, 'claude-sonnet-4-6');
    await expect(pretty(request)).toMatchFileSnapshot(fixture('anthropic-request'));
    expect(buildAnthropicRequest(prompt, [], undefined, undefined)).toMatchObject({ model: 'claude-opus-4-7', max_tokens: 128000, tools: fullToolList });
    expect(buildAnthropicRequest(prompt, [], undefined, 'claude-from-storage').max_tokens).toBe(16384);
  });

  it('Anthropic: blocks another provider wrote lose what the Messages API refuses', () => {
    const switched: HistoryEntry[] = [
      { role: 'user', content: 'Hi' },
      // An OpenAI answer: thinking without a signature only.
      { role: 'assistant', content: [{ type: 'thinking', thinking: 'quietly', signature: '' }] },
      { role: 'user', content: 'Again' },
      {
        role: 'assistant',
        content: [
          { type: 'thinking', thinking: 'signed', signature: 'sig' },
          { type: 'text', text: 'From Gemini', thoughtSignature: 'g1' },
          { type: 'tool_use', id: 't', name: 'canvas_read', input: {}, thoughtSignature: 'g2' },
        ],
      },
    ];
    expect(buildAnthropicRequest(prompt, switched, tools, 'claude-sonnet-4-6').messages).toEqual([
      { role: 'user', content: 'Hi' },
      { role: 'user', content: 'Again' },
      {
        role: 'assistant',
        content: [
          { type: 'thinking', thinking: 'signed', signature: 'sig' },
          { type: 'text', text: 'From Gemini' },
          { type: 'tool_use', id: 't', name: 'canvas_read', input: {} },
        ],
      },
    ]);
    expect(switched[3].content).toContainEqual({ type: 'text', text: 'From Gemini', thoughtSignature: 'g1' });
  });

  it('OpenAI: instructions, input items and function tools', async () => {
    const request = buildOpenAIRequest(prompt, history, tools, 'gpt-4.1');
    await expect(pretty(request)).toMatchFileSnapshot(fixture('openai-request'));
    expect(buildOpenAIRequest(prompt, [], undefined, undefined)).toMatchObject({ model: 'gpt-5.5', max_output_tokens: 128000 });
    expect(toOpenAITools(fullToolList).slice(0, 3)).toEqual([
      { type: 'web_search' },
      { type: 'code_interpreter', container: { type: 'auto' } },
      { type: 'function', name: 'canvas_read', description: 'Get a fresh canvas snapshot.', parameters: workmateTools[0].input_schema },
    ]);
  });

  it('Gemini: contents split into model and user parts, replayable calls only, and the route', async () => {
    const request = buildGeminiRequest(prompt, history, tools, 'gemini-2.5-pro');
    await expect(pretty(request)).toMatchFileSnapshot(fixture('gemini-request'));
    expect(geminiRoute('gemini-3.1-pro-preview')).toBe('/gemini/v1beta/models/gemini-3.1-pro-preview:streamGenerateContent?alt=sse');
    expect(buildGeminiRequest(prompt, []).model).toBe('gemini-3.1-pro-preview');
    expect(toGeminiTools([serverTools[1]])).toEqual([{ googleSearch: {} }]);
  });

  it.each([
    ['gemini-2.5-pro', ['tu_1', 'tu_2', 'old_1']],
    ['gemini-3.1-pro-preview', ['tu_1', 'tu_2']],
    ['gemini-3', ['tu_1', 'tu_2']],
    ['gemini-30-pro', ['tu_1', 'tu_2', 'old_1']],
  ])('with %s replays the calls %j and their results', (model, ids) => {
    const contents = toGeminiContents(history, model);
    const parts = contents.flatMap((c) => c.parts);
    const called = parts.map((p) => (p.functionCall as { id?: string } | undefined)?.id).filter(Boolean);
    const answered = parts.map((p) => (p.functionResponse as { id?: string } | undefined)?.id).filter(Boolean);
    expect(called).toEqual(ids);
    expect(answered).toEqual(ids);
  });
});
