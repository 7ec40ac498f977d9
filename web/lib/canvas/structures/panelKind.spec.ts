import { describe, expect, it } from 'vitest';
import { panelKindOf, panelTitle } from './panelKind';

function tile(label?: string): HTMLElement {
  const element = document.createElement('div');
  element.className = 'inserted-structure browser-structure';
  element.dataset.structureType = 'browser';
  if (label) element.dataset.socialPlatformLabel = label;
  const inner = document.createElement('div');
  inner.className = 'structure-browser';
  element.append(inner);
  return element;
}

describe('the settings panel title of a tile', () => {
  it.each([
    [undefined, 'Google Chrome'],
    ['Clipchamp', 'Clipchamp'],
    ['My dev app', 'My dev app'],
  ])('app %s is titled %s', (label, title) => {
    const element = tile(label);
    expect(panelTitle(element, panelKindOf(element))).toBe(title);
  });
});
