// The application's entry module: the route table and hooks that the router starts with.
import '$lib/styles/app.css';
import type { AppEntry, RouteDefinition } from './routing';
import { handleError, init } from './hooks';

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
