// Types of the loopback transcription service, for the front end's TypeScript tests.
export type TranscriptionPart =
  | { name: string; value: string }
  | { name: string; filename: string; type: string; size: number };

export interface TranscriptionRequestRecord {
  authorization: string;
  durationMs: number | null;
  parts: TranscriptionPart[];
}

export interface TranscriptionPeer {
  url: string;
  requests: TranscriptionRequestRecord[];
  answerNext(answer: { status: number; body: unknown; contentType?: string }): void;
  close(): Promise<void>;
}

export const TRANSCRIPTION_ROUTE: string;

export function startTranscriptionPeer(options?: {
  text?: string;
  accountUrl?: string | null;
  accountKey?: string;
}): Promise<TranscriptionPeer>;
