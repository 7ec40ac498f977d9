import { afterEach, describe, expect, it, vi } from 'vitest';
import { splitLargeValues } from './history';
import { MarkupCache } from './markupCache';

afterEach(() => {
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

function setUp() {
  const surface = document.createElement('div');
  surface.innerHTML =
    '<div class="e" style="left: 1px"><span>a</span></div>text &amp; &lt;b&gt;\u00a0<!-- note --><div class="f">b</div><div class="g"><p>c</p></div>';
  document.body.append(surface);
  const [e, f, g] = [...surface.children] as HTMLElement[];
  return { surface, cache: new MarkupCache(surface), e, f, g };
}

describe('the markup cache', () => {
  it('answers the markup of the moment after every kind of change, in the same task and after it', async () => {
    const { surface, cache, e, f, g } = setUp();
    const away = document.createElement('div');
    const changes: [string, () => void][] = [
      ['a style', () => (e.style.left = '2px')],
      ['text deep inside', () => ((e.firstElementChild!.firstChild as Text).data = 'x & y')],
      ['a class', () => f.classList.add('selected')],
      ['a child added', () => g.append(document.createElement('span'))],
      ['a child removed', () => g.firstElementChild!.remove()],
      ['raised to the end', () => surface.append(e)],
      ['a text child of the surface', () => ((surface.childNodes[0] as Text).data = 'a < b')],
      ['an element added', () => surface.append(away)],
      ['changed while off the surface, then back', () => {
        away.remove();
        away.textContent = 'changed away';
        surface.prepend(away);
      }],
      ['a moved-out node changed', () => {
        const p = g.querySelector('p') ?? g.appendChild(document.createElement('p'));
        document.body.append(p);
        p.setAttribute('title', 't');
        g.append(p);
      }],
      ['everything replaced', () => surface.replaceChildren(document.createElement('hr'), 'end')],
    ];
    expect(cache.read()).toBe(surface.innerHTML);
    for (const [name, change] of changes) {
      change();
      expect(cache.read(), name).toBe(surface.innerHTML);
      await Promise.resolve();
      expect(cache.read(), name).toBe(surface.innerHTML);
    }
    cache.dispose();
  });

  it('serialises only the elements that changed or moved since the last read', () => {
    const { surface, cache, e, f, g } = setUp();
    cache.read();
    const reads = [e, f, g].map((element) => vi.spyOn(element, 'outerHTML', 'get'));
    surface.append(e);
    f.dataset.canvasFar = 'true';
    expect(cache.read()).toBe(surface.innerHTML);
    expect(reads.map((spy) => spy.mock.calls.length)).toEqual([1, 1, 0]);
    cache.dispose();
  });

  it('keeps the value an ignored attribute had on an element when the element was last read', () => {
    const surface = document.createElement('div');
    surface.innerHTML = '<div class="e" data-far=""><span>a</span></div><div class="f">b</div>';
    const [e, f] = [...surface.children] as HTMLElement[];
    const cache = new MarkupCache(surface, undefined, 'data-far');
    const before = cache.read();
    e.removeAttribute('data-far');
    f.setAttribute('data-far', 'x');
    expect(cache.read()).toBe(before);
    // Anything else in the element, the attribute on its parts included, is read anew.
    e.firstElementChild!.setAttribute('data-far', '');
    f.classList.add('g');
    expect(cache.read()).toBe('<div class="e"><span data-far="">a</span></div><div class="f g" data-far="x">b</div>');
    cache.dispose();
  });

  it('cuts each element once, and the pieces join to the markup with its large values cut out', () => {
    const surface = document.createElement('div');
    const image = `data:image/png;base64,${'A'.repeat(3000)}`;
    surface.innerHTML = `<img src="${image}"><p title="t">a</p><img src="${image}" alt="b">`;
    document.body.append(surface);
    const split = vi.fn(splitLargeValues);
    const cache = new MarkupCache(surface, split);
    const check = () => {
      const { html, pieces } = cache.readSplit();
      expect(html).toBe(surface.innerHTML);
      expect(pieces.join('')).toBe(html);
      expect(pieces.filter((_, i) => i % 2 === 1)).toEqual(splitLargeValues(html).filter((_, i) => i % 2 === 1));
    };
    check();
    expect(split).toHaveBeenCalledTimes(3);
    (surface.children[1] as HTMLElement).title = 'u';
    check();
    expect(split).toHaveBeenCalledTimes(4);
    cache.dispose();
  });
});
