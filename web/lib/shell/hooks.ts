// The router's hooks: `init` runs once before the root layout is loaded, `handleError` for every error
// met while loading or rendering a route.
import { appVersion } from '$lib/bridge';

let loadedAppVersion = 'unknown';

/** The version of the compiled configuration, "unknown" until the host has answered. */
export const currentAppVersion = () => loadedAppVersion;

export function init(): void {
  // Not awaited: nothing on the start path waits for the host.
  appVersion().then(
    (version) => {
      loadedAppVersion = version;
    },
    (error: unknown) => console.warn('[app-version] version request failed:', error),
  );
}

export function handleError(error: unknown, status: number): void {
  console.error(`[router] ${status}:`, error);
}
