// Our own small usage-analytics client: one JSON event per request to the configured ingest address. With
// no project key or address it sends nothing. It records no sessions: the recording operations exist so
// the consent logic can call them, and do nothing.

export interface AnalyticsClientOptions {
  key: string;
  host: string;
  /** Start opted out of capturing (the user has not allowed usage analytics). */
  optedOut: boolean;
  fetch?: typeof fetch;
}

export interface AnalyticsEventBody {
  key: string;
  event: string;
  distinctId: string;
  /** False for anonymous visitors: the service keeps person profiles only for identified users. */
  identified: boolean;
  properties: Record<string, unknown>;
  timestamp: string;
}

export const PAGE_VIEW_EVENT = 'page_view';
export const PAGE_LEAVE_EVENT = 'page_leave';
export const IDENTIFY_EVENT = 'identify';

export class AnalyticsClient {
  private optedOut: boolean;
  private distinctId: string = crypto.randomUUID();
  private identified = false;
  private pageViewSent = false;
  private readonly endpoint: string | null;
  private readonly fetchImpl: typeof fetch;

  constructor(private readonly options: AnalyticsClientOptions) {
    this.optedOut = options.optedOut;
    this.endpoint = options.key && options.host ? `${options.host.replace(/\/+$/, '')}/capture` : null;
    this.fetchImpl = options.fetch ?? ((...args) => globalThis.fetch(...args));
  }

  /** Page views and leaves are captured by themselves from here on, while opted in. */
  start(): void {
    if (!this.optedOut) void this.capturePageView().catch(() => {});
    if (typeof window !== 'undefined') {
      window.addEventListener('pagehide', () => {
        if (!this.optedOut) void this.send(PAGE_LEAVE_EVENT, this.pageProperties(), true).catch(() => {});
      });
    }
  }

  hasOptedOut(): boolean {
    return this.optedOut;
  }

  optIn(): void {
    this.optedOut = false;
    // A window whose user allows analytics later still counts its page once.
    void this.capturePageView().catch(() => {});
  }

  optOut(): void {
    this.optedOut = true;
  }

  startSessionRecording(): void {}

  stopSessionRecording(): void {}

  capture(event: string, properties: Record<string, unknown> = {}): Promise<void> {
    if (this.optedOut) return Promise.resolve();
    return this.send(event, properties);
  }

  identify(id: string): Promise<void> {
    this.distinctId = id;
    this.identified = true;
    return this.capture(IDENTIFY_EVENT);
  }

  /** Forgets the identified user; later events are anonymous again. */
  reset(): void {
    this.distinctId = crypto.randomUUID();
    this.identified = false;
  }

  private capturePageView(): Promise<void> {
    if (this.pageViewSent || this.optedOut) return Promise.resolve();
    this.pageViewSent = true;
    return this.send(PAGE_VIEW_EVENT, this.pageProperties());
  }

  // The path only: a query can carry tokens (the print preview's, for one).
  private pageProperties(): Record<string, unknown> {
    return { path: typeof location === 'undefined' ? '' : location.pathname };
  }

  private async send(event: string, properties: Record<string, unknown>, keepalive = false): Promise<void> {
    if (!this.endpoint) return;
    const body: AnalyticsEventBody = {
      key: this.options.key,
      event,
      distinctId: this.distinctId,
      identified: this.identified,
      properties,
      timestamp: new Date().toISOString(),
    };
    const response = await this.fetchImpl(this.endpoint, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      keepalive,
    });
    if (!response.ok) throw new Error(`Analytics service answered ${response.status}`);
  }
}
