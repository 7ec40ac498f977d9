import type { Component } from 'svelte';

// Layouts, pages and the error page take different props; only the route table knows which is which.
export type AnyComponent = Component<any>;
export type ComponentLoader = () => Promise<{ default: AnyComponent }>;

export interface RouteDefinition {
  /** Layouts inside the root layout, outer first. */
  layouts?: ComponentLoader[];
  page: ComponentLoader;
}

export interface AppHooks {
  /** Runs once, before the root layout is loaded. */
  init: () => void;
  /** Runs for every error met while loading or rendering a route. */
  handleError: (error: unknown, status: number) => void;
}

/** What the application's entry module exports to the router. */
export interface AppEntry {
  routes: Readonly<Record<string, RouteDefinition>>;
  rootLayout: ComponentLoader;
  errorPage: ComponentLoader;
  hooks: AppHooks;
}

export interface RouteError {
  status: number;
  message: string;
}

/** The components to render for a path: the layouts outer first (the root layout among them) and the page. */
export interface LoadedRoute {
  layouts: AnyComponent[];
  page: AnyComponent;
  error: RouteError | null;
}

export const NOT_FOUND: RouteError = { status: 404, message: 'Not Found' };
export const INTERNAL_ERROR: RouteError = { status: 500, message: 'Internal Error' };

/**
 * Loads the components of the route that matches `path` exactly. An unmatched path, or a route whose
 * modules fail to load, gets the error page inside the root layout.
 */
export async function loadRoute(
  app: AppEntry,
  path: string,
  rootLayout: AnyComponent,
  errorPage: AnyComponent,
): Promise<LoadedRoute> {
  const route = Object.hasOwn(app.routes, path) ? app.routes[path] : undefined;
  if (!route) {
    app.hooks.handleError(new Error(`Not found: ${path}`), NOT_FOUND.status);
    return { layouts: [rootLayout], page: errorPage, error: NOT_FOUND };
  }
  try {
    const modules = await Promise.all([...(route.layouts ?? []), route.page].map((load) => load()));
    const components = modules.map((module) => module.default);
    const page = components.pop() as AnyComponent;
    return { layouts: [rootLayout, ...components], page, error: null };
  } catch (error) {
    app.hooks.handleError(error, INTERNAL_ERROR.status);
    return { layouts: [rootLayout], page: errorPage, error: INTERNAL_ERROR };
  }
}
