// The home page's background picture: a data URL made from a picked image, and the page scripts that put
// it behind the search page (with the search page restyled for contrast) or take it away.
export const SHARED_BACKGROUND_KEY = 'elvora:chrome:home-background:path';
export const HOME_BACKGROUND_STYLE_ID = '__elvora_chrome_home_bg';
export const IMAGE_FILTERS = [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg'] }];

export function imageMimeType(path: string): string {
  const ext = path.split('.').pop()?.toLowerCase() ?? '';
  if (ext === 'svg') return 'image/svg+xml';
  if (ext === 'jpg' || ext === 'jpeg') return 'image/jpeg';
  if (['png', 'gif', 'webp', 'bmp'].includes(ext)) return `image/${ext}`;
  return 'image/png';
}

/** Base64 of the bytes, built in chunks of 32768 so large pictures do not overflow the call stack. */
export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let at = 0; at < bytes.length; at += 32768) binary += String.fromCharCode(...bytes.subarray(at, at + 32768));
  return btoa(binary);
}

export const imageDataUrl = (path: string, bytes: Uint8Array) => `data:${imageMimeType(path)};base64,${toBase64(bytes)}`;

/** The data URL inside a single-quoted CSS url(), with backslashes, back-quotes and quotes escaped. */
export const cssUrl = (dataUrl: string) => `url('${dataUrl.replace(/[\\`']/g, (c) => `\\${c}`)}')`;

export function homeBackgroundCss(dataUrl: string): string {
  return [
    `html { background: ${cssUrl(dataUrl)} center / cover no-repeat fixed !important; }`,
    'body { background: transparent !important; }',
    'textarea[name="q"], input[name="q"] { color: #202124 !important; caret-color: #202124 !important; }',
    'textarea[name="q"]::placeholder, input[name="q"]::placeholder { color: #5f6368 !important; }',
    'form[role="search"] > div, .RNNXgb { background: rgba(255, 255, 255, 0.96) !important; border: 1px solid #fff !important; box-shadow: 0 2px 12px rgba(0, 0, 0, 0.18) !important; }',
    'form[role="search"] button, form[role="search"] [role="button"] { background: transparent !important; }',
    'form[role="search"] button:hover, form[role="search"] [role="button"]:hover { background: rgba(0, 0, 0, 0.06) !important; }',
    'form[role="search"] svg { fill: #3c4043 !important; color: #3c4043 !important; }',
    'a[href*="udm=50"], button[aria-label*="AI Mode"] { background: #fff !important; color: #202124 !important; }',
    '[role="listbox"] { background: #fff !important; }',
    'footer, #footer, .L3eUgb > div:last-child { background: transparent !important; }',
  ].join('\n');
}

/** Creates or reuses the style element at the end of the document element and sets its text. */
export function homeBackgroundScript(dataUrl: string): string {
  return `(() => {
  let style = document.getElementById(${JSON.stringify(HOME_BACKGROUND_STYLE_ID)});
  if (!style) { style = document.createElement('style'); style.id = ${JSON.stringify(HOME_BACKGROUND_STYLE_ID)}; }
  style.textContent = ${JSON.stringify(homeBackgroundCss(dataUrl))};
  document.documentElement.appendChild(style);
})();`;
}

export const removeHomeBackgroundScript = () =>
  `(() => { const style = document.getElementById(${JSON.stringify(HOME_BACKGROUND_STYLE_ID)}); if (style) style.remove(); })();`;
