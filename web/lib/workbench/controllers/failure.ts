import { ApiError, errorText } from '$lib/api/callCommand';

/** The host's own error text of a failed command, as the user should read it. */
export function failureText(error: unknown): string {
  return error instanceof ApiError ? errorText(error.cause) : errorText(error);
}
