// The bot-check service: its challenge script, loaded once per window, and the controller of one widget.

/** The service's name as its errors and ours mention it. */
export const BOT_CHECK_PRODUCT = 'Botcheck';
/** The global object that the service's script installs. */
export const BOT_CHECK_GLOBAL = 'botcheck';
const CALLBACK_PREFIX = '__elvoraBotCheckLoaded_';
const GAP_WATCH_MS = 5000;
const GAP_MIN_HEIGHT_PX = 10;

export interface BotCheckRenderOptions {
  sitekey: string;
  theme: 'auto';
  execution: 'execute';
  appearance: 'execute';
  callback: (token: string) => void;
  'error-callback': (code?: string) => void;
  'timeout-callback': () => void;
}

export interface BotCheckApi {
  render(container: HTMLElement, options: BotCheckRenderOptions): string;
  execute(container: HTMLElement): void;
  reset(widgetId: string): void;
  remove(widgetId: string): void;
}

export interface BotCheckController {
  /** Runs a challenge; gives its token. */
  execute(): Promise<string>;
  reset(): void;
}

type GlobalWithBotCheck = Record<string, unknown>;

export function botCheckApi(): BotCheckApi | null {
  const api = (globalThis as GlobalWithBotCheck)[BOT_CHECK_GLOBAL];
  return api && typeof api === 'object' ? (api as BotCheckApi) : null;
}

let loading: Promise<BotCheckApi> | null = null;

function callbackName(): string {
  let suffix = '';
  while (suffix.length < 7) suffix += Math.floor(Math.random() * 36).toString(36);
  return CALLBACK_PREFIX + suffix;
}

/** Loads the service's script with explicit rendering; a failed load is forgotten so a later call retries. */
export function loadBotCheckScript(scriptUrl: string): Promise<BotCheckApi> {
  if (loading) return loading;
  const present = botCheckApi();
  if (present) {
    loading = Promise.resolve(present);
    return loading;
  }
  const name = callbackName();
  const holder = globalThis as GlobalWithBotCheck;
  loading = new Promise<BotCheckApi>((resolve, reject) => {
    holder[name] = () => {
      delete holder[name];
      const api = botCheckApi();
      if (api) resolve(api);
      else fail(new Error(`The ${BOT_CHECK_PRODUCT} script loaded without its service`));
    };
    const fail = (error: Error) => {
      delete holder[name];
      loading = null;
      reject(error);
    };
    const script = document.createElement('script');
    script.async = true;
    script.defer = true;
    script.src = `${scriptUrl}${scriptUrl.includes('?') ? '&' : '?'}render=explicit&onload=${name}`;
    script.onerror = () => {
      script.remove();
      fail(new Error(`The ${BOT_CHECK_PRODUCT} script could not be loaded`));
    };
    document.head.appendChild(script);
  });
  return loading;
}

/** Forgets the window's load; for tests. */
export function forgetBotCheckLoad(): void {
  loading = null;
}

interface Pending {
  resolve: (token: string) => void;
  reject: (error: Error) => void;
}

/**
 * One rendered widget: at most one pending challenge, and a watch that opens a gap below the widget once
 * the service shows an interactive challenge in it.
 */
export class BotCheckWidgetControl implements BotCheckController {
  private widgetId: string | null = null;
  private pending: Pending | null = null;
  private watchFrame: number | null = null;

  constructor(
    private readonly container: HTMLElement,
    private readonly siteKey: string,
    private readonly setGap: (gap: boolean) => void,
  ) {}

  render(api: BotCheckApi): void {
    this.widgetId = api.render(this.container, {
      sitekey: this.siteKey,
      theme: 'auto',
      execution: 'execute',
      appearance: 'execute',
      callback: (token) => this.settle((p) => p.resolve(token)),
      'error-callback': (code) =>
        this.settle((p) =>
          p.reject(
            new Error(code ? `${BOT_CHECK_PRODUCT} error: ${code}` : `The ${BOT_CHECK_PRODUCT} challenge failed`),
          ),
        ),
      'timeout-callback': () => this.settle((p) => p.reject(new Error(`The ${BOT_CHECK_PRODUCT} check timed out`))),
    });
  }

  execute(): Promise<string> {
    const api = botCheckApi();
    if (!api || this.widgetId === null) {
      return Promise.reject(new Error(`The ${BOT_CHECK_PRODUCT} widget is not ready`));
    }
    this.settle((p) => p.reject(new Error('Cancelled by new challenge')));
    const widgetId = this.widgetId;
    this.quietReset(api, widgetId);
    const challenge = new Promise<string>((resolve, reject) => (this.pending = { resolve, reject }));
    try {
      api.execute(this.container);
      this.watchForChallenge();
    } catch (error) {
      this.quietReset(api, widgetId);
      this.settle((p) => p.reject(error instanceof Error ? error : new Error(String(error))));
    }
    return challenge;
  }

  reset(): void {
    this.stopWatch();
    this.setGap(false);
    const api = botCheckApi();
    if (api && this.widgetId !== null) this.quietReset(api, this.widgetId);
  }

  dispose(): void {
    this.stopWatch();
    this.settle((p) => p.reject(new Error(`The ${BOT_CHECK_PRODUCT} widget was unmounted`)));
    const api = botCheckApi();
    if (api && this.widgetId !== null) {
      try {
        api.remove(this.widgetId);
      } catch (error) {
        console.error('[auth] bot check remove failed:', error);
      }
    }
    this.widgetId = null;
  }

  private settle(finish: (pending: Pending) => void): void {
    const pending = this.pending;
    if (!pending) return;
    this.pending = null;
    finish(pending);
  }

  private quietReset(api: BotCheckApi, widgetId: string): void {
    try {
      api.reset(widgetId);
    } catch {
      // A widget that cannot be reset is reset by the next render of the service.
    }
  }

  private watchForChallenge(): void {
    this.stopWatch();
    const started = performance.now();
    const look = () => {
      this.watchFrame = null;
      if (this.container.getBoundingClientRect().height > GAP_MIN_HEIGHT_PX) {
        this.setGap(true);
        return;
      }
      if (performance.now() - started < GAP_WATCH_MS) this.watchFrame = requestAnimationFrame(look);
    };
    this.watchFrame = requestAnimationFrame(look);
  }

  private stopWatch(): void {
    if (this.watchFrame !== null) cancelAnimationFrame(this.watchFrame);
    this.watchFrame = null;
  }
}

/** Stands in when no bot-check service is configured: sign-in goes ahead with an empty token. */
export const NO_BOT_CHECK: BotCheckController = {
  execute: async () => '',
  reset: () => {},
};
