// Types of the loopback model service, for the front end's TypeScript tests.
export type ModelProvider = 'anthropic' | 'openai' | 'gemini';

export interface ScriptedAnswer {
  events?: (Record<string, unknown> | string)[];
  status?: number;
  headers?: Record<string, string>;
  body?: unknown;
  firstByteDelayMs?: number;
  eventDelayMs?: number;
  cutAtByte?: number;
  pieces?: number[];
  eventsPerPiece?: number;
}

export interface ModelRequestRecord {
  route: string;
  provider: ModelProvider;
  model: string | null;
  authorization: string | null;
  headers: Record<string, string | string[] | undefined>;
  body: any;
  bytes?: Uint8Array;
  sentBytes?: number;
  /** When the request arrived, and when its body had been read (performance.now() of the peer). */
  arrivedAt: number;
  receivedAt: number;
  firstByteAt?: number;
  lastByteAt?: number;
  /** The 400 body sent for a history whose tool calls and results do not pair. */
  refused?: unknown;
}

export interface ModelServicePeer {
  url: string;
  requests: ModelRequestRecord[];
  hangups: { route: string; sentBytes: number | undefined }[];
  firstBytes: number[];
  answerNext(provider: ModelProvider | null, answer: ScriptedAnswer): void;
  reset(): void;
  close(): Promise<void>;
}

export const MODEL_ROUTES: { anthropic: string; openai: string; gemini: string };
export type ScriptPiece = string | { tool: string; id: string; input?: Record<string, unknown> };
export function openaiEvents(pieces: (ScriptPiece | string[])[]): Record<string, unknown>[];
export function anthropicEvents(pieces: ScriptPiece[]): Record<string, unknown>[];
export function geminiEvents(pieces: ScriptPiece[]): Record<string, unknown>[];
export function unpairedHistory(provider: ModelProvider, body: unknown): Record<string, unknown> | null;
export function encodeEvent(provider: ModelProvider, event: Record<string, unknown> | string): string;
export function startModelService(options?: { accountUrl?: string | null; accountKey?: string }): Promise<ModelServicePeer>;
