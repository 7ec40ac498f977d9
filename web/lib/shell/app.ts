// The application's entry module: the route table and hooks that the router starts with.
import '$lib/styles/app.css';
// The Workbench view, for the canvas to mount in its Workbench elements.
import '$lib/components/workbench/workbenchViewHost';
// The browser tiles, for the canvas to restore and drive its tile elements.
import '$lib/browser/register';
import type { AppEntry, RouteDefinition } from './routing';
import { setupAnalytics } from '$lib/diagnostics/analytics';
import { setupCrashReports } from '$lib/diagnostics/crashReports';
import { getDiagnosticsSettings } from '$lib/settings/settingsStore.svelte';
import { handleError, init } from './hooks';
import { installTooltips } from './tooltips';

// Start code, in this order: a copy of the diagnostics choices (the settings store above has loaded and
// mirrored them by now), the crash-report client, then analytics. Diagnostics never stop a window starting.
const diagnostics = getDiagnosticsSettings();
for (const [name, setUp] of [
  ['crash reports', () => setupCrashReports()],
  ['analytics', () => setupAnalytics(diagnostics)],
] as const) {
  try {
    setUp();
  } catch (error) {
    console.error(`[diagnostics] ${name} set-up failed:`, error);
  }
}

// Every window draws its own tooltips; the host shows none of the engine's in app windows.
if (typeof document !== 'undefined') installTooltips();

export const routes: Record<string, RouteDefinition> = {
  '/': { page: () => import('../../routes/HomePage.svelte') },
  '/capture': {
    layouts: [() => import('../../routes/capture/CaptureLayout.svelte')],
    page: () => import('../../routes/capture/CapturePage.svelte'),
  },
  '/drawing-overlay': { page: () => import('../../routes/drawing-overlay/DrawingOverlayPage.svelte') },
  '/print-preview': { page: () => import('../../routes/print-preview/PrintPreviewPage.svelte') },
};

export const rootLayout: AppEntry['rootLayout'] = () => import('../../routes/RootLayout.svelte');
export const errorPage: AppEntry['errorPage'] = () => import('../../routes/ErrorPage.svelte');
export const hooks: AppEntry['hooks'] = { init, handleError };
