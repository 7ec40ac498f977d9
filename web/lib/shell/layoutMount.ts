// What the root layout does once its first render is on screen.
import { currentWindowLabel, isMaximized, onResized } from '$lib/bridge';
import { loadSession } from '$lib/auth/session.svelte';
import { groups } from '$lib/stores/groups.svelte';
import { ideas } from '$lib/stores/ideas.svelte';
import { authState, isWindowMaximized, SESSIONLESS_WINDOWS } from '$lib/stores/shell.svelte';
import { revealMainWindow } from './reveal';

/** Windows that show their page alone: no shell, no sign-in gate, no notices. */
export const BARE_PATHS = ['/capture', '/print-preview'];

export function rendersBare(path: string): boolean {
  return BARE_PATHS.some((prefix) => path.startsWith(prefix));
}

function refreshMaximized(): void {
  isMaximized().then(
    (maximized) => {
      isWindowMaximized.current = maximized;
    },
    (error: unknown) => console.error('[layout] window state query failed:', error),
  );
}

/** Runs the mount steps; answers the cleanup to run when the layout goes away. */
export function mountRootLayout(): () => void {
  const label = currentWindowLabel();
  if (SESSIONLESS_WINDOWS.includes(label)) {
    authState.current = 'authenticated';
  } else {
    loadSession().catch((error: unknown) => console.error('[layout] loadSession failed:', error));
    // Loaded whatever the session state; the stores report their own failures.
    void ideas.load();
    void groups.load();
  }
  refreshMaximized();
  const stopResize = onResized(refreshMaximized);
  if (label === 'main') void revealMainWindow();
  return stopResize;
}
