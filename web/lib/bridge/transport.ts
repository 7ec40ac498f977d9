// Requests, replies, events and channel messages over DOM CustomEvents. The isolated script of the host
// forwards every 'elvora:req' string to the native side and re-dispatches the native side's answers on
// `document`; this module is the page's half of that exchange.

type Pending = { resolve: (value: unknown) => void; reject: (error: unknown) => void };

export type EventCallback<T> = (event: { event: string; id: number; payload: T }) => void;

const REQUEST = 'elvora:req';
const REPLY = 'elvora:rep';
const EVENT = 'elvora:event';
const CHANNEL = 'elvora:channel';

let nextRequestId = 1;
const pending = new Map<number, Pending>();
const eventHandlers = new Map<string, Map<number, EventCallback<unknown>>>();
const channelHandlers = new Map<number, (message: unknown) => void>();
let installedOn: Document | null = null;

function parseDetail(event: Event): Record<string, unknown> | null {
  const detail = (event as CustomEvent<unknown>).detail;
  if (typeof detail !== 'string') return null;
  try {
    const value: unknown = JSON.parse(detail);
    return value !== null && typeof value === 'object' && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

function onReply(event: Event): void {
  const reply = parseDetail(event);
  if (!reply || typeof reply.id !== 'number') return;
  const waiter = pending.get(reply.id);
  if (!waiter) return;
  pending.delete(reply.id);
  if (reply.ok === true) waiter.resolve(reply.value ?? null);
  else waiter.reject(typeof reply.error === 'string' ? reply.error : 'Unknown error');
}

const EVENT_PREFIX = '{"event":"';

// The event's name read from the front of its text as the host writes it ({"event":"<name>",...});
// null when the text starts otherwise or the name holds an escape.
function leadingEventName(detail: string): string | null {
  if (!detail.startsWith(EVENT_PREFIX)) return null;
  const end = detail.indexOf('"', EVENT_PREFIX.length);
  if (end < 0) return null;
  const name = detail.slice(EVENT_PREFIX.length, end);
  return name.includes('\\') ? null : name;
}

function onEvent(event: Event): void {
  // An event nobody listens to is not parsed: a flood of them costs only this look-up.
  const detail = (event as CustomEvent<unknown>).detail;
  if (typeof detail === 'string') {
    const name = leadingEventName(detail);
    if (name !== null && !eventHandlers.has(name)) return;
  }
  const message = parseDetail(event);
  if (!message || typeof message.event !== 'string') return;
  const handlers = eventHandlers.get(message.event);
  if (!handlers) return;
  // A handler may unlisten while we deliver; iterate over a copy.
  for (const [id, handler] of [...handlers]) {
    handler({ event: message.event, id, payload: message.payload ?? null });
  }
}

function onChannel(event: Event): void {
  const message = parseDetail(event);
  if (!message || typeof message.channel !== 'number') return;
  channelHandlers.get(message.channel)?.(message.message ?? null);
}

function ensureInstalled(): void {
  if (installedOn === document) return;
  installedOn = document;
  document.addEventListener(REPLY, onReply);
  document.addEventListener(EVENT, onEvent);
  document.addEventListener(CHANNEL, onChannel);
}

function send(message: Record<string, unknown>): Promise<unknown> {
  ensureInstalled();
  const id = nextRequestId++;
  const result = new Promise<unknown>((resolve, reject) => pending.set(id, { resolve, reject }));
  let detail: string;
  try {
    detail = JSON.stringify({ id, ...message });
  } catch (error) {
    pending.delete(id);
    return Promise.reject(error instanceof Error ? error.message : String(error));
  }
  document.dispatchEvent(new CustomEvent(REQUEST, { detail }));
  return result;
}

/** Calls a command or a `plugin:<area>|<operation>`; rejects with the native error text. */
export function invoke<T = unknown>(cmd: string, args: unknown = {}): Promise<T> {
  return send({ cmd, args }) as Promise<T>;
}

/** Calls a command that takes raw bytes instead of a JSON argument object. */
export function invokeWithBytes<T = unknown>(cmd: string, bytes: Uint8Array): Promise<T> {
  return send({ cmd, bytes: bytesToBase64(bytes) }) as Promise<T>;
}

export function addEventHandler(event: string, id: number, handler: EventCallback<unknown>): void {
  ensureInstalled();
  let handlers = eventHandlers.get(event);
  if (!handlers) eventHandlers.set(event, (handlers = new Map()));
  handlers.set(id, handler);
}

export function removeEventHandler(event: string, id: number): boolean {
  const handlers = eventHandlers.get(event);
  if (!handlers?.delete(id)) return false;
  if (handlers.size === 0) eventHandlers.delete(event);
  return true;
}

export function addChannelHandler(id: number, handler: (message: unknown) => void): void {
  ensureInstalled();
  channelHandlers.set(id, handler);
}

export function removeChannelHandler(id: number): void {
  channelHandlers.delete(id);
}

function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}
