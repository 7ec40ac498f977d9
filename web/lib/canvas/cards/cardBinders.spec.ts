import { afterEach, describe, expect, it, vi } from 'vitest';
import { assetUrl } from '$lib/bridge';
import { cleanCanvasHtml } from '../document';
import { runElementBinders, type CanvasContext } from '../kindHooks';
import { registerCardBinders } from './cardBinders';
import { buildContentCard } from './contentCards';
import { buildMediaCard } from './mediaCards';

const canvas = {} as CanvasContext;
let unregister = () => {};
afterEach(() => unregister());

function stored(card: HTMLElement): HTMLElement {
  const surface = document.createElement('div');
  surface.innerHTML = cleanCanvasHtml(card.outerHTML, false);
  document.body.replaceChildren(surface);
  return surface.firstElementChild as HTMLElement;
}

describe('card binders', () => {
  it('initialise stored media cards and open the viewer on a double click', () => {
    const openViewer = vi.fn();
    unregister = registerCardBinders({ assetUrl, audioSource: async () => 'blob:x', remoteAllowed: () => false, openExternal: vi.fn(), openViewer });
    const at = { id: 's', left: 0, top: 0 };
    const picture = stored(buildMediaCard(document, { id: 'a', file_path: '/new/p.png', file_type: 'image' }, {}, at));
    runElementBinders(picture, canvas);
    expect(picture.querySelector('img')?.getAttribute('src')).toBe(assetUrl('/new/p.png'));
    const text = stored(buildMediaCard(document, { id: 'b', file_path: '/new/n.md', file_type: 'file' }, {}, at));
    runElementBinders(text, canvas);
    runElementBinders(text, canvas);
    text.dispatchEvent(new MouseEvent('dblclick'));
    expect(openViewer).toHaveBeenCalledTimes(1);
    expect(openViewer).toHaveBeenCalledWith({ kind: 'text', path: '/new/n.md', name: 'n.md' });
  });

  it('initialise content cards with the canvas’s remote permission', () => {
    let allowed = false;
    unregister = registerCardBinders({ assetUrl, audioSource: async () => '', remoteAllowed: () => allowed, openExternal: vi.fn(), openViewer: vi.fn() });
    const card = stored(buildContentCard(document, { cardType: 'pdf', url: 'https://example.com/a.pdf' }, { id: 'c', left: 0, top: 0 }));
    runElementBinders(card, canvas);
    expect(card.querySelector('iframe')).toBeNull();
    allowed = true;
    runElementBinders(card, canvas);
    expect(card.querySelector('iframe')?.getAttribute('src')).toBe('https://example.com/a.pdf');
  });
});
