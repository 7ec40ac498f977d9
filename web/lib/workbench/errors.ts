// The text of a failure as the user reads it: the host's error text, or an Error's message.
export const errorMessage = (error: unknown): string =>
  typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
