// The markup of a browser tile inside the canvas content. Class names and data attributes are shared with
// the tile stylesheet and the canvas editor.
import { lockedAppTitle, type LockedApp } from './lockedApps';
import { tileIcon } from './icons';
import { shownTabTitle, type BrowserTab } from './tileState';

const h = (tag: string, className = '', attrs: Record<string, string> = {}, text?: string): HTMLElement => {
  const element = document.createElement(tag);
  if (className) element.className = className;
  for (const [name, value] of Object.entries(attrs)) element.setAttribute(name, value);
  if (text !== undefined) element.textContent = text;
  return element;
};

export const PLAIN_COLOR = '#18181b';
export const LOCKED_COLOR = '#000000';

export function faviconFor(url: string): string {
  try {
    const parsed = new URL(url);
    if (parsed.protocol === 'http:' || parsed.protocol === 'https:') return `${parsed.origin}/favicon.ico`;
  } catch {
    // not a web address
  }
  return '/favicon.png';
}

const TRANSPARENT = 'data:image/svg+xml,%3Csvg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/%3E';

/** A favicon image that falls back to a transparent picture when its address fails. */
export function bindFaviconFallback(image: HTMLImageElement): void {
  image.removeAttribute('onerror');
  image.addEventListener('error', () => {
    if (image.src !== TRANSPARENT) image.src = TRANSPARENT;
  });
}

export function tabElement(tab: BrowserTab, active: boolean, pinned: boolean): HTMLElement {
  const element = h('div', `browser-tab${active ? ' active' : ''}`, {
    'data-tab-id': tab.id,
    'data-tab-url': tab.url,
    'data-tab-title': tab.title,
    'data-tab-pinned': String(pinned),
    title: `${tab.title || 'New Tab'}\n${tab.url}`,
  });
  const favicon = h('img', 'browser-tab-favicon', { alt: '', 'data-favicon-page-url': tab.url, src: faviconFor(tab.url) }) as HTMLImageElement;
  bindFaviconFallback(favicon);
  element.append(favicon, tileIcon('pin', 'browser-tab-pin', 11), h('span', 'browser-tab-title', {}, shownTabTitle(tab.title)));
  element.append(h('button', 'browser-tab-close', { type: 'button', title: 'Close tab', 'aria-label': 'Close tab' }, '×'));
  return element;
}

export function updateTabElement(element: HTMLElement, tab: BrowserTab): void {
  element.setAttribute('data-tab-url', tab.url);
  element.setAttribute('data-tab-title', tab.title);
  element.title = `${tab.title || 'New Tab'}\n${tab.url}`;
  const title = element.querySelector('.browser-tab-title');
  if (title) title.textContent = shownTabTitle(tab.title);
}

/** The animated dots after a loading text. */
export function loadingDots(): HTMLElement {
  const dots = h('span', 'browser-loading-dots', { 'aria-hidden': 'true' });
  dots.append(tileIcon('ellipsis', 'browser-loading-dots-icon', 16));
  return dots;
}

function loadingContent(label: string): HTMLElement {
  const content = h('div', 'browser-loading-content');
  content.append(h('span', 'browser-loading-text', {}, label), loadingDots());
  return content;
}

function viewportParts(viewport: HTMLElement): void {
  const freeze = h('div', 'browser-freeze-overlay', { 'data-freeze-state': 'hidden' });
  freeze.append(h('img', 'browser-freeze-image', { alt: '', draggable: 'false' }));
  const spinner = h('div', 'browser-refresh-loading', { 'data-refresh-state': 'hidden' });
  spinner.append(h('div', 'browser-refresh-spinner'));
  viewport.append(freeze, spinner);
}

export interface TileMarkupOptions {
  tileId: string;
  tabs: BrowserTab[];
  activeTabId: string;
  lockedApp: LockedApp | null;
  incognito: boolean;
  pinned: Record<string, boolean>;
}

/** The "structure-browser" element with its header, viewport and placeholder. */
export function tileInner(options: TileMarkupOptions): HTMLElement {
  const app = options.lockedApp;
  const trimmed = app !== null && app.trimmedApp;
  const inner = h('div', `structure-browser${trimmed ? ' browser-locked-app' : ''}`, {
    'data-instance-id': options.tileId,
    'data-active-tab-id': options.activeTabId,
    'data-browser-mode': app ? 'locked-app' : 'chrome',
    'data-platform-id': app?.platformId ?? '',
    'data-browser-label': app?.label ?? '',
    'data-browser-locked-app': app ? JSON.stringify(app) : '',
  });
  if (trimmed) {
    inner.append(h('div', 'browser-header browser-header-locked browser-border-locked'));
    const viewport = h('div', 'browser-viewport browser-viewport-locked');
    const placeholder = h('div', 'browser-webview-placeholder', { 'data-placeholder-state': 'loading' });
    placeholder.append(loadingContent(`Loading ${lockedAppTitle(app)}`));
    viewport.append(placeholder);
    viewportParts(viewport);
    inner.append(viewport);
    return inner;
  }
  const header = h('div', 'browser-header');
  const bar = h('div', 'browser-tab-bar');
  if (options.incognito) {
    bar.append(h('span', 'browser-incognito-chip', { title: 'Incognito — no cookies/logins/cache persist when the app closes' }, 'Incognito'));
  }
  for (const tab of options.tabs) bar.append(tabElement(tab, tab.id === options.activeTabId, options.pinned[tab.id] === true));
  bar.append(h('button', 'browser-tab-new', { type: 'button', title: 'New tab', 'aria-label': 'New tab' }, '+'));
  const nav = h('div', 'browser-nav-bar');
  nav.append(
    h('button', 'browser-back', { type: 'button', title: 'Back', 'aria-label': 'Back', disabled: '' }, '‹'),
    h('button', 'browser-forward', { type: 'button', title: 'Forward', 'aria-label': 'Forward', disabled: '' }, '›'),
    h('button', 'browser-refresh', { type: 'button', title: 'Refresh', 'aria-label': 'Refresh' }, '↻'),
  );
  const urlWrap = h('div', 'browser-url-wrap');
  urlWrap.append(
    h('input', 'browser-url-input', {
      type: 'text',
      placeholder: 'Search Google or enter URL',
      spellcheck: 'false',
      autocomplete: 'off',
      autocorrect: 'off',
      autocapitalize: 'off',
    }),
    h('div', 'browser-url-suggestions', { role: 'listbox' }),
  );
  nav.append(
    urlWrap,
    h('button', 'browser-home-bg', { type: 'button', title: 'Set home page background (right-click to clear)', 'aria-label': 'Set home page background' }, '▣'),
  );
  const menuWrap = h('div', 'browser-hamburger-wrap');
  menuWrap.append(h('button', 'browser-hamburger', { type: 'button', title: 'Menu', 'aria-label': 'Menu' }, '≡'));
  nav.append(menuWrap);
  header.append(bar, nav);
  const viewport = h('div', 'browser-viewport');
  viewport.append(h('div', 'browser-url-suggestions-backdrop'));
  viewportParts(viewport);
  const placeholder = h('div', 'browser-webview-placeholder', { 'data-placeholder-state': 'loading' });
  placeholder.append(loadingContent('Loading'));
  inner.append(header, viewport, placeholder);
  return inner;
}

/** The outer element: position, size, kind, profile and colour attributes. */
export function tileElement(options: TileMarkupOptions & { left: number; top: number; width: number; height: number; profileMode: string; profileId: string | null; planner: boolean }): HTMLElement {
  const app = options.lockedApp;
  const element = h('div', 'inserted-structure browser-structure', {
    'data-structure-id': options.tileId,
    'data-structure-type': 'browser',
    'data-browser-mode': app ? 'locked-app' : 'chrome',
    'data-browser-profile-mode': options.profileMode,
    'data-structure-color': app ? LOCKED_COLOR : PLAIN_COLOR,
    contenteditable: 'false',
  });
  if (options.profileId) element.setAttribute('data-browser-profile-id', options.profileId);
  if (app) {
    element.setAttribute('data-social-platform-id', app.platformId);
    element.setAttribute('data-social-platform-label', app.label);
  }
  if (options.planner) element.setAttribute('data-planner-origin', 'planner');
  element.style.position = 'absolute';
  element.style.left = `${Math.round(options.left)}px`;
  element.style.top = `${Math.round(options.top)}px`;
  element.style.width = `${options.width}px`;
  element.style.height = `${options.height}px`;
  element.append(tileInner(options));
  return element;
}

export const innerOf = (element: HTMLElement) => element.querySelector<HTMLElement>(':scope > .structure-browser');
