// Requests to the cloud service with the session's bearer token, and one refresh on an expired token.
import { serviceSettings } from '$lib/bridge';
import { accountClient } from './session.svelte';

export const NOT_SIGNED_IN = 'Not signed in. Please sign in to continue.';

/** The cloud service's base address without a trailing slash; callers append their own route. */
export function cloudApiBaseUrl(): string {
  return serviceSettings().cloudApiBaseUrl.replace(/\/+$/, '');
}

/**
 * Sends the caller's request with the current access token. On a 401 the session is refreshed once and the
 * request sent once more; its answer, whatever the status, is the result.
 */
export async function authorizedFetch(
  send: (accessToken: string) => Promise<Response>,
  signal?: AbortSignal,
): Promise<Response> {
  const client = accountClient();
  if (!client) throw new Error(NOT_SIGNED_IN);
  const current = await client.getSession();
  const token = current.error ? null : current.data.session?.access_token;
  if (!token) throw new Error(NOT_SIGNED_IN);

  const first = await send(token);
  if (first.status !== 401 || signal?.aborted) return first;

  let fresh: string | null = null;
  try {
    const refreshed = await client.refreshSession();
    fresh = refreshed.error ? null : (refreshed.data.session?.access_token ?? null);
  } catch {
    fresh = null;
  }
  if (!fresh || signal?.aborted) return first;
  try {
    await first.body?.cancel();
  } catch {
    // The first answer is dropped either way.
  }
  return send(fresh);
}
