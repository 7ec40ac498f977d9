// Error texts of the recorder, as the pages show them.

export const MAX_ERROR_LENGTH = 100;

export function shortenErrorText(text: string): string {
  return text.length > MAX_ERROR_LENGTH ? `${text.slice(0, MAX_ERROR_LENGTH)}...` : text;
}

function errorName(error: unknown): string | null {
  if (error && typeof error === 'object' && 'name' in error && typeof error.name === 'string') return error.name;
  return null;
}

/** What a failed start tells the user: device errors by name, anything else by its message. */
export function startErrorText(error: unknown): string {
  const isErrorObject = error instanceof Error || (typeof DOMException !== 'undefined' && error instanceof DOMException);
  const name = errorName(error);
  if (name === 'NotFoundError') return 'No microphone found';
  if (name === 'NotAllowedError' || !isErrorObject) return 'Microphone access denied';
  return (error as Error).message;
}

/** The message of a failure of any kind. */
export function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  return String(error);
}
