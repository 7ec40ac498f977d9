import { describe, expect, it } from 'vitest';
import { applyElementColor, applyStoredColor, isCssColor, palette } from './colors';
import { catalogueEntry } from '../catalogue';

function element(kind: string, extra = ''): HTMLElement {
  const e = document.createElement('div');
  e.className = `inserted-structure ${extra}`;
  e.dataset.structureType = kind;
  e.innerHTML = catalogueEntry(kind)?.html ?? '<div class="structure-browser"></div>';
  document.body.appendChild(e);
  return e;
}

describe('palettes', () => {
  it('stores the swatch on elements and the darker frame on normal tiles', () => {
    const blue = (kind: 'element' | 'tile') => palette(kind).find((s) => s.name === 'Blue')!.applied;
    expect([blue('element'), blue('tile')]).toEqual(['#3b82f6', '#1e40af']);
    expect(palette('tile').map((s) => s.name)).toContain('Default');
    expect(palette('tile').find((s) => s.name === 'Default')!.applied).toBe('#18181b');
  });
  it('offers locked tiles no Black and a Default of #000000 after Pink', () => {
    const names = palette('locked-tile').map((s) => s.name);
    expect(names).toEqual(['Red', 'Orange', 'Yellow', 'Green', 'Blue', 'Indigo', 'Purple', 'Pink', 'Default', 'White', 'Grey']);
    expect(palette('locked-tile')[8].applied).toBe('#000000');
  });
});

describe('CSS colours', () => {
  it.each([
    ['#abc', true],
    ['#6d66d3', true],
    ['rgb(10, 20, 30)', true],
    ['hsl(120deg 50% 50% / 0.5)', true],
    ['RebeccaPurple', true],
    ['transparent', false],
    ['url(https://example.com/a.png)', false],
    ['red; background: url(x)', false],
    ['var(--accent)', false],
    ['rgb(1,2,url(x))', false],
    ['image-set("x.png" 1x)', false],
  ])('%s is %s', (text, ok) => {
    expect(isCssColor(text)).toBe(ok);
  });
  it('allows transparent where asked', () => {
    expect(isCssColor('transparent', true)).toBe(true);
  });
});

describe('applying a colour', () => {
  it('colours a flow chart and sets the accent variables', () => {
    const e = element('flowchart');
    applyElementColor(e, '#3b82f6');
    expect(e.dataset.structureColor).toBe('#3b82f6');
    expect(e.style.getPropertyValue('--structure-accent')).toBe('#3b82f6');
    expect(e.style.getPropertyValue('--structure-accent-bubble')).toBe('');
    expect(e.querySelector<HTMLElement>('.flow-node')!.style.borderColor).toBe('rgb(59, 130, 246)');
    expect(e.querySelector<HTMLElement>('.flow-arrow')!.style.color).toBe('rgb(59, 130, 246)');
  });
  it('lightens white and gives the default its bubble', () => {
    const e = element('checklist');
    applyElementColor(e, '#f4f4f5');
    expect(e.style.getPropertyValue('--structure-accent')).toBe('#e8e8ec');
    expect(e.style.getPropertyValue('--structure-accent-bubble')).toBe('#c8c8cc');
    applyElementColor(e, '#6d66d3');
    expect(e.style.getPropertyValue('--structure-accent-bubble')).toBe('#4d46b3');
  });
  it('strokes connector lines and fills their heads', () => {
    const e = element('connector-double');
    applyElementColor(e, '#ef4444');
    expect(e.querySelector('line')!.getAttribute('stroke')).toBe('#ef4444');
    expect([...e.querySelectorAll('polygon')].map((p) => p.getAttribute('fill'))).toEqual(['#ef4444', '#ef4444']);
  });
  it('fills shapes with the colour and alpha 20 unless they have no fill', () => {
    const star = element('shape-star');
    applyElementColor(star, '#16a34a');
    expect(star.querySelector('polygon')!.getAttribute('fill')).toBe('#16a34a20');
    star.querySelector('polygon')!.setAttribute('fill', 'none');
    applyElementColor(star, '#ef4444');
    expect(star.querySelector('polygon')!.getAttribute('fill')).toBe('none');
    const rect = element('shape-rectangle');
    applyElementColor(rect, '#16a34a');
    expect(rect.querySelector<HTMLElement>('.shape-rectangle')!.style.borderColor).toBe('rgb(22, 163, 74)');
  });
  it('frames browser tiles with a mixed secondary colour', () => {
    const tile = element('browser', 'browser-structure');
    applyElementColor(tile, '#1e40af');
    expect(tile.style.getPropertyValue('--browser-frame-color-secondary')).toBe('color-mix(in srgb, #1e40af, #fff 15%)');
  });
  it('applies the default for a stored colour that is no CSS colour', () => {
    const e = element('checklist');
    e.dataset.structureColor = 'url(https://example.com/track.png)';
    applyStoredColor(e);
    expect(e.dataset.structureColor).toBe('#6d66d3');
    expect(e.getAttribute('style')).not.toContain('url(');
  });
});
