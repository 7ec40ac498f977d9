// The router's start module: the index document's start script calls `start` with the entry module.
import { mount } from 'svelte';
import Root from './Root.svelte';
import { loadRoute, type AppEntry } from './routing';

declare global {
  var __elvora: { base: string } | undefined;
}

export async function start(app: AppEntry, target: HTMLElement): Promise<void> {
  app.hooks.init();
  const [rootLayout, errorPage] = await Promise.all([app.rootLayout(), app.errorPage()]);
  const url = new URL(window.location.href);
  const base = globalThis.__elvora?.base ?? '';
  const path = base && url.pathname.startsWith(base) ? url.pathname.slice(base.length) || '/' : url.pathname;
  const route = await loadRoute(app, path, rootLayout.default, errorPage.default);
  mount(Root, {
    target,
    props: { ...route, errorPage: errorPage.default, url, onRenderError: app.hooks.handleError },
  });
}
