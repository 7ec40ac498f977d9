// Turns a recording into text through the cloud service's transcription route.
import { errorMessageFromBody } from './errorMessageFromBody';

export const TRANSCRIPTION_ROUTE = '/openai/v1/audio/transcriptions';
export const TRANSCRIPTION_MODEL = 'gpt-4o-mini-transcribe';
export const MAX_DICTATION_BYTES = 26_214_400;
export const DEFAULT_DICTATION_PROMPT =
  'Transcribe the spoken words naturally. Product and model names may include Elvora, Workbench, Workmate, Codex, ChatGPT, Claude, Anthropic, and OpenAI.';
export const DURATION_HEADER = 'x-elvora-audio-duration-ms';

export const TEXTS = {
  tooLong: 'This recording is too long for dictation.',
  notConfigured: 'Dictation is unavailable — no cloud service is configured.',
  unauthorized: 'Dictation could not complete. Please try again.',
  unreadable: 'Dictation response could not be read.',
  noText: 'Dictation response did not include transcript text.',
  noSpeech: 'No speech was detected in that recording.',
} as const;

export interface TranscriptionOptions {
  prompt?: string | null;
  signal?: AbortSignal;
  durationMs?: number;
}

/** The two services a transcription needs; the defaults are the account session's. */
export interface TranscriptionServices {
  /** The cloud service's base address without a trailing slash; "" when none is configured. */
  baseUrl(): string;
  authorizedFetch(send: (accessToken: string) => Promise<Response>, signal?: AbortSignal): Promise<Response>;
}

export interface TranscriptionRequest {
  url: string;
  init: RequestInit & { headers: Record<string, string>; body: FormData };
}

/** The multipart POST for one recording, sent with the given access token. */
export function buildTranscriptionRequest(
  baseUrl: string,
  file: File,
  accessToken: string,
  { prompt, signal, durationMs = 0 }: TranscriptionOptions = {},
): TranscriptionRequest {
  const body = new FormData();
  body.append('file', file, file.name);
  body.append('model', TRANSCRIPTION_MODEL);
  body.append('response_format', 'json');
  body.append('prompt', prompt?.trim() || DEFAULT_DICTATION_PROMPT);
  const headers: Record<string, string> = { Authorization: `Bearer ${accessToken}` };
  if (durationMs > 0) headers[DURATION_HEADER] = String(durationMs);
  return { url: `${baseUrl}${TRANSCRIPTION_ROUTE}`, init: { method: 'POST', headers, body, signal } };
}

/** The server's own message of a failed answer, or a text naming its status. */
export function transcriptionErrorText(status: number, contentType: string | null, body: string): string {
  if ((contentType ?? '').includes('application/json')) {
    try {
      const message = (JSON.parse(body) as { error?: { message?: unknown } } | null)?.error?.message;
      if (typeof message === 'string' && message.trim() !== '') return message.trim();
    } catch {
      // fall through to the body text
    }
  }
  const trimmed = body.trim();
  if (trimmed !== '' && !(contentType ?? '').includes('application/json')) return trimmed;
  return `Transcription failed (${status}).`;
}

/** The trimmed transcript of a successful answer's body. */
export function readTranscript(body: string): string {
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    throw new Error(TEXTS.unreadable);
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) throw new Error(TEXTS.noText);
  const text = (value as { text?: unknown }).text;
  if (typeof text !== 'string') throw new Error(TEXTS.noText);
  const trimmed = text.trim();
  if (trimmed === '') throw new Error(TEXTS.noSpeech);
  return trimmed;
}

export async function transcribeAudio(
  file: File,
  options: TranscriptionOptions,
  services: TranscriptionServices,
): Promise<string> {
  if (file.size > MAX_DICTATION_BYTES) throw new Error(TEXTS.tooLong);
  const baseUrl = services.baseUrl();
  if (!baseUrl) throw new Error(TEXTS.notConfigured);
  const response = await services.authorizedFetch((token) => {
    const { url, init } = buildTranscriptionRequest(baseUrl, file, token, options);
    return fetch(url, init);
  }, options.signal);
  const body = await response.text();
  if (response.status === 401) throw new Error(errorMessageFromBody(body, TEXTS.unauthorized));
  if (!response.ok) throw new Error(transcriptionErrorText(response.status, response.headers.get('content-type'), body));
  return readTranscript(body);
}
