import { invoke } from '$lib/bridge';

/** A failed command: the message reads "<operation> failed: <error text>". */
export class ApiError extends Error {
  readonly operation: string;
  override readonly cause: unknown;

  constructor(operation: string, cause: unknown) {
    super(`${operation} failed: ${errorText(cause)}`);
    this.name = 'ApiError';
    this.operation = operation;
    this.cause = cause;
  }
}

/** The text of a failure as it came: the host's error text, or an Error's message. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

/**
 * Calls a command and answers its result unchanged. A failure leaves one console line and is raised as an
 * ApiError labelled with `operation`; nothing is retried.
 */
export async function callCommand<T>(operation: string, command: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return args === undefined ? await invoke<T>(command) : await invoke<T>(command, args);
  } catch (error) {
    console.error('[API] operation failed:', { operation, error });
    throw new ApiError(operation, error);
  }
}
