import { describe, expect, it, vi } from 'vitest';
import type { AnyComponent, AppEntry, ComponentLoader } from './routing';
import { INTERNAL_ERROR, NOT_FOUND, loadRoute } from './routing';

const component = (name: string) => ({ name }) as unknown as AnyComponent;
const loader = (name: string): ComponentLoader => vi.fn(async () => ({ default: component(name) }));
const root = component('root');
const errorPage = component('error');

function app(routes: AppEntry['routes']) {
  const handleError = vi.fn();
  const entry: AppEntry = {
    routes,
    rootLayout: loader('root'),
    errorPage: loader('error'),
    hooks: { init: vi.fn(), handleError },
  };
  return { entry, handleError };
}

describe('loadRoute', () => {
  const home = loader('home');
  const captureLayout = loader('capture-layout');
  const capturePage = loader('capture');
  const { entry, handleError } = app({
    '/': { page: home },
    '/capture': { layouts: [captureLayout], page: capturePage },
  });

  it.each([
    ['/', [root], component('home')],
    ['/capture', [root, component('capture-layout')], component('capture')],
  ])('renders %s inside the root layout', async (path, layouts, page) => {
    await expect(loadRoute(entry, path, root, errorPage)).resolves.toEqual({ layouts, page, error: null });
  });

  it.each(['/capture/', '/Capture', '/capture/extra', '/toString', '/constructor', ''])(
    'renders the 404 page for %j (paths match exactly)',
    async (path) => {
      handleError.mockClear();
      await expect(loadRoute(entry, path, root, errorPage)).resolves.toEqual({
        layouts: [root],
        page: errorPage,
        error: NOT_FOUND,
      });
      expect(handleError).toHaveBeenCalledWith(expect.any(Error), 404);
    },
  );

  it('renders the 500 page when a route module fails to load, and hands the error to the hook', async () => {
    const failure = new Error('chunk missing');
    const broken = app({ '/print-preview': { page: vi.fn(async () => Promise.reject(failure)) } });
    await expect(loadRoute(broken.entry, '/print-preview', root, errorPage)).resolves.toEqual({
      layouts: [root],
      page: errorPage,
      error: INTERNAL_ERROR,
    });
    expect(broken.handleError).toHaveBeenCalledWith(failure, 500);
  });
});
