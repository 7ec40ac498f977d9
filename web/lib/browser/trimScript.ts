// The style script every tile page runs: it trims overscrolling and styles the scrollbars, and keeps both
// styles in place when the page rebuilds its document.
import type { BrowserSiteLockSettings } from '$lib/api/browserCommands';
import { presetById, type LockedApp } from './lockedApps';

export interface ScrollbarStyle {
  size: string;
  trackColor: string;
  cornerColor: string;
  thumbColor: string;
  thumbHoverColor: string;
  thumbRadius: string;
  hideButtons: boolean;
  useStandardProperties: boolean;
}

const THUMB = 'color-mix(in srgb, #6d66d3 10%, #363d47 90%)';

export function defaultScrollbar(trackColor = 'transparent'): ScrollbarStyle {
  return {
    size: '6px',
    trackColor,
    cornerColor: trackColor,
    thumbColor: THUMB,
    thumbHoverColor: 'color-mix(in srgb, #6d66d3 20%, #363d47 80%)',
    thumbRadius: '3px',
    hideButtons: false,
    useStandardProperties: true,
  };
}

export const LOCKED_SCROLLBAR: ScrollbarStyle = {
  size: '8px',
  trackColor: '#000000',
  cornerColor: '#000000',
  thumbColor: THUMB,
  thumbHoverColor: 'color-mix(in srgb, #6d66d3 42%, #363d47 58%)',
  thumbRadius: '0',
  hideButtons: true,
  useStandardProperties: false,
};

export interface TrimOptions {
  scriptKey: string;
  hideSelectors?: string[];
  fillSelectors?: string[];
  scrollbar: ScrollbarStyle;
}

export const TRIM_STYLE_PREFIX = '__elvora_browser_trim_';
export const SCROLLBAR_STYLE_ID = '__elvora_browser_scrollbar_style';

export function trimCss(hide: string[], fill: string[]): string {
  let css = 'html, body { overscroll-behavior: none !important; }';
  if (hide.length) {
    css += `\n${hide.join(', ')} { display: none !important; visibility: hidden !important; opacity: 0 !important; pointer-events: none !important; max-height: 0 !important; min-height: 0 !important; margin: 0 !important; padding: 0 !important; }`;
  }
  if (fill.length) {
    css += `\n${fill.join(', ')} { margin-top: 0 !important; padding-top: 0 !important; top: 0 !important; inset-block-start: 0 !important; }`;
  }
  return css;
}

export function scrollbarCss(s: ScrollbarStyle): string {
  const parts: string[] = [];
  if (s.useStandardProperties) {
    parts.push(`html, body, * { scrollbar-width: thin !important; scrollbar-color: ${s.thumbColor} ${s.trackColor} !important; }`);
  }
  const sel = (pseudo: string) => `html::-webkit-${pseudo}, body::-webkit-${pseudo}, *::-webkit-${pseudo}, ::-webkit-${pseudo}`;
  parts.push(`${sel('scrollbar')} { width: ${s.size} !important; height: ${s.size} !important; }`);
  parts.push(`${sel('scrollbar-track')} { background: ${s.trackColor} !important; }`);
  parts.push(`${sel('scrollbar-thumb')} { background: ${s.thumbColor} !important; border-radius: ${s.thumbRadius} !important; }`);
  parts.push(`${sel('scrollbar-thumb')}:hover { background: ${s.thumbHoverColor} !important; }`);
  parts.push(`${sel('scrollbar-corner')} { background: ${s.cornerColor} !important; }`);
  if (s.hideButtons) {
    const buttons = ['', ':single-button', ':vertical:decrement', ':vertical:increment', ':horizontal:decrement', ':horizontal:increment'];
    parts.push(`${buttons.map((b) => `${sel('scrollbar-button')}${b}`).join(', ')} { display: none !important; width: 0 !important; height: 0 !important; }`);
  }
  return parts.join('\n');
}

/** The page script: installs the two styles once the document is parsed and again on every tree change. */
export function buildTrimScript(options: TrimOptions): string {
  const trimId = TRIM_STYLE_PREFIX + options.scriptKey;
  const styles = [
    [trimId, trimCss(options.hideSelectors ?? [], options.fillSelectors ?? [])],
    [SCROLLBAR_STYLE_ID, scrollbarCss(options.scrollbar)],
  ];
  return `(() => {
  try {
    const styles = ${JSON.stringify(styles)};
    const install = () => {
      try {
        const doc = document;
        if (!doc || !doc.documentElement) return;
        if ('adoptedStyleSheets' in doc && typeof CSSStyleSheet === 'function' && 'replaceSync' in CSSStyleSheet.prototype) {
          const registry = window.__elvora_browser_adopted_style_sheets || (window.__elvora_browser_adopted_style_sheets = {});
          const mine = [];
          for (const [id, css] of styles) {
            let entry = registry[id];
            if (!entry) entry = registry[id] = { sheet: new CSSStyleSheet(), css: null };
            if (entry.css !== css) { entry.sheet.replaceSync(css); entry.css = css; }
            mine.push(entry.sheet);
            const leftover = doc.getElementById(id);
            if (leftover && leftover.tagName === 'STYLE') leftover.remove();
          }
          const others = doc.adoptedStyleSheets.filter((sheet) => !mine.includes(sheet));
          const next = [mine[0], ...others, mine[mine.length - 1]];
          const current = doc.adoptedStyleSheets;
          if (current.length !== next.length || current.some((sheet, i) => sheet !== next[i])) doc.adoptedStyleSheets = next;
          return;
        }
        const parent = doc.head || doc.documentElement || doc.body;
        for (const [id, css] of styles) {
          let el = doc.getElementById(id);
          if (!el) { el = doc.createElement('style'); el.id = id; }
          if (el.textContent !== css) el.textContent = css;
          if (el.parentNode !== parent) parent.appendChild(el);
        }
        const last = doc.getElementById(${JSON.stringify(SCROLLBAR_STYLE_ID)});
        if (last && last !== parent.lastElementChild) parent.appendChild(last);
      } catch (e) {}
    };
    const watch = () => {
      install();
      try {
        new MutationObserver(() => install()).observe(document.documentElement, { childList: true, subtree: true });
      } catch (e) {}
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch, { once: true });
    else watch();
  } catch (e) {}
})();`;
}

/** The lock a locked tile is created with; undefined for a plain tile. */
export function siteLockFor(app: LockedApp | null): BrowserSiteLockSettings | undefined {
  if (!app) return undefined;
  const found = presetById(app.platformId);
  const initializationScript = found
    ? buildTrimScript({ scriptKey: found.id, hideSelectors: found.trimSelectors, fillSelectors: found.fillSelectors, scrollbar: LOCKED_SCROLLBAR })
    : buildTrimScript({ scriptKey: 'locked-app', scrollbar: LOCKED_SCROLLBAR });
  return { platformId: app.platformId, allowedDomains: [...app.allowedDomains], blockNewWindows: app.blockNewWindows, initializationScript };
}

/** A plain tile's own page script, its scrollbar track in the tile's colour. */
export const plainTileScript = (structureColor?: string) =>
  buildTrimScript({ scriptKey: 'chrome', scrollbar: defaultScrollbar(structureColor || 'transparent') });

/** The locked scrollbar as a fixed style sheet, for custom embeds after each load. */
export const embedScrollbarSheet = () => scrollbarCss(LOCKED_SCROLLBAR);
