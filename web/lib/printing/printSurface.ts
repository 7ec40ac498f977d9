// The print surface: the canvas image (under an optional header with the canvas name) laid out as one page
// inside the main window's own document. On screen it sits far outside the view; in print it is all there is.
import { tick } from 'svelte';
import { waitForImageReady } from './imageReady';
import { printPageGeometry, type PrintPageGeometry } from './printPageGeometry';

export const PRINT_STYLE_ID = 'elvora-canvas-print-pdf-style';
export const PRINT_SURFACE_ID = 'elvora-canvas-print-pdf-surface';

export interface PrintSurfaceOptions {
  dataUrl: string;
  spaceName: string;
  printHeaderEnabled: boolean;
  imageWidth: number;
  imageHeight: number;
}

// In print the page is a pixel shorter than the paper: the engine rounds the paper to whole points, and a
// document exactly as high as the page often spilled onto a second, blank page.
const PRINT_HEIGHT = (h: number) => `calc(${h}in - 1px)`;

const FONT_FAMILY = `Inter, ui-sans-serif, system-ui, -apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif`;

export function printSurfaceStyle({ pageWidthIn: w, pageHeightIn: h, imageHeightIn: i, headerHeightIn: r }: PrintPageGeometry): string {
  return `@page { size: ${w}in ${h}in; margin: 0; }
#${PRINT_SURFACE_ID} {
  box-sizing: border-box; overflow: hidden; background: #fff; display: flex; flex-direction: column;
  color: #111; font-family: ${FONT_FAMILY}; width: ${w}in; height: ${h}in;
  position: fixed; left: -100000px; top: 0; pointer-events: none;
}
#${PRINT_SURFACE_ID} .canvas-print-header {
  box-sizing: border-box; flex: 0 0 ${r}in; height: ${r}in; display: flex; align-items: center;
  justify-content: center; padding: 0.75rem 1rem; border-bottom: 1px solid var(--border-subtle, rgba(255, 255, 255, 0.1));
  background: var(--bg-primary, #171719); color: rgba(255, 255, 255, 0.9); overflow: hidden;
}
#${PRINT_SURFACE_ID} .canvas-print-header-name {
  box-sizing: border-box; display: block; min-width: 4ch; max-width: 200px; padding: 0.25rem 0.5rem;
  margin: -0.25rem -0.5rem; font: inherit; font-size: 1rem; font-weight: 600; line-height: 1.2;
  color: rgba(255, 255, 255, 0.9); text-align: center; text-transform: uppercase; letter-spacing: 0.05em;
  white-space: nowrap; overflow: hidden; text-overflow: ellipsis;
  text-shadow: 0 0 8px rgba(255, 255, 255, 0.45), 0 0 16px rgba(255, 255, 255, 0.28), 0 0 24px rgba(255, 255, 255, 0.15);
}
#${PRINT_SURFACE_ID} img {
  display: block; flex: 0 0 ${i}in; width: ${w + 0.02}in; height: ${i}in; margin-left: -0.01in; max-width: none;
  object-fit: fill; object-position: center top; print-color-adjust: exact; -webkit-print-color-adjust: exact;
}
@media print {
  html, body {
    margin: 0 !important; padding: 0 !important; width: ${w}in !important; height: ${PRINT_HEIGHT(h)} !important;
    overflow: hidden !important; background: #fff !important;
  }
  body > :not(#${PRINT_SURFACE_ID}) { display: none !important; }
  #${PRINT_SURFACE_ID} { position: static !important; left: auto !important; top: auto !important; height: ${PRINT_HEIGHT(h)} !important; }
}
`;
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

function removeLeftovers(): void {
  document.getElementById(PRINT_SURFACE_ID)?.remove();
  document.getElementById(PRINT_STYLE_ID)?.remove();
}

/** Puts the surface into the page once its image is ready and answers the function that takes it out. */
export async function mountPrintSurface(options: PrintSurfaceOptions): Promise<() => void> {
  removeLeftovers();
  const geometry = printPageGeometry(options.imageWidth, options.imageHeight, options.printHeaderEnabled);

  const style = document.createElement('style');
  style.id = PRINT_STYLE_ID;
  style.textContent = printSurfaceStyle(geometry);

  const surface = document.createElement('div');
  surface.id = PRINT_SURFACE_ID;
  if (options.printHeaderEnabled) {
    const header = document.createElement('div');
    header.className = 'canvas-print-header';
    const name = document.createElement('span');
    name.className = 'canvas-print-header-name';
    name.textContent = options.spaceName || 'Canvas';
    header.append(name);
    surface.append(header);
  }
  const image = document.createElement('img');
  image.alt = 'Canvas';
  image.src = options.dataUrl;
  surface.append(image);

  document.body.append(style, surface);
  const cleanup = () => {
    surface.remove();
    style.remove();
  };
  try {
    await waitForImageReady(image);
    await tick();
    await nextFrame();
    await nextFrame();
  } catch (error) {
    cleanup();
    throw error;
  }
  return cleanup;
}
