import { afterEach, describe, expect, it, vi } from 'vitest';
import { errorMessageFromBody } from './errorMessageFromBody';
import {
  DEFAULT_DICTATION_PROMPT,
  buildTranscriptionRequest,
  transcribeAudio,
  type TranscriptionServices,
} from './transcription';

const recording = (size = 3) => new File(['x'.repeat(size)], 'recording-1.m4a', { type: 'audio/mp4' });

describe('the transcription request', () => {
  it('posts the form parts in order with the bearer token', () => {
    const { url, init } = buildTranscriptionRequest('http://127.0.0.1:9/api', recording(), 'tok', {
      prompt: '  names: Elvora  ',
      durationMs: 2000,
    });
    expect(url).toBe('http://127.0.0.1:9/api/openai/v1/audio/transcriptions');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ Authorization: 'Bearer tok', 'x-elvora-audio-duration-ms': '2000' });
    const parts = [...init.body.entries()];
    expect(parts.map(([name]) => name)).toEqual(['file', 'model', 'response_format', 'prompt']);
    expect((parts[0][1] as File).name).toBe('recording-1.m4a');
    expect(parts.slice(1).map(([, value]) => value)).toEqual(['gpt-4o-mini-transcribe', 'json', 'names: Elvora']);
  });

  it('sends no duration for a recording stopped within its first second, and the default prompt', () => {
    const { init } = buildTranscriptionRequest('https://c', recording(), 'tok', { prompt: '   ', durationMs: 0 });
    expect(init.headers).toEqual({ Authorization: 'Bearer tok' });
    expect(init.body.get('prompt')).toBe(DEFAULT_DICTATION_PROMPT);
  });
});

describe('transcribeAudio', () => {
  afterEach(() => vi.unstubAllGlobals());

  function services(baseUrl = 'http://cloud.test') {
    const calls: string[] = [];
    const s: TranscriptionServices = {
      baseUrl: () => baseUrl,
      authorizedFetch: async (send) => {
        calls.push('send');
        return send('token-1');
      },
    };
    return { s, calls };
  }

  function answer(status: number, body: string, contentType = 'application/json') {
    const fetchMock = vi.fn(async () => new Response(body, { status, headers: { 'content-type': contentType } }));
    vi.stubGlobal('fetch', fetchMock);
    return fetchMock;
  }

  it.each([
    ['a transcript', 200, '{"text":"  hello there "}', 'application/json', null, 'hello there'],
    ['a body that is not JSON', 200, 'ok', 'text/plain', 'Dictation response could not be read.', null],
    ['no text member', 200, '{"result":"x"}', 'application/json', 'Dictation response did not include transcript text.', null],
    ['a text that is not a string', 200, '{"text":5}', 'application/json', 'Dictation response did not include transcript text.', null],
    ['an array', 200, '[]', 'application/json', 'Dictation response did not include transcript text.', null],
    ['white space only', 200, '{"text":"  \\n "}', 'application/json', 'No speech was detected in that recording.', null],
    ['a 401 with a detail', 401, '{"detail":"Session expired"}', 'application/json', 'Session expired', null],
    ['a 401 with markup', 401, '<html>no</html>', 'text/html', 'Dictation could not complete. Please try again.', null],
    ['a JSON error message', 500, '{"error":{"message":" Model overloaded "}}', 'application/json', 'Model overloaded', null],
    ['a JSON error without a message', 500, '{"error":"x"}', 'application/json', 'Transcription failed (500).', null],
    ['a text body', 502, ' Bad gateway \n', 'text/plain', 'Bad gateway', null],
    ['an empty body', 503, '', 'text/plain', 'Transcription failed (503).', null],
  ])('%s', async (_, status, body, type, error, text) => {
    answer(status, body, type);
    const result = transcribeAudio(recording(), { durationMs: 1000 }, services().s);
    if (error) await expect(result).rejects.toThrow(error);
    else await expect(result).resolves.toBe(text);
  });

  it('refuses a recording above 25 MiB and a missing cloud service before sending anything', async () => {
    const fetchMock = answer(200, '{"text":"x"}');
    const big = { size: 26_214_401, name: 'r.webm', type: 'audio/webm' } as File;
    await expect(transcribeAudio(big, {}, services().s)).rejects.toThrow('This recording is too long for dictation.');
    await expect(transcribeAudio(recording(), {}, services('').s)).rejects.toThrow(
      'Dictation is unavailable — no cloud service is configured.',
    );
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('passes a sign-in failure through unchanged', async () => {
    const s: TranscriptionServices = {
      baseUrl: () => 'http://cloud.test',
      authorizedFetch: async () => {
        throw new Error('Not signed in. Please sign in to continue.');
      },
    };
    await expect(transcribeAudio(recording(), {}, s)).rejects.toThrow('Not signed in. Please sign in to continue.');
  });
});

describe('errorMessageFromBody', () => {
  it.each([
    ['{"detail":"d","message":"m"}', 'd'],
    ['{"error":{"message":"nested"},"message":"m"}', 'nested'],
    ['{"error":"flat"}', 'flat'],
    ['{"message":"m"}', 'm'],
    ['{"error":{"code":3}}', 'fallback'],
    ['{}', 'fallback'],
    ['  short text  ', 'short text'],
    ['<p>markup</p>', 'fallback'],
    ['y'.repeat(160), 'fallback'],
    ['', 'fallback'],
  ])('%s', (body, expected) => {
    expect(errorMessageFromBody(body, 'fallback')).toBe(expected);
  });
});
