import { errorText } from '$lib/api/callCommand';

/** The host's own error text of a failed command, without the wrapper's "<operation> failed:" prefix. */
export function failureText(error: unknown): string {
  return error instanceof Error && 'cause' in error ? errorText(error.cause) : errorText(error);
}

/** Runs `work` and reports its failure's text, or null once it succeeds; a failure answers undefined. */
export async function attempt<T>(work: () => Promise<T>, report: (text: string | null) => void): Promise<T | undefined> {
  try {
    const value = await work();
    report(null);
    return value;
  } catch (error) {
    report(failureText(error));
    return undefined;
  }
}
