import { fireEvent, render } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import AddressSuggestions from './AddressSuggestions.svelte';
import { SuggestionRows } from './suggestionRows.svelte';

describe('AddressSuggestions', () => {
  it('follows the rows, falls back to a clock for an icon that fails, and picks on a press', async () => {
    const rows = new SuggestionRows();
    const onPick = vi.fn();
    const { container } = render(AddressSuggestions, { props: { rows, onPick } });
    rows.items = [
      { kind: 'history', label: 'A page', detail: 'https://a.test/', target: 'https://a.test/' },
      { kind: 'search', label: 'a query', target: 'https://search.test/?q=a+query' },
    ];
    rows.selected = 1;
    flushSync();
    const shown = () => [...container.querySelectorAll<HTMLElement>('.browser-url-suggestion')];
    const texts = (row: HTMLElement) => [...row.querySelectorAll('.browser-url-suggestion-text > span')].map((span) => span.textContent);
    expect(shown().map((row) => [row.dataset.kind, row.classList.contains('selected'), texts(row)])).toEqual([
      ['history', false, ['A page', 'https://a.test/']],
      ['search', true, ['a query']],
    ]);
    expect(shown()[1].querySelector('svg.browser-url-suggestion-icon.search')).not.toBeNull();
    await fireEvent.error(shown()[0].querySelector('img')!);
    expect(shown()[0].querySelector('img')).toBeNull();
    expect(shown()[0].querySelector('svg.browser-url-suggestion-icon.clock')).not.toBeNull();
    const press = new PointerEvent('pointerdown', { bubbles: true, cancelable: true });
    shown()[1].dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    expect(onPick).toHaveBeenCalledWith(rows.items[1]);
  });
});
