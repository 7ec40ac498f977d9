import { render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The rest of the bridge stays real: pages of the route table use more of it than these tests look at.
vi.mock('$lib/bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('$lib/bridge')>()),
  currentWindowLabel: vi.fn(),
  invoke: vi.fn(),
  isMaximized: vi.fn(),
  maximize: vi.fn(),
  unmaximize: vi.fn(),
  onResized: vi.fn(),
}));

import * as bridge from '$lib/bridge';
import Root from '$lib/shell/Root.svelte';
import { loadRoute, type AppEntry } from '$lib/shell/routing';
import { routes } from '$lib/shell/app';
import { appNotice, clearNotice, showNotice } from '$lib/stores/notice.svelte';
import { authState, isWindowMaximized } from '$lib/stores/shell.svelte';
import PathPage from '../tests/fixtures/PathPage.svelte';
import ThrowingPage from '../tests/fixtures/ThrowingPage.svelte';
import ErrorPage from './ErrorPage.svelte';
import RootLayout from './RootLayout.svelte';

let resizeHandlers: (() => void)[] = [];
const handleError = vi.fn();

beforeEach(() => {
  resizeHandlers = [];
  authState.current = 'loading';
  isWindowMaximized.current = false;
  clearNotice();
  handleError.mockReset();
  vi.mocked(bridge.invoke).mockReset().mockResolvedValue(null);
  vi.mocked(bridge.maximize).mockReset().mockResolvedValue(null);
  vi.mocked(bridge.isMaximized).mockReset().mockResolvedValue(false);
  vi.mocked(bridge.onResized).mockImplementation((handler) => {
    resizeHandlers.push(handler);
    return () => (resizeHandlers = resizeHandlers.filter((h) => h !== handler));
  });
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => setTimeout(() => callback(0), 0));
});

afterEach(() => {
  vi.unstubAllGlobals();
});

async function renderWindow(label: string, address: string) {
  vi.mocked(bridge.currentWindowLabel).mockReturnValue(label);
  const url = new URL(address, 'elvora://localhost');
  const app: AppEntry = {
    // The real table's paths and layouts, with pages that only name their route.
    routes: Object.fromEntries(
      Object.entries(routes).map(([path, route]) => [path, { ...route, page: async () => ({ default: PathPage }) }]),
    ),
    rootLayout: async () => ({ default: RootLayout }),
    errorPage: async () => ({ default: ErrorPage }),
    hooks: { init: () => {}, handleError },
  };
  const route = await loadRoute(app, url.pathname, RootLayout, ErrorPage);
  const view = render(Root, { props: { ...route, errorPage: ErrorPage, url, onRenderError: handleError } });
  await tick();
  return view;
}

const shell = (container: HTMLElement) => container.querySelector('.app-shell');
const invokedCommands = () => vi.mocked(bridge.invoke).mock.calls.map(([command]) => command);

describe('root layout', () => {
  it.each([
    ['capture', '/capture', 'Capture'],
    ['print-preview', '/print-preview?token=t1', 'Print preview'],
  ])('shows the %s window its page alone, without shell or notices', async (label, address, heading) => {
    const { container } = await renderWindow(label, address);
    expect(screen.getByRole('heading', { name: heading })).toBeTruthy();
    expect(shell(container)).toBeNull();

    showNotice('error', 'Not for this window');
    await tick();
    expect(screen.queryByText('Not for this window')).toBeNull();
    expect(authState.current).toBe('authenticated');
    await vi.waitFor(() => expect(bridge.isMaximized).toHaveBeenCalled());
    expect(bridge.invoke).not.toHaveBeenCalledWith('window_ready');
    expect(invokedCommands()).not.toContain('list_idea_cards');
  });

  it('wraps the main window in the shell, maximises it and reports it ready', async () => {
    const { container } = await renderWindow('main', '/');
    expect(shell(container)).not.toBeNull();
    expect(invokedCommands()).toEqual(expect.arrayContaining(['list_idea_cards', 'get_all_groups']));
    expect(screen.getByRole('heading', { name: 'Home' })).toBeTruthy();

    await vi.waitFor(() => expect(bridge.invoke).toHaveBeenCalledWith('window_ready'));
    expect(bridge.maximize).toHaveBeenCalledTimes(1);
    await tick();
    expect(shell(container)?.classList.contains('maximized')).toBe(true);

    showNotice('success', 'Saved');
    await tick();
    screen.getByRole('button', { name: 'Saved' }).click();
    expect(appNotice.current).toBeNull();
    await vi.waitFor(() => expect(screen.queryByRole('button', { name: 'Saved' })).toBeNull());
  });

  it('follows the window size: every resize asks the window again', async () => {
    const { container } = await renderWindow('', '/drawing-overlay');
    expect(shell(container)).not.toBeNull(); // the overlay is not exempt from the shell
    expect(resizeHandlers).toHaveLength(1);

    vi.mocked(bridge.isMaximized).mockResolvedValue(true);
    resizeHandlers[0]();
    await vi.waitFor(() => expect(isWindowMaximized.current).toBe(true));
    expect(bridge.isMaximized).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['loading', 'Loading…', false],
    ['unauthenticated', 'Welcome to Elvora', false],
    ['authenticated', 'Home', true],
  ] as const)('in the state %s shows %j', async (state, text, pageShown) => {
    await renderWindow('other', '/');
    authState.current = state;
    await tick();
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByRole('heading', { name: 'Home' }) !== null).toBe(pageShown);
  });

  it('shows 404 inside the shell for an unmatched path', async () => {
    const { container } = await renderWindow('main', '/nowhere');
    expect(shell(container)).not.toBeNull();
    expect(screen.getByRole('heading', { level: 1, name: '404' })).toBeTruthy();
    expect(screen.getByText('Not Found')).toBeTruthy();
    expect(handleError).toHaveBeenCalledWith(expect.any(Error), 404);
  });

  it('shows 500 inside the root layout when a page fails to render', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(bridge.currentWindowLabel).mockReturnValue('main');
    const url = new URL('elvora://localhost/');
    const { container } = render(Root, {
      props: { layouts: [RootLayout], page: ThrowingPage, error: null, errorPage: ErrorPage, url, onRenderError: handleError },
    });
    await vi.waitFor(() => expect(screen.getByText('Internal Error')).toBeTruthy());
    expect(screen.getByRole('heading', { level: 1, name: '500' })).toBeTruthy();
    expect(shell(container)).not.toBeNull();
    expect(handleError).toHaveBeenCalledWith(expect.objectContaining({ message: 'cannot render /' }), 500);
  });
});
