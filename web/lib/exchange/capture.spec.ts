import { describe, expect, it, vi } from 'vitest';
import { captureCanvas, captureScale, PageChanges, preparePage, visibleOnly } from './capture';

// Without a window there is no engine picture: the page is rendered.
vi.mock('$lib/api/browserCommands', () => ({ browserCaptureScreenshot: async () => Promise.reject(new Error('no window')) }));

describe('capture scale', () => {
  it.each([
    [40000, 10000, 1, 32767 / 40000],
    [20000, 20000, 1, Math.sqrt(268435456 / 400000000)],
    [1000, 800, 2, 1],
    [30000, 100, 2, 32767 / 60000],
    [0, 500, 1, 1],
    [500, -1, 1, 1],
  ])('%s by %s at pixel ratio %s is %s', (width, height, ratio, scale) => {
    expect(captureScale(width, height, ratio)).toBeCloseTo(scale, 6);
  });
});

function page(containerStyle = 'overflow: auto'): HTMLElement {
  document.body.innerHTML = `
    <div class="share-menu" style="color: red"></div>
    <div class="canvas-container" style="${containerStyle}">
      <div class="selection-overlay"></div>
      <div class="canvas-layer selection-layer"><div class="selection-box"></div></div>
      <div class="inserted-structure browser-structure" data-structure-id="t1">
        <div class="browser-webview-placeholder"></div>
        <div class="browser-freeze-overlay"><img class="browser-freeze-image" src="data:image/png;base64,old"></div>
      </div>
      <div class="inserted-structure browser-structure" data-structure-id="t2">
        <div class="browser-freeze-overlay" data-freeze-state="live"></div>
      </div>
      <div class="inserted-structure media-structure"><div class="structure-media-video"><video controls></video></div></div>
    </div>`;
  return document.querySelector<HTMLElement>('.canvas-container')!;
}

describe('page changes for the capture', () => {
  it('hides the chrome, shows tile frames, and puts everything back as it was', () => {
    const container = page();
    const before = document.body.innerHTML;
    const changes = new PageChanges();
    preparePage(container, new Map([['t1', 'data:image/png;base64,new']]), changes);

    expect((document.querySelector('.share-menu') as HTMLElement).style.getPropertyValue('display')).toBe('none');
    expect((document.querySelector('.selection-overlay') as HTMLElement).style.getPropertyPriority('display')).toBe('important');
    // The canvas-wide selection layer stays; what it holds goes.
    expect((document.querySelector('.selection-box') as HTMLElement).style.display).toBe('none');
    expect(document.querySelector('.selection-layer')!.getAttribute('style')).toBeNull();
    expect(container.style.overflow).toBe('hidden');
    expect(document.querySelector('.browser-freeze-image')!.getAttribute('src')).toBe('data:image/png;base64,new');
    expect(document.querySelector('[data-structure-id=t1] .browser-freeze-overlay')!.getAttribute('data-freeze-state')).toBe('image');
    expect((document.querySelector('.browser-webview-placeholder') as HTMLElement).style.display).toBe('none');
    expect(document.querySelector('[data-structure-id=t2] .browser-freeze-overlay')!.getAttribute('data-freeze-state')).toBe('fallback');
    // A video playing from a source object has no address the renderer can read: a still picture stands in
    // for it, and the renderer fetches no poster.
    const video = document.querySelector<HTMLElement>('.structure-media-video video')!;
    expect(video.style.display).toBe('none');
    expect((video.previousElementSibling as HTMLImageElement).src).toMatch(/^data:image\/png;base64,./);

    changes.restore();
    expect(document.body.innerHTML).toBe(before);
  });

  it("hides the canvas viewport's scroll bars while they are shown, and gives them back", () => {
    for (const shown of [true, false]) {
      const container = page('');
      container.insertAdjacentHTML('beforeend', '<div class="canvas-viewport"></div>');
      if (!shown) container.classList.add('canvas-scrollbars-hidden');
      const changes = new PageChanges();
      preparePage(container, new Map(), changes);
      const during = container.classList.contains('canvas-scrollbars-hidden');
      changes.restore();
      expect([shown, during, container.classList.contains('canvas-scrollbars-hidden')]).toEqual([shown, true, !shown]);
    }
  });

  it('leaves the overflow of a container that does not scroll itself as it is', () => {
    for (const style of ['', 'overflow: visible', 'overflow: hidden']) {
      const container = page(style);
      preparePage(container, new Map(), new PageChanges());
      expect([style, container.getAttribute('style')]).toEqual([style, style]);
    }
  });

  it('undoes the page even when rendering fails, and a failure gives no image', async () => {
    const container = page();
    const before = document.body.innerHTML;
    const failing = await captureCanvas(container, {
      zoom: 1,
      render: async () => {
        expect(container.style.overflow).toBe('hidden');
        throw new Error('tainted');
      },
    });
    expect(failing).toBeNull();
    expect(document.body.innerHTML).toBe(before);
    expect(await captureCanvas(container, { zoom: 1, render: async () => 'data:,' })).toBeNull();
    expect(await captureCanvas(container, { zoom: 1, render: async () => 'data:image/png;base64,AA' })).toBe('data:image/png;base64,AA');
  });
});

describe('what the renderer copies', () => {
  it('leaves out the elements of the document outside the container', () => {
    document.body.innerHTML = `<div class="canvas-container"><div class="canvas-surface">
      <div id="in"><span>a</span><video></video></div><div id="edge"></div><div id="out"></div></div></div>`;
    const rects: Record<string, [number, number, number, number]> = {
      container: [0, 0, 800, 600],
      in: [100, 100, 200, 200],
      edge: [790, 590, 900, 700],
      out: [801, 0, 900, 100],
    };
    for (const [name, [left, top, right, bottom]] of Object.entries(rects)) {
      const element = document.querySelector(name === 'container' ? '.canvas-container' : `#${name}`)!;
      element.getBoundingClientRect = () => ({ left, top, right, bottom, width: right - left, height: bottom - top }) as DOMRect;
    }
    const keep = visibleOnly(document.querySelector('.canvas-container')!);
    // A video without a current source is shown by its still picture, never copied itself.
    expect(['#in', '#edge', '#out', '#in span', '.canvas-surface', '#in video'].map((css) => keep(document.querySelector(css)!))).toEqual([
      true, true, false, true, true, false,
    ]);
  });
});

describe('the picture of the window', () => {
  it("takes the engine's picture of the container's box while the page is prepared, and renders only when it fails", async () => {
    const container = page();
    const before = document.body.innerHTML;
    container.getBoundingClientRect = () => ({ left: 6, top: 50, right: 806, bottom: 650, width: 800, height: 600 }) as DOMRect;
    const clips: unknown[] = [];
    let rendered = 0;
    const render = async () => {
      rendered += 1;
      return 'data:image/png;base64,RENDER';
    };
    const shot = await captureCanvas(container, {
      zoom: 1,
      pixelRatio: 2,
      render,
      screenshot: async (clip) => {
        clips.push(clip);
        expect(container.style.overflow).toBe('hidden');
        return 'data:image/png;base64,SHOT';
      },
    });
    expect([shot, rendered, clips]).toEqual(['data:image/png;base64,SHOT', 0, [{ x: 6, y: 50, width: 800, height: 600, scale: 1 }]]);
    expect(document.body.innerHTML).toBe(before);

    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    for (const screenshot of [async () => 'not a picture', async () => Promise.reject(new Error('Capture timed out after 10s'))]) {
      expect(await captureCanvas(container, { zoom: 1, render, screenshot })).toBe('data:image/png;base64,RENDER');
    }
    expect(rendered).toBe(2);
    expect(document.body.innerHTML).toBe(before);
    error.mockRestore();
  });
});
