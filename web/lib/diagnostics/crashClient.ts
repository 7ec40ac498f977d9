// The front end's crash-report client. It speaks the native client's wire format (the same project
// address form, store path, auth header and event body), so one collector serves both sides. With no
// project address configured it is never started and nothing is sent.

export interface CrashException {
  type: string;
  value: string;
  stacktrace?: string;
  mechanism?: { type: string; handled: boolean };
}

export interface CrashEvent {
  event_id?: string;
  timestamp?: string;
  platform?: string;
  level?: 'fatal' | 'error' | 'warning' | 'info';
  environment?: string;
  message?: string;
  exception?: { values: CrashException[] };
  breadcrumbs?: { values: unknown[] };
  tags?: Record<string, string>;
  contexts?: Record<string, unknown>;
  extra?: Record<string, unknown>;
  request?: { url?: string; headers?: Record<string, string> };
  user?: Record<string, unknown>;
  [member: string]: unknown;
}

export interface CrashReportEndpoint {
  storeUrl: string;
  publicKey: string;
}

export interface CrashClientOptions {
  dsn: string;
  environment: string;
  /** Share of performance traces to send; this client sends none whatever it is. */
  tracesSampleRate?: number;
  /** Runs on every event before it is sent; null drops the event. */
  beforeSend: (event: CrashEvent) => CrashEvent | null;
  fetch?: typeof fetch;
}

/** Names this client in the auth header, as the release does for the native client. */
export const CRASH_CLIENT_NAME = 'elvora-frontend';

/** "<scheme>://<32 hex key>@<host>/<project>" → the store address and key; null for anything else. */
export function parseCrashReportDsn(dsn: string): CrashReportEndpoint | null {
  const match = /^(https?):\/\/([0-9a-fA-F]{32})@([^/]+)\/(.*?)\/?$/.exec(dsn);
  if (!match || match[4] === '') return null;
  return { storeUrl: `${match[1]}://${match[3]}/api/${match[4]}/store/`, publicKey: match[2] };
}

function newEventId(): string {
  return crypto.randomUUID().replaceAll('-', '');
}

/** The exception record of a thrown value or rejection reason. */
export function exceptionFrom(error: unknown, mechanism: string): CrashException {
  const handled = false;
  if (error instanceof Error) {
    return {
      type: error.name || 'Error',
      value: error.message,
      ...(error.stack ? { stacktrace: error.stack } : {}),
      mechanism: { type: mechanism, handled },
    };
  }
  return { type: 'Error', value: error === undefined ? '' : String(error), mechanism: { type: mechanism, handled } };
}

export class CrashClient {
  private readonly pending = new Set<Promise<boolean>>();
  private readonly fetchImpl: typeof fetch;

  constructor(
    private readonly endpoint: CrashReportEndpoint,
    private readonly options: CrashClientOptions,
  ) {
    this.fetchImpl = options.fetch ?? ((...args) => globalThis.fetch(...args));
  }

  /** Fills in the client's fields, runs the filter and sends; resolves true once the collector took it. */
  capture(partial: CrashEvent): Promise<boolean> {
    const event: CrashEvent = {
      event_id: newEventId(),
      timestamp: new Date().toISOString(),
      platform: 'javascript',
      level: 'error',
      environment: this.options.environment,
      breadcrumbs: { values: [] },
      tags: {},
      contexts: {},
      extra: {},
      request: pageRequest(),
      ...partial,
    };
    let filtered: CrashEvent | null;
    try {
      filtered = this.options.beforeSend(event);
    } catch {
      filtered = null;
    }
    if (filtered === null) return Promise.resolve(false);
    const sent = this.send(filtered);
    this.pending.add(sent);
    void sent.finally(() => this.pending.delete(sent));
    return sent;
  }

  /** Resolves true when everything queued was delivered within the time, false otherwise. */
  async flush(timeoutMs: number): Promise<boolean> {
    const waiting = [...this.pending];
    if (waiting.length === 0) return true;
    return withTimeout(
      Promise.all(waiting).then((results) => results.every(Boolean)),
      timeoutMs,
    );
  }

  private async send(event: CrashEvent): Promise<boolean> {
    try {
      const response = await this.fetchImpl(this.endpoint.storeUrl, {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          'X-Crash-Report-Auth': `key=${this.endpoint.publicKey}, client=${CRASH_CLIENT_NAME}`,
        },
        body: JSON.stringify(event),
      });
      return response.ok;
    } catch {
      return false;
    }
  }
}

function pageRequest(): CrashEvent['request'] {
  try {
    return { url: location.href, headers: { 'User-Agent': navigator.userAgent } };
  } catch {
    return {};
  }
}

/** The promise's answer, or false when it takes longer than timeoutMs. */
export function withTimeout(promise: Promise<boolean>, timeoutMs: number): Promise<boolean> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), timeoutMs);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      () => {
        clearTimeout(timer);
        resolve(false);
      },
    );
  });
}

let client: CrashClient | null = null;
let windowHandlersInstalled = false;

/** The started client, or null when none is configured. */
export function crashClient(): CrashClient | null {
  return client;
}

/** Starts the client and its capture of uncaught errors and unhandled rejections; answers the client. */
export function initCrashClient(options: CrashClientOptions): CrashClient | null {
  const endpoint = parseCrashReportDsn(options.dsn);
  client = endpoint ? new CrashClient(endpoint, options) : null;
  if (client && !windowHandlersInstalled && typeof window !== 'undefined') {
    windowHandlersInstalled = true;
    window.addEventListener('error', (event: ErrorEvent) => {
      captureCrashException(event.error ?? event.message, 'onerror');
    });
    window.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
      captureCrashException(event.reason, 'onunhandledrejection');
    });
  }
  return client;
}

/** Hands a failure to the client as an unhandled exception. */
export function captureCrashException(error: unknown, mechanism = 'generic'): Promise<boolean> {
  const event: CrashEvent = { level: 'error', exception: { values: [exceptionFrom(error, mechanism)] } };
  return client ? client.capture(event) : Promise.resolve(false);
}

export function captureCrashEvent(event: CrashEvent): Promise<boolean> {
  return client ? client.capture(event) : Promise.resolve(false);
}

export function flushCrashReports(timeoutMs: number): Promise<boolean> {
  return client ? client.flush(timeoutMs) : Promise.resolve(false);
}
