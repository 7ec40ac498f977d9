// What the three cloud model clients share: the callbacks they report through, the cloud service they
// send to, and how a failed answer becomes an error.
import { errorMessageFromBody } from '$lib/recording/errorMessageFromBody';
import { markAnswerStep } from './answerMarks';
import type { WorkmateBlock } from './metadata';

export interface StreamCompletion {
  blocks: WorkmateBlock[];
  stopReason: string;
  container?: string | null;
}

export interface StreamCallbacks {
  onTextDelta(text: string): void;
  onThinkingDelta(text: string): void;
  onBlockStart(index: number, type: string, name?: string): void;
  onBlockStop(index: number, type: string, name?: string): void;
  onComplete(completion: StreamCompletion): void;
  onError(error: WorkmateStreamError): void;
}

export class WorkmateStreamError extends Error {
  readonly isRateLimit: boolean;
  readonly retryAfterSeconds?: number;

  constructor(message: string, rateLimit?: { retryAfterSeconds: number }) {
    super(message);
    this.name = 'WorkmateStreamError';
    this.isRateLimit = rateLimit !== undefined;
    if (rateLimit) this.retryAfterSeconds = rateLimit.retryAfterSeconds;
  }
}

export const CLOUD_UNAVAILABLE = "Workmate's cloud models are unavailable — no cloud service is configured.";
/** A stream that ended without its provider's closing event: what came is not a whole answer. */
export const STREAM_CUT = 'The answer stopped before it was complete. Please try again.';
export const RATE_LIMITED = 'Rate limited. Please wait a moment and try again.';
const DEFAULT_RETRY_SECONDS = 30;

/** The 429 answer as an error, with the wait its "retry-after" header names (30 s when unusable). */
export function rateLimitError(answer: Response, _body: string, now: () => number = Date.now): WorkmateStreamError {
  return new WorkmateStreamError(RATE_LIMITED, { retryAfterSeconds: retryAfterSeconds(answer.headers.get('retry-after'), now()) });
}

export function retryAfterSeconds(header: string | null, nowMs: number): number {
  if (header === null) return DEFAULT_RETRY_SECONDS;
  const text = header.trim();
  if (/^[+]?(\d+\.?\d*|\.\d+)$/.test(text)) {
    const seconds = Number(text);
    return seconds > 0 ? Math.ceil(seconds) : DEFAULT_RETRY_SECONDS;
  }
  const at = Date.parse(text);
  if (Number.isNaN(at)) return DEFAULT_RETRY_SECONDS;
  return Math.max(1, Math.ceil((at - nowMs) / 1000));
}

/** The cloud service as the clients see it; the default is the shell's settings and account session. */
export interface CloudServices {
  /** Base address without a trailing slash; "" when none is configured. */
  baseUrl(): string;
  /** Sends with the session's token, refreshing it once on a 401; null when there is no account service. */
  send(request: (accessToken: string | null) => Promise<Response>, signal?: AbortSignal): Promise<Response>;
}

let cloudServices: CloudServices | null = null;

export function setCloudServices(services: CloudServices | null): void {
  cloudServices = services;
}

let programServices: CloudServices | null = null;
let loadingProgramServices: Promise<CloudServices> | null = null;

/** Loads the program's cloud services once; an answer asks for them early, so its request goes out at once. */
export function prepareCloudServices(): Promise<CloudServices> {
  loadingProgramServices ??= defaultCloudServices().then(
    (services) => (programServices = services),
    (error: unknown) => {
      loadingProgramServices = null;
      throw error;
    },
  );
  return loadingProgramServices;
}

async function defaultCloudServices(): Promise<CloudServices> {
  const [{ authorizedFetch, cloudApiBaseUrl }, { accountClient }] = await Promise.all([
    import('$lib/auth/authorizedFetch'),
    import('$lib/auth/session.svelte'),
  ]);
  return {
    baseUrl: cloudApiBaseUrl,
    // A local profile has no account service and so no token: its requests go without one.
    send: (request, signal) => (accountClient() ? authorizedFetch((token) => request(token), signal) : request(null)),
  };
}

export interface ProviderTexts {
  unauthorized: string;
  errorPrefix: string;
}

function isAbort(signal: AbortSignal | undefined): boolean {
  return signal?.aborted === true;
}

/**
 * Posts one streaming request and hands the answer's body to `read`. Reports exactly one error or
 * nothing: nothing at all once the signal is aborted.
 */
export async function postStreaming(
  route: string,
  body: unknown,
  headers: Record<string, string>,
  texts: ProviderTexts,
  callbacks: StreamCallbacks,
  signal: AbortSignal | undefined,
  read: (body: ReadableStream<Uint8Array>) => Promise<void>,
): Promise<void> {
  try {
    const services = cloudServices ?? programServices ?? (await prepareCloudServices());
    const base = services.baseUrl();
    if (!base) return void callbacks.onError(new WorkmateStreamError(CLOUD_UNAVAILABLE));
    const json = JSON.stringify(body);
    markAnswerStep('request');
    const answer = await services.send(
      (token) =>
        fetch(base + route, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}), ...headers },
          body: json,
          signal,
        }),
      signal,
    );
    markAnswerStep('headers');
    if (isAbort(signal)) return;
    if (!answer.ok) {
      const text = await answer.text().catch(() => '');
      if (isAbort(signal)) return;
      if (answer.status === 401) return void callbacks.onError(new WorkmateStreamError(errorMessageFromBody(text, texts.unauthorized)));
      if (answer.status === 429) return void callbacks.onError(rateLimitError(answer, text));
      // The provider's own message when the body carries one, else the body as it came.
      return void callbacks.onError(new WorkmateStreamError(`${texts.errorPrefix}${answer.status}: ${errorMessageFromBody(text, text)}`));
    }
    if (!answer.body) return void callbacks.onError(new WorkmateStreamError(`${texts.errorPrefix}${answer.status}: empty body`));
    try {
      await read(answer.body);
    } catch (error) {
      // A connection lost mid-answer is the same early end as a stream that stops short.
      if (isAbort(signal) || error instanceof WorkmateStreamError) throw error;
      throw new WorkmateStreamError(STREAM_CUT);
    }
  } catch (error) {
    if (isAbort(signal)) return;
    callbacks.onError(error instanceof WorkmateStreamError ? error : new WorkmateStreamError(error instanceof Error ? error.message : String(error)));
  }
}

/** Parses a tool's input text; empty or unreadable input is an empty object. */
export function parseToolInput(text: string): Record<string, unknown> {
  if (!text) return {};
  try {
    const value = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

export function asRecord(value: unknown): Record<string, unknown> {
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}
