// Save-page names, tab zoom and the page-markup result of a script.
export const ZOOM_MIN = 0.25;
export const ZOOM_MAX = 5;

/** The zoom after a step (or a set value), kept within 25 % .. 500 %. */
export function nextZoom(current: number, change: { step: number } | { value: number }): number {
  const raw = 'step' in change ? current + change.step : change.value;
  // Steps of 0.1 add up to float noise; whole hundredths are what the menu shows.
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Math.round(raw * 100) / 100));
}

export const zoomPercent = (factor: number) => `${Math.round(factor * 100)}%`;

export const SAVE_FILTERS = [
  { name: 'Web page (HTML)', extensions: ['html', 'htm'] },
  { name: 'PDF', extensions: ['pdf'] },
];

/** The name offered: the title with unsafe characters replaced, cut to 60 characters, plus ".html". */
export function suggestedPageName(title: string): string {
  const base = (title || 'page').replace(/[\\/:*?"<>|]/g, '_');
  return `${Array.from(base).slice(0, 60).join('')}.html`;
}

/**
 * The save dialog adds no extension: a name without one gets the chosen filter's first extension (HTML
 * unless the PDF filter was chosen).
 */
export function withExtension(path: string, filterName?: string | null): string {
  const name = path.split('/').pop() ?? path;
  if (/\.[A-Za-z0-9]+$/.test(name) && /\.(html?|pdf)$/i.test(name)) return path;
  return `${path}.${filterName === 'PDF' ? 'pdf' : 'html'}`;
}

export const isPdfPath = (path: string) => /\.pdf$/i.test(path);

/** The page markup from a script result: JSON decoded once, and again when that gives JSON text. */
export function decodeScriptText(result: unknown): string {
  const parse = (text: string): unknown => {
    try {
      return JSON.parse(text);
    } catch {
      return text;
    }
  };
  let value = typeof result === 'string' ? parse(result) : result;
  if (typeof value === 'string' && value.startsWith('"')) value = parse(value);
  return typeof value === 'string' ? value : '';
}

export const OUTER_HTML_SCRIPT = "document.documentElement ? document.documentElement.outerHTML : ''";
