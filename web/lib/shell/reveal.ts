// The main window is created hidden and shown by the host on `window_ready`. It is revealed only once a
// frame has been painted, so the user never sees an unpainted or unmaximised window.
import { windowReady } from '$lib/api/window';
import { maximizeWindow } from './windowControls';

/** How long to wait for painted frames before revealing the window regardless. */
export const FIRST_PAINT_TIMEOUT_MS = 1500;

/**
 * Resolves after two animation frames, or after timeoutMs if frames do not come: a view that is not
 * mapped runs no animation frames, and the window must not stay hidden for ever because of it.
 */
export function waitForFirstPaint(timeoutMs = FIRST_PAINT_TIMEOUT_MS): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const finish = (how: string) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      // The start-up benchmark reads this mark as the page's painted beacon.
      performance.mark(`elvora:first-paint-${how}`);
      resolve();
    };
    performance.mark('elvora:reveal-wait');
    const timer = setTimeout(() => finish('timeout'), timeoutMs);
    requestAnimationFrame(() => requestAnimationFrame(() => finish('frames')));
  });
}

/** Maximises the main window once painted, then asks the host to show it. */
export async function revealMainWindow(): Promise<void> {
  await waitForFirstPaint();
  try {
    await maximizeWindow();
  } catch (error) {
    console.error('[layout] window maximize failed:', error);
  }
  // Not caught: a failure here reaches the page's unhandled-rejection handling, and the window stays
  // hidden until the tray or a second start shows it.
  await windowReady();
}
