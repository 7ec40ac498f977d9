// A stand-in for the native side of the bridge: it reads the page's 'elvora:req' events and answers the
// way the host's isolated script does, with string details dispatched on `document`.

export interface HostRequest {
  id: number;
  cmd: string;
  args?: unknown;
  bytes?: string;
}

type Handler = (request: HostRequest) => unknown;

export class HostError {
  constructor(readonly text: string) {}
}

export class FakeHost {
  readonly requests: HostRequest[] = [];
  /** Requests waiting for a manual `answer` when `autoReply` is off. */
  readonly held: HostRequest[] = [];
  autoReply = true;
  private readonly handlers = new Map<string, Handler>();
  private nextListenerId = 100;

  constructor() {
    document.addEventListener('elvora:req', this.onRequest);
    this.handle('plugin:event|listen', () => this.nextListenerId++);
    this.handle('plugin:event|unlisten', () => null);
  }

  dispose(): void {
    document.removeEventListener('elvora:req', this.onRequest);
  }

  /** Answers `cmd` with the handler's value; throwing a HostError answers with its text as the error. */
  handle(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  commands(): string[] {
    return this.requests.map((request) => request.cmd);
  }

  answer(request: HostRequest): void {
    const handler = this.handlers.get(request.cmd);
    if (!handler) {
      this.dispatch('elvora:rep', { id: request.id, ok: false, error: `Command ${request.cmd} not found` });
      return;
    }
    try {
      this.dispatch('elvora:rep', { id: request.id, ok: true, value: handler(request) ?? null });
    } catch (error) {
      if (!(error instanceof HostError)) throw error;
      this.dispatch('elvora:rep', { id: request.id, ok: false, error: error.text });
    }
  }

  emit(event: string, payload: unknown): void {
    this.dispatch('elvora:event', { event, payload });
  }

  sendOnChannel(channel: number, message: unknown): void {
    this.dispatch('elvora:channel', { channel, message });
  }

  /** Dispatches a reply detail as given, for malformed or unmatched replies. */
  rawReply(detail: unknown): void {
    document.dispatchEvent(new CustomEvent('elvora:rep', { detail }));
  }

  private dispatch(type: string, body: unknown): void {
    document.dispatchEvent(new CustomEvent(type, { detail: JSON.stringify(body) }));
  }

  private readonly onRequest = (event: Event): void => {
    const detail = (event as CustomEvent<unknown>).detail;
    if (typeof detail !== 'string') throw new Error('the page sent a request that is not a string');
    const request = JSON.parse(detail) as HostRequest;
    this.requests.push(request);
    if (!this.autoReply) {
      this.held.push(request);
      return;
    }
    // The real host answers later, from its own loop.
    setTimeout(() => this.answer(request), 0);
  };
}
